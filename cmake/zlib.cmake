# zlib built from Debian's source package, the reference the Windows
# packer and the tests link: optimised for size, and without gzip support
# (NO_GZIP), which uncompress never uses and which would link the CRC-32
# code and tables.
#
# Targets:
#   zlib_inflate  uncompress and what it needs
#   zlib_deflate  compress2 for the tests, built the same way
set(ZLIB_SOURCE_DIR "" CACHE PATH "Unpacked zlib source (scripts/fetch-source-packages.sh)")
if(NOT EXISTS "${ZLIB_SOURCE_DIR}/inflate.c")
  message(FATAL_ERROR "ZLIB_SOURCE_DIR must name an unpacked zlib source tree "
                      "(run scripts/fetch-source-packages.sh DIR and pass -DZLIB_SOURCE_DIR=DIR/zlib)")
endif()

set(ZLIB_FLAGS "-ffile-prefix-map=${ZLIB_SOURCE_DIR}=zlib" -Os -DNO_GZIP -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables
    -w)

add_library(zlib_inflate STATIC
  ${ZLIB_SOURCE_DIR}/adler32.c
  ${ZLIB_SOURCE_DIR}/inffast.c
  ${ZLIB_SOURCE_DIR}/inflate.c
  ${ZLIB_SOURCE_DIR}/inftrees.c
  ${ZLIB_SOURCE_DIR}/uncompr.c
  ${ZLIB_SOURCE_DIR}/zutil.c)
target_compile_options(zlib_inflate PRIVATE ${ZLIB_FLAGS})
target_include_directories(zlib_inflate SYSTEM PUBLIC ${ZLIB_SOURCE_DIR})

add_library(zlib_deflate STATIC
  ${ZLIB_SOURCE_DIR}/compress.c
  ${ZLIB_SOURCE_DIR}/deflate.c
  ${ZLIB_SOURCE_DIR}/trees.c)
target_compile_options(zlib_deflate PRIVATE ${ZLIB_FLAGS})
target_link_libraries(zlib_deflate PUBLIC zlib_inflate)
