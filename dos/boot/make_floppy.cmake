# Writes the floppy image of FORMAT KB: mformat lays out FAT12 around our
# boot sector (keeping its code, writing the disk's geometry into its
# parameter block) with four reserved sectors and one sector a cluster,
# which the loader reads by; the loader goes into sectors 1-3, which no FAT
# tool touches; MEMSIFT.COM is copied in as a file.
file(REMOVE ${IMAGE})
file(SIZE ${LOADER} loader_bytes)
if(NOT loader_bytes EQUAL 1536)
  message(FATAL_ERROR "the loader is ${loader_bytes} bytes, not the 1536 of its three sectors")
endif()
execute_process(COMMAND ${MFORMAT} -C -i ${IMAGE}.part -f ${FORMAT} -c 1 -R 4 -B ${BOOT_SECTOR} -v MEMSIFT -N 4D534654 :: RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mformat failed on ${IMAGE}")
endif()
execute_process(COMMAND dd if=${LOADER} of=${IMAGE}.part bs=512 seek=1 conv=notrunc status=none RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dd failed on ${IMAGE}")
endif()
execute_process(COMMAND ${MCOPY} -i ${IMAGE}.part -o ${COM} ::MEMSIFT.COM RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mcopy failed on ${IMAGE}")
endif()
file(RENAME ${IMAGE}.part ${IMAGE})
