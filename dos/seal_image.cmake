# Writes the image check words into MEMSIFT.COM: finds the checked range and
# the table in the link's symbols and hands them to the seal tool.
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${ELF}")
endif()
foreach(name __check_start __check_end __check_table)
  string(REGEX MATCH "([0-9a-fA-F]+) [a-zA-Z] ${name}\n" found "${symbols}")
  if(NOT found)
    message(FATAL_ERROR "no ${name} in ${ELF}")
  endif()
  set(${name} ${CMAKE_MATCH_1})
endforeach()
# The data that the native loops' code addresses directly, by its symbol.
set(loop_data)
foreach(pair "EMITTED=_ZL7emitted" "BSS_START=__bss_start" "BSS_END=__bss_end"
             "IMAGE_CHECK_RESULT=imageCheckResult")
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 name)
  list(GET parts 1 symbol)
  string(REGEX MATCH "([0-9a-fA-F]+) [a-zA-Z] [^
]*${symbol}
" found "${symbols}")
  if(NOT found)
    message(FATAL_ERROR "no ${symbol} in ${ELF}")
  endif()
  list(APPEND loop_data "${name}=${CMAKE_MATCH_1}")
endforeach()
execute_process(COMMAND ${TOOL} ${COM} ${__check_start} ${__check_end} ${__check_table} ${HEADER} ${loop_data}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sealing ${COM} failed")
endif()
