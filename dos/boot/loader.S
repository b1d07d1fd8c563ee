/* The floppy's loader, at 0000:0600 (linear 600h-BFFh), entered from the
   boot sector with the boot drive in DL. In 8086 code, as MEMSIFT.COM is,
   so that it starts on any PC from the 5150 on. It finds MEMSIFT.COM (and MEMSIFT.CFG, whose words become the command
   tail) in the FAT12 root directory, loads the program at 0A00:0100 under a
   program segment prefix as DOS builds one, takes INT 20h and INT 21h, and
   starts it as DOS starts a COM program.

   Why here: the base test never writes the first 4 KB of memory (the
   vector table and the firmware's data area live there), and 600h-BFFh of
   it is free when no DOS has booted. So INT 20h and INT 21h stay in place
   through every test and the program's 64 KB at 0A00h is left whole. The
   program asks for INT 21h 35h (a vector) and 4Ch (the end); 09h (a line)
   is served too. The buffers for the directory and the FAT
   (1000h-3FFFh) are needed only while loading. */
    .code16
    .arch i8086
    .section .text
    .globl _start

    .set BPB, 0x7C00                    /* the boot sector, still in place */
    .set PSP_SEGMENT, 0x0A00
    .set DIRECTORY, 0x1000              /* root directory: 14 sectors, up to 2BFFh */
    .set FAT, 0x2C00                    /* first FAT: 9 sectors, up to 3DFFh */
    .set BOUNCE, 0x3E00                 /* one sector; never across a 64 KB DMA boundary */

_start:
    cli
    xor %ax, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %ss
    mov $0x7C00, %sp
    sti
    cld
    mov %dl, drive

    mov BPB + 0x0E, %ax                 /* reserved sectors */
    mov %ax, fat_start
    mov BPB + 0x16, %ax                 /* sectors per FAT */
    mov BPB + 0x10, %cl                 /* FATs */
    xor %ch, %ch
    mul %cx
    add fat_start, %ax
    mov %ax, root_start
    mov BPB + 0x11, %ax                 /* root entries, 16 a sector */
    mov %ax, root_entries
    mov $4, %cl
    shr %cl, %ax
    mov %ax, root_sectors
    add root_start, %ax
    mov %ax, data_start

    /* The root directory and the first FAT. */
    mov root_start, %ax
    mov root_sectors, %cx
    mov $DIRECTORY, %di
    call read_sectors
    mov fat_start, %ax
    mov BPB + 0x16, %cx
    mov $FAT, %di
    call read_sectors

    /* The program segment prefix: INT 20h, the memory top, no environment,
       an empty tail. */
    mov $PSP_SEGMENT, %ax
    mov %ax, %es
    xor %di, %di
    mov $128, %cx
    xor %ax, %ax
    rep stosw
    movw $0x20CD, %es:0
    int $0x12                           /* KB of base memory */
    mov $6, %cl
    shl %cl, %ax
    mov %ax, %es:2
    movb $0x0D, %es:0x81

    /* MEMSIFT.CFG: its words, each line end a space, make the tail. */
    mov $cfg_name, %si
    call find_file
    jc .Lprogram
    mov $PSP_SEGMENT, %bx
    mov $0x0C00, %di                    /* PSP:0C00h, above the tail; the program overwrites it */
    call load_file
    mov file_size, %cx                  /* read while DS is still ours */
    mov $PSP_SEGMENT, %ax
    mov %ax, %ds
    mov %ax, %es
    mov $0x0C00, %si
    mov $0x81, %di
    cmp $126, %cx
    jbe .Lcopy
    mov $126, %cx
.Lcopy:
    jcxz .Ltrim
    lodsb
    cmp $0x1A, %al                      /* end of file */
    je .Ltrim
    cmp $' ', %al
    jae .Lkeep
    mov $' ', %al                       /* CR, LF and tabs become spaces */
.Lkeep:
    stosb
    loop .Lcopy
.Ltrim:
    cmp $0x81, %di
    je .Lend
    cmpb $' ', -1(%di)
    jne .Lend
    dec %di
    jmp .Ltrim
.Lend:
    movb $0x0D, (%di)
    mov %di, %ax
    sub $0x81, %ax
    mov %al, 0x80
    xor %ax, %ax
    mov %ax, %ds

.Lprogram:
    mov $com_name, %si
    call find_file
    jnc .Lfound
    mov $no_program, %si
    jmp fail
.Lfound:
    /* The file, from 100h, must end below the program's stack area (FA00h). */
    cmpw $0, file_size + 2
    jne .Ltoo_large
    cmpw $0xF900, file_size
    jbe .Lfits
.Ltoo_large:
    mov $too_large, %si
    jmp fail
.Lfits:
    mov $PSP_SEGMENT, %bx
    mov $0x0100, %di
    call load_file

    /* INT 20h and INT 21h are ours now. */
    cli
    movw $int20, 0x20 * 4
    movw $0, 0x20 * 4 + 2
    movw $int21, 0x21 * 4
    movw $0, 0x21 * 4 + 2
    /* As DOS starts a COM program: every segment the PSP's, a zero word on
       top of the stack, so that a near return reaches INT 20h. */
    mov $PSP_SEGMENT, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %ss
    mov $0xFFFE, %sp
    sti
    xor %ax, %ax
    mov %ax, (0xFFFE)
    xor %bx, %bx
    xor %cx, %cx
    xor %dx, %dx
    xor %si, %si
    xor %di, %di
    xor %bp, %bp
    ljmp $PSP_SEGMENT, $0x0100

/* ---------------------------------------------------------------- disk */

/* Reads CX sectors from LBA AX to 0000:DI (DI advances). */
read_sectors:
    jcxz 2f
1:  push %ax
    push %cx
    call read_sector
    mov $BOUNCE, %si
    mov $256, %cx
    rep movsw
    pop %cx
    pop %ax
    inc %ax
    loop 1b
2:  ret

/* One sector at LBA AX into the bounce buffer, tried four times. */
read_sector:
    push %ax
    xor %dx, %dx
    divw BPB + 0x18                     /* sectors per track */
    inc %dl
    mov %dl, %cl                        /* sector, 1-based */
    xor %dx, %dx
    divw BPB + 0x1A                     /* heads */
    mov %dl, %dh                        /* head */
    mov %al, %ch                        /* cylinder (80 fit in 8 bits) */
    mov $4, %si
1:  mov drive, %dl
    mov $0x0201, %ax
    mov $BOUNCE, %bx
    push %es
    push %ax
    xor %ax, %ax
    mov %ax, %es
    pop %ax
    int $0x13
    pop %es
    jnc 2f
    mov %ah, status
    xor %ah, %ah
    mov drive, %dl
    int $0x13
    dec %si
    jnz 1b
    pop %ax
    mov $read_error, %si
    call say
    mov status, %al
    call say_hex
    mov $read_error_end, %si
    jmp fail
2:  pop %ax
    ret

/* The root directory entry named at DS:SI (11 bytes): its first cluster
   and size in first_cluster and file_size, carry clear; carry set when
   there is none. */
find_file:
    push %es
    xor %ax, %ax
    mov %ax, %es
    mov $DIRECTORY, %bx
    mov root_entries, %dx
1:  cmpb $0, (%bx)
    je 3f                               /* end of the directory */
    testb $0x18, 11(%bx)                /* a volume label or a subdirectory */
    jnz 2f
    push %si
    mov %bx, %di
    mov $11, %cx
    repe cmpsb
    pop %si
    jne 2f
    mov 26(%bx), %ax
    mov %ax, first_cluster
    mov 28(%bx), %ax
    mov %ax, file_size
    mov 30(%bx), %ax
    mov %ax, file_size + 2
    pop %es
    clc
    ret
2:  add $32, %bx
    dec %dx
    jnz 1b
3:  pop %es
    stc
    ret

/* The file of first_cluster to BX:DI, one cluster (one sector) after the
   other along the FAT chain. */
load_file:
    mov first_cluster, %ax
1:  cmp $2, %ax
    jb 3f
    cmp $0xFF8, %ax
    jae 3f
    push %ax
    sub $2, %ax
    add data_start, %ax
    push %bx
    push %di
    call read_sector
    pop %di
    pop %bx
    push %es
    mov %bx, %es
    mov $BOUNCE, %si
    mov $256, %cx
    rep movsw
    pop %es
    pop %ax
    /* The next cluster: 12 bits at 1.5 bytes per entry. */
    mov %ax, %si
    shr $1, %si
    add %ax, %si
    mov FAT(%si), %dx
    test $1, %al
    jz 2f
    mov $4, %cl
    shr %cl, %dx
2:  and $0x0FFF, %dx
    mov %dx, %ax
    jmp 1b
3:  ret

/* ---------------------------------------------------------------- DOS */

/* INT 21h: only what MEMSIFT.COM asks for. */
int21:
    cmp $0x35, %ah
    je .Lget_vector
    cmp $0x4C, %ah
    je int20
    cmp $0x09, %ah
    je .Lprint
    /* Anything else: said, and the machine halts rather than runs on. */
    push %ax
    xor %ax, %ax
    mov %ax, %ds
    mov $unserved, %si
    call say
    pop %ax
    mov %ah, %al
    call say_hex
    mov $unserved_end, %si
    call say
1:  cli
    hlt
    jmp 1b
.Lget_vector:
    push %ds
    push %si
    xor %bx, %bx
    mov %bx, %ds
    mov %al, %bl
    shl $1, %bx
    shl $1, %bx
    les (%bx), %bx
    pop %si
    pop %ds
    iret
.Lprint:
    push %ax
    push %bx
    push %si
    mov %dx, %si
1:  lodsb
    cmp $'$', %al
    je 2f
    mov $0x0E, %ah
    mov $0x0007, %bx
    int $0x10
    jmp 1b
2:  pop %si
    pop %bx
    pop %ax
    iret

/* INT 20h and INT 21h 4Ch: the end of the test, then a warm start. */
int20:
    xor %ax, %ax
    mov %ax, %ds
    mov %ax, %ss
    mov $0x7C00, %sp
    sti
    mov $ended, %si
    call say
    xor %ah, %ah
    int $0x16
    movw $0x1234, 0x472                 /* warm start: no memory test */
    ljmp $0xFFFF, $0x0000

/* ---------------------------------------------------------------- text */

/* The NUL-ended text at DS:SI through the firmware's teletype. */
say:
    push %ax
    push %bx
1:  lodsb
    test %al, %al
    jz 2f
    mov $0x0E, %ah
    mov $0x0007, %bx
    int $0x10
    jmp 1b
2:  pop %bx
    pop %ax
    ret

/* AL as two hex digits. */
say_hex:
    push %ax
    mov $4, %cl
    shr %cl, %al
    call 1f
    pop %ax
    and $0x0F, %al
1:  add $'0', %al
    cmp $'9', %al
    jbe 2f
    add $7, %al
2:  mov $0x0E, %ah
    mov $0x0007, %bx
    int $0x10
    ret

/* A line, then a key restarts the machine. */
fail:
    call say
    xor %ah, %ah
    int $0x16
    int $0x19

no_program: .asciz "MEMSIFT.COM is not on this diskette. Press a key to restart.\r\n"
too_large:  .asciz "MEMSIFT.COM on this diskette is too large. Press a key to restart.\r\n"
read_error: .asciz "\r\nThe diskette cannot be read (INT 13h status "
read_error_end: .asciz "h). Press a key to restart.\r\n"
unserved:   .asciz "\r\nMEMSIFT asked for DOS function "
unserved_end: .asciz "h, which the boot loader does not offer. System halted.\r\n"
ended:      .asciz "\r\nThe MEMSIFT test has ended. Press a key to restart the machine.\r\n"
com_name:   .ascii "MEMSIFT COM"
cfg_name:   .ascii "MEMSIFT CFG"

drive:         .byte 0
status:        .byte 0
fat_start:     .word 0
root_start:    .word 0
root_entries:  .word 0
root_sectors:  .word 0
data_start:    .word 0
first_cluster: .word 0
file_size:     .long 0

    .org 3 * 512 - 1
    .byte 0
