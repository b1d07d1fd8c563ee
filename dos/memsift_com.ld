/* A .COM file: one flat image loaded at offset 100h of its segment. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS {
  . = 0x100;
  /* The entry and the image check run first, unchecked; everything from
     __check_start to __check_end is covered by the check words that the
     build writes into .imagecheck. */
  .text : {
    *(.text.start) *(.text.start.check)
    . = ALIGN(2);
    __check_start = .;
    *(.text.start.rest) *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : {
    __init_array_start = .;
    KEEP(*(.init_array .init_array.*))
    __init_array_end = .;
    *(.data .data.*)
  }
  .imagecheck : ALIGN(2) {
    __check_end = .;
    __check_table = .;
    BYTE(0)
    . = __check_table + ((__check_end - __check_start) / 2 + 254) / 255 * 18;
  }
  __image_end = .;
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) __bss_end = .; }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
