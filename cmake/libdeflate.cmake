# libdeflate built from Debian's source package: its zlib-format
# decompressor only, which is the launcher's inflater.
#
# add_libdeflate_decompressor(NAME OPTIMISATION [DISPATCH [CPU_PROBE FILE]] [OBJECT])
#   NAME's objects are built at OPTIMISATION (-Os, -O2...). With DISPATCH,
#   libdeflate picks BMI2 and AVX2 code at run time where the processor has
#   it, as its CPU probe (libdeflate's own unless CPU_PROBE names another)
#   tells; without, only the portable code is built, with malloc and free
#   called directly (libdeflate_allocator.c). With OBJECT, NAME is an
#   object library, whose objects a link takes whole and ahead of any
#   archive defining the same functions.
#
# LIBDEFLATE_DECOMPRESSOR_SOURCES and LIBDEFLATE_NO_DISPATCH_HEADER let other
# compilers (the fuzz target's) build the same thing.
set(LIBDEFLATE_SOURCE_DIR "" CACHE PATH "Unpacked libdeflate source (scripts/fetch-source-packages.sh)")
if(NOT EXISTS "${LIBDEFLATE_SOURCE_DIR}/lib/deflate_decompress.c")
  message(FATAL_ERROR "LIBDEFLATE_SOURCE_DIR must name an unpacked libdeflate source tree "
                      "(run scripts/fetch-source-packages.sh DIR and pass -DLIBDEFLATE_SOURCE_DIR=DIR/libdeflate)")
endif()

set(LIBDEFLATE_DECOMPRESSOR_SOURCES
  ${LIBDEFLATE_SOURCE_DIR}/lib/adler32.c
  ${LIBDEFLATE_SOURCE_DIR}/lib/deflate_decompress.c
  ${LIBDEFLATE_SOURCE_DIR}/lib/utils.c
  ${LIBDEFLATE_SOURCE_DIR}/lib/zlib_decompress.c)
set(LIBDEFLATE_NO_DISPATCH_HEADER ${CMAKE_CURRENT_LIST_DIR}/libdeflate_no_dispatch.h)
set(LIBDEFLATE_ALLOCATOR_SOURCE ${CMAKE_CURRENT_LIST_DIR}/libdeflate_allocator.c)

function(add_libdeflate_decompressor name optimisation)
  cmake_parse_arguments(ARG "DISPATCH;OBJECT" "CPU_PROBE" "" ${ARGN})
  set(sources ${LIBDEFLATE_DECOMPRESSOR_SOURCES})
  if(NOT ARG_CPU_PROBE)
    set(ARG_CPU_PROBE ${LIBDEFLATE_SOURCE_DIR}/lib/x86/cpu_features.c)
  endif()
  # The same frame, stack and data rules as the launcher's own code
  # (LAUNCHER_FLAGS): no frame pointer, no stack realigned past Win32's four
  # bytes, arguments pushed with no frame large enough to need a probe
  # (LAUNCHER_STACK_FLAGS), its tables aligned as the ABI asks and no
  # further. Its warnings are silenced by group rather than with -w, which
  # would silence the refusal of such a frame too.
  set(flags "-ffile-prefix-map=${LIBDEFLATE_SOURCE_DIR}=libdeflate" ${optimisation}
      -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fomit-frame-pointer
      -mpreferred-stack-boundary=2 -malign-data=abi ${LAUNCHER_STACK_FLAGS} -Wno-all -Wno-extra)
  if(ARG_DISPATCH)
    list(APPEND sources ${ARG_CPU_PROBE})
  else()
    list(APPEND flags -include ${LIBDEFLATE_NO_DISPATCH_HEADER})
    list(REMOVE_ITEM sources ${LIBDEFLATE_SOURCE_DIR}/lib/utils.c)
    list(APPEND sources ${LIBDEFLATE_ALLOCATOR_SOURCE})
  endif()
  set(kind STATIC)
  if(ARG_OBJECT)
    set(kind OBJECT)
  endif()
  add_library(${name} ${kind} ${sources})
  target_compile_options(${name} PRIVATE ${flags})
  target_include_directories(${name} PRIVATE ${LIBDEFLATE_SOURCE_DIR})
  target_include_directories(${name} SYSTEM INTERFACE ${LIBDEFLATE_SOURCE_DIR})
endfunction()
