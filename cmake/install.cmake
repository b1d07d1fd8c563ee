# Where memsift installs (cmake --install BUILD --prefix PREFIX) and its
# Debian package (cpack -G DEB in the build folder). The binary finds
# MEMSIFT.COM in ../share/memsift beside itself.
include(GNUInstallDirs)

install(TARGETS memsift RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET memsift_com)
  install(FILES ${CMAKE_BINARY_DIR}/dos/MEMSIFT.COM DESTINATION ${CMAKE_INSTALL_DATADIR}/memsift)
endif()
if(TARGET memsift_floppy)
  install(FILES ${CMAKE_BINARY_DIR}/dos/memsift.img DESTINATION ${CMAKE_INSTALL_DATADIR}/memsift)
endif()
file(GLOB memsift_profiles ${CMAKE_SOURCE_DIR}/profiles/*.toml)
install(FILES ${memsift_profiles} DESTINATION ${CMAKE_INSTALL_DATADIR}/memsift/profiles)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/memsift.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/ARCHITECTURE.md ${CMAKE_SOURCE_DIR}/docs/internals.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/memsift.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME memsift)

set(CPACK_PACKAGE_NAME memsift)
set(CPACK_PACKAGE_VENDOR "MemSift project")
set(CPACK_PACKAGE_CONTACT "MemSift project <memsift@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "memory diagnostic for IBM PC, XT and AT class machines, on a virtual PC")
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
set(CPACK_GENERATOR DEB)
include(CPack)
