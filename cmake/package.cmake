# Install layout, documentation, the CMake package and CPack: a Debian package
# of the Linux packer with its stub, and a zip of the Windows packer with its
# stub. The packer finds its stub from its own directory by the relative path
# set here, so an installation can be moved whole.

if(WIN32)
  # One folder: bootstrap-pack.exe beside its stub.
  set(BOOTSTRAP_INSTALL_BINDIR .)
  set(BOOTSTRAP_INSTALL_STUBDIR .)
  set(BOOTSTRAP_INSTALL_DOCDIR .)
  set(BOOTSTRAP_INSTALL_CMAKEDIR cmake)
  set(BOOTSTRAP_PACKER_NAME bootstrap-pack.exe)
else()
  include(GNUInstallDirs)
  set(BOOTSTRAP_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(BOOTSTRAP_INSTALL_STUBDIR ${CMAKE_INSTALL_DATADIR}/zanthic-bootstrap)
  set(BOOTSTRAP_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/zanthic-bootstrap)
  set(BOOTSTRAP_INSTALL_CMAKEDIR ${CMAKE_INSTALL_DATADIR}/cmake/ZanthicBootstrap)
  set(BOOTSTRAP_PACKER_NAME bootstrap-pack)
endif()
foreach(dir BINDIR STUBDIR CMAKEDIR)
  if(IS_ABSOLUTE "${BOOTSTRAP_INSTALL_${dir}}")
    message(FATAL_ERROR "the install directories must be relative to the prefix, so that an install can move")
  endif()
endforeach()
set(BOOTSTRAP_STUB_NAME launcher.exe)
set(BOOTSTRAP_ZSTD_STUB_NAME launcher_zstd.exe)
file(RELATIVE_PATH BOOTSTRAP_STUB_FROM_PACKER /prefix/${BOOTSTRAP_INSTALL_BINDIR}
     /prefix/${BOOTSTRAP_INSTALL_STUBDIR}/${BOOTSTRAP_STUB_NAME})
file(RELATIVE_PATH BOOTSTRAP_ZSTD_STUB_FROM_PACKER /prefix/${BOOTSTRAP_INSTALL_BINDIR}
     /prefix/${BOOTSTRAP_INSTALL_STUBDIR}/${BOOTSTRAP_ZSTD_STUB_NAME})

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${BOOTSTRAP_INSTALL_DOCDIR})

# The host packer installs the launcher stubs that the Windows build makes;
# scripts/test.sh and scripts/demo.sh name them.
if(NOT WIN32)
  set(BOOTSTRAP_STUB "" CACHE FILEPATH "The Windows build's launcher.exe, installed as the packer's stub")
  set(BOOTSTRAP_ZSTD_STUB "" CACHE FILEPATH
      "The Windows build's launcher_zstd.exe, installed as the packer's stub for --codec zstd")
  foreach(stub STUB ZSTD_STUB)
    if(BOOTSTRAP_${stub})
      install(FILES ${BOOTSTRAP_${stub}} DESTINATION ${BOOTSTRAP_INSTALL_STUBDIR} RENAME ${BOOTSTRAP_${stub}_NAME})
    else()
      message(STATUS "BOOTSTRAP_${stub} not set: bootstrap-pack installs without its stub "
                     "${BOOTSTRAP_${stub}_NAME} (-DBOOTSTRAP_${stub}=WINDOWS_BUILD/${BOOTSTRAP_${stub}_NAME} adds it)")
    endif()
  endforeach()

  # Debian wants manual pages compressed; -n keeps the bytes reproducible.
  set(BOOTSTRAP_MAN_PAGE ${CMAKE_BINARY_DIR}/bootstrap-pack.1.gz)
  add_custom_command(OUTPUT ${BOOTSTRAP_MAN_PAGE}
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packer/bootstrap-pack.1 > ${BOOTSTRAP_MAN_PAGE}
    DEPENDS ${CMAKE_SOURCE_DIR}/packer/bootstrap-pack.1
    COMMENT "Compressing the manual page")
  add_custom_target(man_page ALL DEPENDS ${BOOTSTRAP_MAN_PAGE})
  install(FILES ${BOOTSTRAP_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# find_package(ZanthicBootstrap): the installed packer and
# zanthic_bootstrap_add_launcher().
include(CMakePackageConfigHelpers)
file(RELATIVE_PATH BOOTSTRAP_PREFIX_FROM_CMAKEDIR /prefix/${BOOTSTRAP_INSTALL_CMAKEDIR} /prefix)
configure_file(cmake/ZanthicBootstrapConfig.cmake.in ${CMAKE_BINARY_DIR}/ZanthicBootstrapConfig.cmake @ONLY)
# The packer is a build tool: a project of any architecture may use it.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ZanthicBootstrapConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/ZanthicBootstrapConfig.cmake
              ${CMAKE_BINARY_DIR}/ZanthicBootstrapConfigVersion.cmake
              ${CMAKE_SOURCE_DIR}/cmake/ZanthicBootstrapLauncher.cmake
        DESTINATION ${BOOTSTRAP_INSTALL_CMAKEDIR})

set(CPACK_PACKAGE_NAME zanthic-bootstrap)
set(CPACK_PACKAGE_VENDOR "Zanthic Software")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting bootstrap for Windows installers, and its packer")
set(CPACK_PACKAGE_CONTACT "Zanthic Software <bootstrap@zanthic.example>")
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  # Dependencies as dpkg-shlibdeps finds them: only libraries Debian ships.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "bootstrap-pack wraps a Windows installer and the files beside it into one\n"
      "small 32-bit launcher that unpacks them into a scratch directory, queues\n"
      "them for deletion at the next restart and starts the installer. Includes\n"
      "the launcher stub and a CMake package for installer builds.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
endif()
include(CPack)
