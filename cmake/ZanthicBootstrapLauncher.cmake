# zanthic_bootstrap_add_launcher(<name> OUTPUT <file>
#     [FILES <file>...] [TARGETS <target>...]
#     [STUB <file>] [CODEC zlib|zstd] [LEVEL <n>] [CODE_PAGE <n>] [BEST] [JOBS <n>]
#     [ICON <file>] [COMPANY <text>] [PRODUCT <text>] [DESCRIPTION <text>]
#     [COPYRIGHT <text>] [VERSION_STRINGS <key>=<value>...]
#     [FILE_VERSION <dotted>] [PRODUCT_VERSION <dotted>]
#     [EXECUTION_LEVEL asInvoker|highestAvailable|requireAdministrator]
#     [PACK_OPTIONS <option>...] [EXCLUDE_FROM_ALL])
#
# Adds the target <name>, which packs the FILES and then the files the
# TARGETS build, in the order given, into the launcher OUTPUT with
# bootstrap-pack. The launcher starts the last entry whose name ends in
# ".exe", so name the installer last. Relative FILES and STUB are taken from
# the current source directory, a relative OUTPUT from the current binary
# directory. The launcher is packed again whenever an entry, the ICON, the
# stub or the packer changes, and only then; without STUB, the stub is the
# one installed for the CODEC. The other keywords pass on as the pack
# options of the same names (--stub, --codec, --level, --code-page, --icon, ...;
# VERSION_STRINGS as one --version-string each); PACK_OPTIONS are passed on
# as they are, for options that have no keyword here.
function(zanthic_bootstrap_add_launcher name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "BEST;EXCLUDE_FROM_ALL"
    "OUTPUT;STUB;CODEC;LEVEL;CODE_PAGE;JOBS;ICON;COMPANY;PRODUCT;DESCRIPTION;COPYRIGHT;FILE_VERSION;PRODUCT_VERSION;EXECUTION_LEVEL"
    "FILES;TARGETS;VERSION_STRINGS;PACK_OPTIONS")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zanthic_bootstrap_add_launcher(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_OUTPUT)
    message(FATAL_ERROR "zanthic_bootstrap_add_launcher(${name}): OUTPUT is required")
  endif()
  if(NOT ARG_FILES AND NOT ARG_TARGETS)
    message(FATAL_ERROR "zanthic_bootstrap_add_launcher(${name}): give the launcher's entries as FILES or TARGETS")
  endif()

  get_target_property(packer ZanthicBootstrap::bootstrap-pack IMPORTED_LOCATION)
  get_filename_component(output "${ARG_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(options "")
  set(depends "${packer}")
  if(ARG_STUB)
    get_filename_component(stub "${ARG_STUB}" ABSOLUTE)
    list(APPEND options --stub "${stub}")
  elseif(ARG_CODEC STREQUAL "zstd")
    get_target_property(stub ZanthicBootstrap::bootstrap-pack ZANTHIC_BOOTSTRAP_ZSTD_STUB)
  else()
    get_target_property(stub ZanthicBootstrap::bootstrap-pack ZANTHIC_BOOTSTRAP_STUB)
  endif()
  list(APPEND depends "${stub}")
  if(ARG_ICON)
    get_filename_component(icon "${ARG_ICON}" ABSOLUTE)
    list(APPEND options --icon "${icon}")
    list(APPEND depends "${icon}")
  endif()
  if(ARG_BEST)
    list(APPEND options --best)
  endif()
  foreach(keyword CODEC LEVEL CODE_PAGE JOBS COMPANY PRODUCT DESCRIPTION COPYRIGHT FILE_VERSION PRODUCT_VERSION
                  EXECUTION_LEVEL)
    if(DEFINED ARG_${keyword})
      string(TOLOWER "--${keyword}" option)
      string(REPLACE "_" "-" option "${option}")
      list(APPEND options "${option}" "${ARG_${keyword}}")
    endif()
  endforeach()
  foreach(pair IN LISTS ARG_VERSION_STRINGS)
    list(APPEND options --version-string "${pair}")
  endforeach()
  list(APPEND options ${ARG_PACK_OPTIONS})

  set(entries "")
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND entries "${file}")
    list(APPEND depends "${file}")
  endforeach()
  foreach(target IN LISTS ARG_TARGETS)
    # A target named in DEPENDS is built first, and its file is a dependency.
    list(APPEND entries "$<TARGET_FILE:${target}>")
    list(APPEND depends ${target})
  endforeach()

  get_filename_component(output_dir "${output}" DIRECTORY)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
    COMMAND ZanthicBootstrap::bootstrap-pack pack ${options} -o "${output}" -- ${entries}
    DEPENDS ${depends}
    COMMENT "Packing the launcher ${ARG_OUTPUT}"
    VERBATIM)
  set(all ALL)
  if(ARG_EXCLUDE_FROM_ALL)
    set(all "")
  endif()
  add_custom_target(${name} ${all} DEPENDS "${output}")
endfunction()
