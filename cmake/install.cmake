# Where memsift installs (cmake --install BUILD --prefix PREFIX) and its
# Debian package (cpack -G DEB in the build folder). The binary finds
# MEMSIFT.COM in ../share/memsift beside itself.
include(GNUInstallDirs)

install(TARGETS memsift RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET memsift_com)
  install(FILES ${CMAKE_BINARY_DIR}/dos/MEMSIFT.COM DESTINATION ${CMAKE_INSTALL_DATADIR}/memsift)
endif()
if(TARGET memsift_floppy)
  install(FILES ${CMAKE_BINARY_DIR}/dos/memsift.img ${CMAKE_BINARY_DIR}/dos/memsift-360k.img
                ${CMAKE_BINARY_DIR}/dos/memsift-720k.img ${CMAKE_BINARY_DIR}/dos/memsift-1200k.img
          DESTINATION ${CMAKE_INSTALL_DATADIR}/memsift)
endif()
file(GLOB memsift_profiles ${CMAKE_SOURCE_DIR}/profiles/*.toml)
install(FILES ${memsift_profiles} DESTINATION ${CMAKE_INSTALL_DATADIR}/memsift/profiles)
# The man page and the changelog compressed as Debian's policy has them
# (gzip -9n: the same bytes on every build).
set(memsift_packed ${CMAKE_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${memsift_packed}/memsift.1.gz ${memsift_packed}/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${memsift_packed}
                   COMMAND sh -c "gzip -9nc '${CMAKE_SOURCE_DIR}/packaging/memsift.1' > '${memsift_packed}/memsift.1.gz'"
                   COMMAND sh -c "gzip -9nc '${CMAKE_SOURCE_DIR}/packaging/changelog' > '${memsift_packed}/changelog.gz'"
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/memsift.1 ${CMAKE_SOURCE_DIR}/packaging/changelog
                   VERBATIM)
add_custom_target(memsift_packed_docs ALL DEPENDS ${memsift_packed}/memsift.1.gz ${memsift_packed}/changelog.gz)
install(FILES ${memsift_packed}/memsift.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${memsift_packed}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README's links point into docs/: the same place beside it when installed.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/ARCHITECTURE.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB memsift_doc_pictures ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES ${CMAKE_SOURCE_DIR}/docs/internals.md ${memsift_doc_pictures} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/memsift.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME memsift)

set(CPACK_PACKAGE_NAME memsift)
set(CPACK_PACKAGE_VENDOR "MemSift project")
# The project has no mail address yet: .invalid says so (RFC 2606).
set(CPACK_PACKAGE_CONTACT "MemSift project <memsift@memsift.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "memory diagnostic for IBM PC, XT and AT class machines")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "MemSift tests base, expanded and extended memory and, when a word reads
back wrong, names the address, the bank of chips, the failing bits or the
parity chip, or a fault of the board (an address line, a dead bank, a
shared data line, the refresh).
.
This package runs it on a virtual PC with injected faults (memsift), and
holds MEMSIFT.COM and a bootable floppy image for real PCs from the 5150
to the 486.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the binary links, found by dpkg-shlibdeps; the terminal's
# (ncursesw, ALSA) are opened when the terminal front end starts, so they
# are named here; libunicorn is opened only by --cpu, at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libncursesw6, libtinfo6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2, libunicorn2")
# Debian ships binaries stripped (the build tree keeps its symbols).
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
