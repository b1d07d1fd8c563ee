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
       FNSTSW do not wait, so they are safe to try on any 386. */
    movw $0x5a5a, fpu_status
    fninit
    fnstsw fpu_status
    cmpb $0, fpu_status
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
    /* Before anything else runs: are the loaded bytes what the file holds? */
    calll image_check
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
    .balign 2
fpu_status:
    .word 0

    .section .note.GNU-stack,"",@progbits
