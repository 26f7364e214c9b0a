# zstd built from Debian's source package (libzstd): its decompressor for
# the zstd launcher, and the whole library, single-threaded, for the Windows
# packer.
#
# add_zstd_decompressor(NAME OPTIMISATION [SMALL] [NO_INLINE] [OBJECT])
#   NAME's objects are the frame decoder only: no legacy formats, no
#   dictionary builder, no assembly, no run-time CPU dispatch, built at
#   OPTIMISATION. With SMALL, zstd's size options that cost no speed: one
#   Huffman decoder (single symbols), one sequence decoder (the short-offset
#   one) and no error strings. With NO_INLINE, its last one too, no forced
#   inlining, which saves some 8 KB for 12% of the speed. With OBJECT, an
#   object library (see cmake/libdeflate.cmake).
#
# ZSTD_DECOMPRESSOR_SOURCES and ZSTD_DECOMPRESSOR_DEFINITIONS let other
# compilers (the fuzz target's) build the same thing.
set(ZSTD_SOURCE_DIR "" CACHE PATH "Unpacked libzstd source (scripts/fetch-source-packages.sh)")
if(NOT EXISTS "${ZSTD_SOURCE_DIR}/lib/decompress/zstd_decompress.c")
  message(FATAL_ERROR "ZSTD_SOURCE_DIR must name an unpacked libzstd source tree "
                      "(run scripts/fetch-source-packages.sh DIR and pass -DZSTD_SOURCE_DIR=DIR/libzstd)")
endif()

set(ZSTD_COMMON_SOURCES
  ${ZSTD_SOURCE_DIR}/lib/common/entropy_common.c
  ${ZSTD_SOURCE_DIR}/lib/common/error_private.c
  ${ZSTD_SOURCE_DIR}/lib/common/fse_decompress.c
  ${ZSTD_SOURCE_DIR}/lib/common/xxhash.c
  ${ZSTD_SOURCE_DIR}/lib/common/zstd_common.c)
set(ZSTD_DECOMPRESSOR_SOURCES ${ZSTD_COMMON_SOURCES}
  ${ZSTD_SOURCE_DIR}/lib/decompress/huf_decompress.c
  ${ZSTD_SOURCE_DIR}/lib/decompress/zstd_ddict.c
  ${ZSTD_SOURCE_DIR}/lib/decompress/zstd_decompress.c
  ${ZSTD_SOURCE_DIR}/lib/decompress/zstd_decompress_block.c)
# Weak symbols would make tracing hooks; the launcher has no use for them.
set(ZSTD_DECOMPRESSOR_DEFINITIONS ZSTD_LEGACY_SUPPORT=0 ZSTD_DISABLE_ASM DYNAMIC_BMI2=0 ZSTD_TRACE=0)
set(ZSTD_SMALL_DEFINITIONS HUF_FORCE_DECOMPRESS_X1 ZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT
    ZSTD_STRIP_ERROR_STRINGS)
set(ZSTD_FLAGS "-ffile-prefix-map=${ZSTD_SOURCE_DIR}=libzstd" -ffunction-sections -fdata-sections
    -fno-asynchronous-unwind-tables -w)

function(add_zstd_decompressor name optimisation)
  cmake_parse_arguments(ARG "SMALL;NO_INLINE;OBJECT" "" "" ${ARGN})
  set(definitions ${ZSTD_DECOMPRESSOR_DEFINITIONS})
  if(ARG_SMALL)
    list(APPEND definitions ${ZSTD_SMALL_DEFINITIONS})
  endif()
  if(ARG_NO_INLINE)
    list(APPEND definitions ZSTD_NO_INLINE)
  endif()
  set(kind STATIC)
  if(ARG_OBJECT)
    set(kind OBJECT)
  endif()
  add_library(${name} ${kind} ${ZSTD_DECOMPRESSOR_SOURCES})
  target_compile_options(${name} PRIVATE ${optimisation} ${ZSTD_FLAGS})
  target_compile_definitions(${name} PRIVATE ${definitions})
  target_include_directories(${name} SYSTEM INTERFACE ${ZSTD_SOURCE_DIR}/lib)
endfunction()

# add_zstd_library(NAME): the whole library at -O2, the Windows packer's
# compressor and the decompressor it verifies with. Single-threaded: the
# packer runs one frame per thread itself.
set(ZSTD_COMPRESS_SOURCES)
foreach(source fse_compress hist huf_compress zstd_compress zstd_compress_literals
               zstd_compress_sequences zstd_compress_superblock zstd_double_fast zstd_fast zstd_lazy
               zstd_ldm zstd_opt)
  list(APPEND ZSTD_COMPRESS_SOURCES ${ZSTD_SOURCE_DIR}/lib/compress/${source}.c)
endforeach()
function(add_zstd_library name)
  add_library(${name} STATIC ${ZSTD_DECOMPRESSOR_SOURCES} ${ZSTD_COMPRESS_SOURCES})
  target_compile_options(${name} PRIVATE -O2 ${ZSTD_FLAGS})
  target_compile_definitions(${name} PRIVATE ${ZSTD_DECOMPRESSOR_DEFINITIONS})
  target_include_directories(${name} SYSTEM PUBLIC ${ZSTD_SOURCE_DIR}/lib)
endfunction()
