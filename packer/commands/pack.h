// Builds a launcher: a stub image with the given files appended as its
// payload archive.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "packer/archive/code_page.h"
#include "packer/archive/compress.h"
#include "packer/commands/console.h"
#include "packer/commands/run_options.h"
#include "packer/pe/branding.h"
#include "payload/entry_codec.h"

struct PackOptions {
  std::string stub;                  // the built launcher, with no payload
  std::string output;
  std::vector<std::string> files;    // entries in this order, named by their base names
  unsigned codePage = DEFAULT_CODE_PAGE;
  EntryCodec codec = ENTRY_CODEC_ZLIB;
  Strength strength = Strength::LEVEL_9;  // zlib's
  int zstdLevel = 0;                      // zstd's: 0 for ZSTD_LEVEL_DEFAULT, or from --level
  bool replacePayload = false;       // accept a stub that carries a payload, and drop it
  bool allowNonExecutable = false;   // pack an installer that is no program the launcher can start
  bool allowLowerLevel = false;      // let the launcher request less than the installer's manifest
  unsigned jobs = 0;                 // compressing threads; 0 for one per core
  BrandingOptions branding;
  InstallerRunOptions run;
  uint64_t progressThreshold = 16u << 20;  // input bytes from which a terminal shows progress
  // The numbers in the temporary output's name, which others must not guess;
  // the system's random source when empty. A caller that gives its own knows
  // the names before they are tried.
  std::function<uint32_t()> nameNumbers;
};

// Writes the launcher to `options.output` and tells which entry it will
// start. Returns EXIT_OK, or EXIT_REFUSED after reporting every refused name
// or the first other fault; no output file is left behind then, and an
// output that is one of the inputs, the icon or the stub is refused before
// anything is written.
[[nodiscard]] int Pack(const PackOptions& options, Console& console);
