# Links the 8086 MEMSIFT.COM and writes its image check words. The table of
# check words is the last initialised data; its size follows from what it
# covers, so the image is linked twice: once to learn the checked range,
# then with a table that fits it. The linker rounds the file's end up to a
# multiple of 4; those bytes would be loaded yet never checked, so a lead of
# checked filler before the table makes the file end where the table does.
# Then the seal tool writes the words, and
# the size check: code, data and uninitialised data end below the stack
# area (FA00h, kStackAreaStart), which the relocation copies with them.
#   -DLD86= -DAS86= -DOUT= -DCOM= -DSTART= -DFIRST= -DREST= -DSEAL= -DHEADER=
function(link lead_bytes table_bytes)
  file(WRITE ${OUT}/checktable.s
       "! Made by the build: filler the check covers, the check words, written after the link; then the last uninitialised data, the start-up's results.\n.data\n.even\n\t.blkb\t${lead_bytes}\nexport _check_end\nexport _check_table\n_check_end:\n_check_table:\n\t.blkb\t${table_bytes}\n\t.comm\t_imageCheckResult,40\n\t.comm\t_entryLatches,2\n")
  # as86 refuses a source name longer than 64 characters.
  execute_process(COMMAND ${AS86} -0 -u -w -o ${OUT}/obj/checktable.o checktable.s
                  WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "as86 failed on the check table")
  endif()
  string(REPLACE ";" " " rest "${REST}")
  separate_arguments(rest_list UNIX_COMMAND "${rest}")
  execute_process(COMMAND ${LD86} -0 -d -T 0x100 -M -o ${COM} ${START} ${FIRST} ${rest_list}
                          -L/usr/lib/bcc -ldos ${OUT}/obj/checktable.o
                  OUTPUT_FILE ${OUT}/MEMSIFT.MAP ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR errors MATCHES "undefined")
    message(FATAL_ERROR "ld86 failed on the 8086 MEMSIFT.COM: ${errors}")
  endif()
endfunction()

function(symbol name out)
  file(READ ${OUT}/MEMSIFT.MAP map)
  string(REGEX MATCH " ${name} +[0-9a-f] +0000([0-9a-fA-F]+)" found "${map}")
  if(NOT found)
    message(FATAL_ERROR "no ${name} in ${OUT}/MEMSIFT.MAP")
  endif()
  math(EXPR value "0x${CMAKE_MATCH_1}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

function(table_for start end out)
  math(EXPR bytes "((${end} - ${start}) / 2 + 254) / 255 * 18")
  set(${out} ${bytes} PARENT_SCOPE)
endfunction()

link(0 2)
symbol(_check_start start)
symbol(_check_end end)
# The lead that ends the table on a multiple of 4.
set(lead -1)
foreach(try 0 2 4 6)
  math(EXPR try_end "${end} + ${try}")
  table_for(${start} ${try_end} try_bytes)
  math(EXPR rest "(${try_end} + ${try_bytes}) % 4")
  if(lead LESS 0 AND rest EQUAL 0)
    set(lead ${try})
    set(bytes ${try_bytes})
  endif()
endforeach()
if(lead LESS 0)
  message(FATAL_ERROR "no lead of filler ends the check table on a multiple of 4")
endif()
link(${lead} ${bytes})
symbol(_check_start start2)
symbol(_check_end end2)
symbol(__edata edata)
symbol(__end bss_end)
symbol(_repair_end repair_end)
math(EXPR end "${end} + ${lead}")
math(EXPR table_end "${end} + ${bytes}")
if(NOT start EQUAL 0x100)
  message(FATAL_ERROR "the image check does not begin at the image's first byte (${start})")
endif()
if(NOT start2 EQUAL start OR NOT end2 EQUAL end OR NOT edata EQUAL table_end)
  message(FATAL_ERROR "the check table is not the image's last data (check ${start2}-${end2}, table end ${edata})")
endif()
math(EXPR start_hex "${start}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR end_hex "${end}" OUTPUT_FORMAT HEXADECIMAL)
string(REPLACE "0x" "" start_hex ${start_hex})
string(REPLACE "0x" "" end_hex ${end_hex})
math(EXPR bss_hex "${bss_end}" OUTPUT_FORMAT HEXADECIMAL)
string(REPLACE "0x" "" bss_hex ${bss_hex})
math(EXPR repair_hex "${repair_end}" OUTPUT_FORMAT HEXADECIMAL)
string(REPLACE "0x" "" repair_hex ${repair_hex})
execute_process(COMMAND ${SEAL} ${COM} ${start_hex} ${end_hex} ${end_hex} ${HEADER} BSS_END=${bss_hex}
                        REPAIR_END=${repair_hex}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sealing the 8086 MEMSIFT.COM failed")
endif()
if(bss_end GREATER 0xFA00)
  message(FATAL_ERROR "the 8086 MEMSIFT.COM ends at ${bss_end}: it reaches into its stack area at FA00h")
endif()
math(EXPR free "0xFA00 - ${bss_end}")
message(STATUS "8086 MEMSIFT.COM: data ends at ${bss_end} bytes, ${free} bytes below the stack area")
