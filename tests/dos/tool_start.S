/* Start-up of the small test tools: 386 code, exit with tool_main's result. */
    .code16
    .section .text.start,"ax"
    .globl _start
_start:
    cld
    movzwl %sp, %esp
    calll tool_main
    mov $0x4c, %ah
    int $0x21

    .section .note.GNU-stack,"",@progbits
