# The relocation copies FFFFh bytes from CS:0000: code, data, uninitialised
# data and the stack must all lie below that, the stack area (from E800h,
# kStackAreaStart) clear of the data. Reads the end of the uninitialised
# data from the linker's map.
file(READ ${MAP} map)
string(REGEX MATCH "__end +3 +0000([0-9a-fA-F]+)" found "${map}")
if(NOT found)
  message(FATAL_ERROR "no __end in ${MAP}")
endif()
math(EXPR end "0x${CMAKE_MATCH_1}")
math(EXPR limit "0xE800")
if(end GREATER limit)
  message(FATAL_ERROR "the 8086 MEMSIFT.COM ends at ${end}: it reaches into its stack area at ${limit}")
endif()
if(map MATCHES "undefined symbol")
  message(FATAL_ERROR "the 8086 MEMSIFT.COM has undefined symbols: see ${MAP}")
endif()
math(EXPR free "${limit} - ${end}")
message(STATUS "8086 MEMSIFT.COM: data ends at ${end} bytes, ${free} bytes below the stack area")
