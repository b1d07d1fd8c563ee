/* KEYFEED.COM: a resident key feeder for tests under DOSBox.
   KEYFEED word word ... (hex BIOS key words, scan code high, e.g. 011B for Esc)
   hooks INT 16h: function 00h/10h hands out the next word; once they are used
   up, the screen (4000 bytes of the active text page, character and attribute)
   is written to C:\SCREEN.BIN and the machine waits for the harness to stop it.
   Functions 01h/11h report no key while words remain, so the program's Esc
   polls see nothing. It moves itself into upper memory when DOS has some, so that it lies
   above the memory under test. */
    .code16
    .section .text.start,"ax"
    .globl _start
_start:
    jmp install

old16:    .word 0, 0
count:    .word 0
next:     .word 0
dumpname: .asciz "C:\\SCREEN.BIN"
keys:     .space 2 * 120

handler:
    cmp $0x00, %ah
    je read
    cmp $0x10, %ah
    je read
    cmp $0x01, %ah
    je status
    cmp $0x11, %ah
    je status
    ljmp *%cs:old16
status:
    /* No key waits: clear ZF... set ZF in the caller's flags. */
    push %bp
    mov %sp, %bp
    orw $0x0040, 6(%bp)
    pop %bp
    iret
read:
    push %bx
    mov %cs:next, %bx
    cmp %cs:count, %bx
    jae used_up
    incw %cs:next
    shl $1, %bx
    mov %cs:keys(%bx), %ax
    pop %bx
    iret
used_up:
    pop %bx
    /* Dump the active page; DOS is not busy inside a keyboard call. */
    push %cs
    pop %ds
    mov $0x3c00, %ax
    xor %cx, %cx
    mov $dumpname, %dx
    int $0x21
    jc hang
    mov %ax, %bx
    mov $0x0f00, %ax
    push %bx
    int $0x10
    pop %bx
    mov $0xb800, %dx
    cmp $7, %al
    jne 1f
    mov $0xb000, %dx
1:  push %ds
    mov %dx, %ds
    mov $0x4000, %ax
    mov $4000, %cx
    xor %dx, %dx
    int $0x21
    pop %ds
    mov $0x3e00, %ax
    int $0x21
hang:
    sti
    hlt
    jmp hang
resident_end:

install:
    /* Parse hex words from the command tail at 81h. */
    mov $0x81, %si
    xor %di, %di
parse:
    lodsb
    cmp $0x0d, %al
    je parsed
    cmp $' ', %al
    je flush
    call hexdigit
    jc parse
    shl $4, %di
    or %ax, %di
    movb $1, have
    jmp parse
flush:
    call store
    jmp parse
parsed:
    call store
    mov $0x3516, %ax
    int $0x21
    mov %bx, old16
    mov %es, old16+2
    /* Move the resident part into an upper memory block, above all base
       memory, so the handler is not in memory that the test overwrites. */
    mov $0x5803, %ax        /* link the upper memory blocks */
    mov $1, %bx
    int $0x21
    mov $0x5801, %ax        /* allocate from upper memory only */
    mov $0x0040, %bx
    int $0x21
    mov $0x48, %ah
    mov $resident_end + 15, %bx
    shr $4, %bx
    int $0x21
    mov %ax, %bp
    pushf
    mov $0x5801, %ax        /* back to low memory first fit */
    xor %bx, %bx
    int $0x21
    mov $0x5803, %ax
    xor %bx, %bx
    int $0x21
    popf
    jc low
    cmp $0xa000, %bp
    jb low
    mov %bp, %es            /* copy from offset 0 so the offsets stay */
    xor %si, %si
    xor %di, %di
    mov $resident_end, %cx
    cld
    rep movsb
    dec %bp                 /* the block's arena header: owner = DOS, so exit keeps it */
    mov %bp, %es
    movw $0x0008, %es:1
    inc %bp
    push %ds
    mov %bp, %ds
    mov $0x2516, %ax
    mov $handler, %dx
    int $0x21
    pop %ds
    mov $0x4c00, %ax
    int $0x21
low:
    /* No upper memory: stay resident where we are. */
    mov $0x2516, %ax
    mov $handler, %dx
    int $0x21
    mov $resident_end+15, %dx
    shr $4, %dx
    mov $0x3100, %ax
    int $0x21

store:
    cmpb $0, have
    je 1f
    mov count, %bx
    cmp $120, %bx
    jae 1f
    shl $1, %bx
    mov %di, keys(%bx)
    incw count
1:  xor %di, %di
    movb $0, have
    ret

hexdigit:  /* AL -> AX value, CF set when not a hex digit */
    cmp $'0', %al
    jb bad
    cmp $'9', %al
    jbe dec
    or $0x20, %al
    cmp $'a', %al
    jb bad
    cmp $'f', %al
    ja bad
    sub $('a' - 10), %al
    jmp ok
dec:
    sub $'0', %al
ok:
    xor %ah, %ah
    clc
    ret
bad:
    stc
    ret
have: .byte 0

    .section .note.GNU-stack,"",@progbits
