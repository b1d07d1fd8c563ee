/* Start-up of MEMSIFT.COM. DOS enters at CS:0100h with CS = DS = ES = SS
   and SP near FFFEh. The first instructions are 8086-clean, so that an
   8086, 8088 or 80286 gets a message instead of a crash. */
    .code16
    .section .text.start,"ax"
    .globl _start
_start:
    /* An 8086/8088 keeps FLAGS bits 12-15 set; a 286 keeps them clear in real mode. */
    pushf
    pop %ax
    and $0x0fff, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xf000, %ax
    cmp $0xf000, %ax
    je .Lneeds386
    or $0xf000, %ax
    push %ax
    popf
    pushf
    pop %ax
    test $0xf000, %ax
    jz .Lneeds386

    /* The performance index is computed in floating point: without a
       coprocessor an x87 instruction would hang the machine. FNINIT and
       FNSTSW do not wait, so they are safe to try on any 386. The status
       goes to AX, not to memory, which is not tested yet: a faulty word
       there would read as no coprocessor. */
    mov $0x5a5a, %ax
    fninit
    fnstsw %ax
    cmp $0, %al
    jne .Lneeds387

    /* 386 or later from here: the C++ code is -m16 (32-bit calls, ESP). */
    cld
    movzwl %sp, %esp
    /* DOS does not clear the uninitialised data. */
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb
    /* The NMI masked before the first read of the image, so that a parity
       error there latches rather than halts (machine_ops' maskNmiAtEntry).
       The model byte at F000:FFFEh names the class: PC FFh, XT FEh and FBh,
       PCjr FDh, Convertible F9h mask at A0h; the others, AT class, set bit 7
       of the CMOS index at 70h and read 71h after it. */
    push %ds
    mov $0xf000, %ax
    mov %ax, %ds
    movb 0xfffe, %al
    pop %ds
    cmp $0xff, %al
    je .Lmask_pcxt
    cmp $0xfe, %al
    je .Lmask_pcxt
    cmp $0xfd, %al
    je .Lmask_pcxt
    cmp $0xfb, %al
    je .Lmask_pcxt
    cmp $0xf9, %al
    je .Lmask_pcxt
    mov $0x80, %al
    out %al, $0x70
    in $0x71, %al
    in $0x61, %al
    jmp .Lmasked
.Lmask_pcxt:
    xor %al, %al
    out %al, $0xa0
    in $0x62, %al
.Lmasked:
    /* The check latches (bits 7 and 6) before the image check reads a word. */
    and $0xc0, %al
    movb %al, entry_latches
    /* Before anything else runs: are the loaded bytes what the file holds? */
    calll image_check
    /* Then the data and stack the program is about to rely on. */
    calll data_check
    calll dos_start
    /* dos_start returns the exit code in AL */
    mov $0x4c, %ah
    int $0x21

    /* From here on the bytes are covered by the image check. */
    .section .text.start.rest,"ax"
.Lneeds386:
    mov $needs386, %dx
    mov $0x09, %ah
    int $0x21
    mov $0x4c00, %ax
    int $0x21

.Lneeds387:
    mov $needs387, %dx
    mov $0x09, %ah
    int $0x21
    mov $0x4c00, %ax
    int $0x21

needs387:
    .ascii "MEMSIFT: this build needs a math coprocessor (80387 or a 486DX or later).\r\n$"
needs386:
    .ascii "MEMSIFT: this build needs an 80386 or later processor.\r\n$"

    .section .bss
    .globl entry_latches
entry_latches:
    .byte 0

    .section .note.GNU-stack,"",@progbits
