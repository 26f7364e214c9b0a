# expat built from Debian's source package for the Windows packer, which
# reads installers' manifests with it; the host packer links Debian's
# libexpat1-dev. A static library with namespaces (XML_NS) and the DTD code
# (XML_DTD), which carries the parser's guard against entity amplification;
# the packer refuses any document type declaration before it gets that far.
#
# EXPAT_SOURCES and EXPAT_CONFIG_DIR let other compilers (the fuzz
# target's) build the same thing.
#
# Target (with the build's own compiler, unless EXPAT_SOURCES_ONLY is set):
#   expat_static  the parser, its headers public
set(EXPAT_SOURCE_DIR "" CACHE PATH "Unpacked expat source package (scripts/fetch-source-packages.sh)")
set(EXPAT_LIB_DIR ${EXPAT_SOURCE_DIR}/expat/lib)
if(NOT EXISTS "${EXPAT_LIB_DIR}/xmlparse.c")
  message(FATAL_ERROR "EXPAT_SOURCE_DIR must name an unpacked expat source package "
                      "(run scripts/fetch-source-packages.sh DIR and pass -DEXPAT_SOURCE_DIR=DIR/expat)")
endif()

# The settings its own build would detect for a little-endian Windows or
# Linux target; entropy comes from rand_s on Windows and getrandom on Linux.
set(EXPAT_CONFIG_DIR ${CMAKE_BINARY_DIR}/expat-config)
file(WRITE ${EXPAT_CONFIG_DIR}/expat_config.h.in
  "#define BYTEORDER 1234\n#define XML_NS 1\n#define XML_DTD 1\n#define XML_CONTEXT_BYTES 1024\n"
  "#define HAVE_STDINT_H 1\n#define HAVE_STDLIB_H 1\n#define HAVE_STRING_H 1\n"
  "#ifndef _WIN32\n#define HAVE_GETRANDOM 1\n#endif\n")
configure_file(${EXPAT_CONFIG_DIR}/expat_config.h.in ${EXPAT_CONFIG_DIR}/expat_config.h COPYONLY)

set(EXPAT_SOURCES ${EXPAT_LIB_DIR}/xmlparse.c ${EXPAT_LIB_DIR}/xmlrole.c ${EXPAT_LIB_DIR}/xmltok.c)
if(EXPAT_SOURCES_ONLY)
  return()
endif()
add_library(expat_static STATIC ${EXPAT_SOURCES})
target_compile_definitions(expat_static PUBLIC XML_STATIC)
target_compile_options(expat_static PRIVATE "-ffile-prefix-map=${EXPAT_SOURCE_DIR}=expat" -O2 -w)
target_include_directories(expat_static PRIVATE ${EXPAT_CONFIG_DIR})
target_include_directories(expat_static SYSTEM PUBLIC ${EXPAT_LIB_DIR})
