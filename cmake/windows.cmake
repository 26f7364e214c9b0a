# The launcher, its library and its tests, for 32-bit Windows.

include(cmake/zlib.cmake)
include(cmake/libdeflate.cmake)
# The launcher's inflater: -O2 without run-time CPU dispatch, the fastest
# build that leaves the stub room below its budget (bench/launcher_bench.sh
# compares the others).
add_libdeflate_decompressor(libdeflate_inflate -O2)

set(LAUNCHER_FLAGS -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -ffunction-sections -fdata-sections)
target_compile_options(payload PRIVATE ${LAUNCHER_FLAGS})

# Everything but the entry point, so the tests link exactly what ships.
add_library(bootstrap_core STATIC
  fs/ansi_string.cpp
  fs/disk_file.cpp
  fs/logon_removal.cpp
  fs/paths.cpp
  fs/protected_directory.cpp
  fs/restart_delete.cpp
  fs/scoped_buffer.cpp
  fs/scratch_directory.cpp
  fs/short_path.cpp
  fs/system_library.cpp
  launcher/command_line.cpp
  launcher/extract.cpp
  launcher/installer_start.cpp
  launcher/own_file.cpp
  payload/inflate.cpp)
target_include_directories(bootstrap_core PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(bootstrap_core PRIVATE ${LAUNCHER_FLAGS})
target_link_libraries(bootstrap_core PUBLIC payload libdeflate_inflate)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ICON ${CMAKE_BINARY_DIR}/resources/launcher.ico)
add_custom_command(
  OUTPUT ${ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/resources/make_icon.py ${ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/make_icon.py
  COMMENT "Generating the launcher icon")
set_source_files_properties(resources/launcher.rc PROPERTIES OBJECT_DEPENDS
  "${ICON};${CMAKE_SOURCE_DIR}/resources/launcher.manifest")

add_executable(launcher WIN32 launcher/start.cpp launcher/main.cpp resources/launcher.rc)
target_include_directories(launcher PRIVATE ${CMAKE_BINARY_DIR}/resources)
target_compile_options(launcher PRIVATE ${LAUNCHER_FLAGS})
# The version resource's numbers (launcher.rc).
target_compile_definitions(launcher PRIVATE
  LAUNCHER_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} LAUNCHER_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  LAUNCHER_VERSION_PATCH=${PROJECT_VERSION_PATCH})
target_link_libraries(launcher PRIVATE bootstrap_core)
# Its own entry point (launcher/start.cpp) instead of the runtime's start-up
# code; no auto-imported data, so no runtime pseudo-relocations are needed.
target_link_options(launcher PRIVATE -static -s -nostartfiles -Wl,-e,_LauncherStart
  -Wl,--disable-auto-import -Wl,--gc-sections -Wl,--no-insert-timestamp
  -Wl,--large-address-aware)
# The resource section last, so the packer can rebuild it (see the script).
set(LAUNCHER_SECTIONS ${CMAKE_SOURCE_DIR}/cmake/resources-last.ld)
target_link_options(launcher PRIVATE -Wl,-T,${LAUNCHER_SECTIONS})
set_target_properties(launcher PROPERTIES LINK_DEPENDS ${LAUNCHER_SECTIONS})
install(TARGETS launcher RUNTIME DESTINATION ${BOOTSTRAP_INSTALL_STUBDIR})

# Tests run under Wine in a prefix of their own inside the build tree.
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY FILE_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

add_subdirectory(packer)
add_subdirectory(sample)
add_subdirectory(tests)
