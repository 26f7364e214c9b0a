# zlib built from Debian's source package, the reference the Windows
# packer and the tests link: optimised for size, and without gzip support
# (NO_GZIP), which uncompress never uses and which would link the CRC-32
# code and tables.
#
# Targets:
#   zlib_inflate  uncompress and what it needs
#   zlib_deflate  compress2 for the tests, built the same way
# and add_zlib_inflater() for other builds of zlib_inflate (the benchmark's).
set(ZLIB_SOURCE_DIR "" CACHE PATH "Unpacked zlib source (scripts/fetch-source-packages.sh)")
if(NOT EXISTS "${ZLIB_SOURCE_DIR}/inflate.c")
  message(FATAL_ERROR "ZLIB_SOURCE_DIR must name an unpacked zlib source tree "
                      "(run scripts/fetch-source-packages.sh DIR and pass -DZLIB_SOURCE_DIR=DIR/zlib)")
endif()

set(ZLIB_FLAGS "-ffile-prefix-map=${ZLIB_SOURCE_DIR}=zlib" -DNO_GZIP -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables
    -w)

# add_zlib_inflater(NAME OPTIMISATION [OBJECT]): uncompress and what it
# needs, built at OPTIMISATION (-Os, -O2...) with the flags above; with
# OBJECT, as an object library.
function(add_zlib_inflater name optimisation)
  cmake_parse_arguments(ARG "OBJECT" "" "" ${ARGN})
  set(kind STATIC)
  if(ARG_OBJECT)
    set(kind OBJECT)
  endif()
  add_library(${name} ${kind}
    ${ZLIB_SOURCE_DIR}/adler32.c
    ${ZLIB_SOURCE_DIR}/inffast.c
    ${ZLIB_SOURCE_DIR}/inflate.c
    ${ZLIB_SOURCE_DIR}/inftrees.c
    ${ZLIB_SOURCE_DIR}/uncompr.c
    ${ZLIB_SOURCE_DIR}/zutil.c)
  target_compile_options(${name} PRIVATE ${optimisation} ${ZLIB_FLAGS})
  target_include_directories(${name} SYSTEM PUBLIC ${ZLIB_SOURCE_DIR})
endfunction()

add_zlib_inflater(zlib_inflate -Os)

add_library(zlib_deflate STATIC
  ${ZLIB_SOURCE_DIR}/compress.c
  ${ZLIB_SOURCE_DIR}/deflate.c
  ${ZLIB_SOURCE_DIR}/trees.c)
target_compile_options(zlib_deflate PRIVATE -Os ${ZLIB_FLAGS})
target_link_libraries(zlib_deflate PUBLIC zlib_inflate)
