# The include roots of the layers. A layer finds only the headers its root
# holds, so an include across the layering fails to compile:
#   src/     (the program)  sees src/ only, each layer only the layers below
#            it (machine, state < screen < engines < report < shell): never vpc/ or host/
#   vpc/     (the virtual PC) sees src/ and the whole of vpc/
#   host/    sees src/, its own headers and vpc's public headers, never vpc's insides
# The roots for the host and the public vpc headers are folders of links in
# the build tree, so that no source file has to move.

set(MEMSIFT_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)

# vpc's public face: what a front end builds, runs and reads a machine with.
set(MEMSIFT_VPC_PUBLIC_HEADERS virtual_pc.h machine_config.h fault.h trace.h presets.h section_cost.h
    memory_layout.h floppy_formats.h)
file(MAKE_DIRECTORY ${MEMSIFT_LAYER_ROOT}/vpc-public/vpc)
foreach(header IN LISTS MEMSIFT_VPC_PUBLIC_HEADERS)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/vpc/${header} ${MEMSIFT_LAYER_ROOT}/vpc-public/vpc/${header} SYMBOLIC)
endforeach()

# Each layer of the program under its folder name, so that a layer sees
# only the layers it links: machine and state below all, screen below the
# engines, the engines below the report, and the shell on top.
foreach(layer machine state screen engines report shell)
  file(MAKE_DIRECTORY ${MEMSIFT_LAYER_ROOT}/src-${layer})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${layer} ${MEMSIFT_LAYER_ROOT}/src-${layer}/${layer} SYMBOLIC)
endforeach()

# The host's own headers, under their folder name.
file(MAKE_DIRECTORY ${MEMSIFT_LAYER_ROOT}/host)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/host ${MEMSIFT_LAYER_ROOT}/host/host SYMBOLIC)
