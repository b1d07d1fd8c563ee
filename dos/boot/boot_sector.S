/* The floppy's boot sector: the firmware loads it at 0000:7C00 with the
   boot drive in DL. It reads the loader from the reserved sectors that
   follow it (LBA 1-3: cylinder 0, head 0, sectors 2-4) to 0000:0600 and
   goes on there. 8086 code: the loader itself refuses older processors
   with a message. The BIOS parameter block is rewritten by mformat with the
   disk's own geometry; the loader reads it from here. */
    .code16
    .arch i8086
    .section .text
    .globl _start
_start:
    jmp .Lcode
    nop
    .ascii "MEMSIFT "                   /* OEM name */
    .word 512                           /* bytes per sector */
    .byte 1                             /* sectors per cluster */
    .word 4                             /* reserved sectors: this one and the loader's three */
    .byte 2                             /* FATs */
    .word 224                           /* root directory entries */
    .word 2880                          /* sectors */
    .byte 0xF0                          /* media */
    .word 9                             /* sectors per FAT */
    .word 18                            /* sectors per track */
    .word 2                             /* heads */
    .long 0                             /* hidden sectors */
    .long 0                             /* sectors (32-bit) */
    .byte 0, 0, 0x29                    /* drive, reserved, extended signature */
    .long 0x4D534654                    /* volume serial */
    .ascii "MEMSIFT    "                /* label */
    .ascii "FAT12   "
.Lcode:
    cli
    xor %ax, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %ss
    mov $0x7C00, %sp
    sti
    cld
    mov %dl, boot_drive
    mov $4, %si                         /* tries */
.Lread:
    mov $0x0203, %ax                    /* read 3 sectors */
    mov $0x0600, %bx
    mov $0x0002, %cx                    /* cylinder 0, sector 2 */
    xor %dh, %dh                        /* head 0 */
    mov boot_drive, %dl
    int $0x13
    jnc .Lloaded
    xor %ah, %ah                        /* reset the drive and try again */
    mov boot_drive, %dl
    int $0x13
    dec %si
    jnz .Lread
    mov $read_error, %si
.Lsay:
    lodsb
    test %al, %al
    jz .Lwait
    mov $0x0E, %ah
    mov $0x0007, %bx
    int $0x10
    jmp .Lsay
.Lwait:
    xor %ah, %ah
    int $0x16
    int $0x19
.Lloaded:
    mov boot_drive, %dl
    ljmp $0x0000, $0x0600

boot_drive: .byte 0
read_error: .asciz "MEMSIFT: the loader cannot be read from this diskette. Press a key to try again.\r\n"

    .org 510
    .byte 0x55, 0xAA
