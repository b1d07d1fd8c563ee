# src/ is written in what C++ and C89 share, so that the 8086 C compiler
# builds the same files as the host's C++ compiler. Every build checks each
# source as C89 (the host compiler, pedantic: the precise diagnostics) and,
# where Debian's bcc is installed, compiles it with bcc -ansi as the DOS
# build will: a construct only C++ has fails the build.
file(GLOB_RECURSE c89_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
file(GLOB_RECURSE c89_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.h)
find_program(MEMSIFT_BCC NAMES bcc)
set(c89_dir ${CMAKE_BINARY_DIR}/c89)
set(c89_flags -x c -std=c89 -pedantic -Wall -Wextra -Werror -Wno-unused-function -fsyntax-only
    -I${CMAKE_SOURCE_DIR}/src)
set(c89_stamps)
foreach(src IN LISTS c89_sources)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/src ${src})
  string(REPLACE "/" "_" name ${rel})
  string(REGEX REPLACE "\\.cpp$" "" name ${name})
  set(stamp ${c89_dir}/${name}.checked)
  set(commands COMMAND ${CMAKE_CXX_COMPILER} ${c89_flags} ${src})
  if(MEMSIFT_BCC)
    # bcc takes its language from the file name.
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy ${src} ${c89_dir}/${name}.c
         COMMAND ${MEMSIFT_BCC} -ansi -Md -I${CMAKE_SOURCE_DIR}/src -c ${c89_dir}/${name}.c -o ${c89_dir}/${name}.o)
  endif()
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${c89_dir}
    ${commands}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${src} ${c89_headers}
    COMMENT "C89: src/${rel}" VERBATIM)
  list(APPEND c89_stamps ${stamp})
endforeach()
add_custom_target(memsift_c89 ALL DEPENDS ${c89_stamps})
if(NOT MEMSIFT_BCC)
  message(STATUS "src/ as C89: checked with ${CMAKE_CXX_COMPILER} only (bcc not found: apt install bcc)")
endif()

# The 8086 compiler passes arguments as they are, whatever the prototype
# says: every call must give each parameter a value of its width, and every
# formatted print its conversions' widths (tools/check-8086-calls, with
# clang's 16-bit target).
find_program(MEMSIFT_CLANG NAMES clang clang-14)
find_package(Python3 COMPONENTS Interpreter QUIET)
if(MEMSIFT_CLANG AND Python3_Interpreter_FOUND)
  set(calls_stamp ${c89_dir}/calls.checked)
  add_custom_command(OUTPUT ${calls_stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${c89_dir}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check-8086-calls ${MEMSIFT_CLANG} ${CMAKE_SOURCE_DIR}/src
            ${c89_sources}
    COMMAND ${CMAKE_COMMAND} -E touch ${calls_stamp}
    DEPENDS ${c89_sources} ${c89_headers} ${CMAKE_SOURCE_DIR}/tools/check-8086-calls
    COMMENT "C89: the 8086's argument widths" VERBATIM)
  add_custom_target(memsift_8086_calls ALL DEPENDS ${calls_stamp})
else()
  message(STATUS "src/ argument widths: not checked (needs clang and python3)")
endif()
