# The relocation copies FFFFh bytes from CS:0000: code, data, uninitialised
# data and the stack must all lie below that, with room for the stack.
# As much as the start-up tests as its stack area (kStackAreaStart).
set(stack_reserve 6144)
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${ELF}")
endif()
string(REGEX MATCH "([0-9a-fA-F]+) [a-zA-Z] __bss_end" found "${symbols}")
if(NOT found)
  message(FATAL_ERROR "no __bss_end in ${ELF}")
endif()
math(EXPR bss_end "0x${CMAKE_MATCH_1}")
math(EXPR limit "65535 - ${stack_reserve}")
if(bss_end GREATER limit)
  message(FATAL_ERROR "MEMSIFT.COM image ends at ${bss_end}: with a ${stack_reserve}-byte stack it does not fit the 65,535 bytes the relocation copies")
endif()
math(EXPR free "${limit} - ${bss_end}")
message(STATUS "MEMSIFT.COM image ends at ${bss_end} bytes (stack reserve ${stack_reserve}, ${free} bytes spare)")
