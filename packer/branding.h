// What an installer author puts into the launcher's resources at pack time:
// icon, version resource and requested execution level; and what a
// launcher's resources show.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "packer/byte_order.h"
#include "packer/host_files.h"
#include "packer/icon_file.h"
#include "packer/manifest.h"
#include "packer/pe_image.h"
#include "packer/resources.h"

struct BrandingOptions {
  std::string icon;  // an .ico file; empty keeps the stub's icon
  // Version strings by key, in the order given (UTF-8); a later one of the
  // same key wins.
  std::vector<std::pair<std::string, std::string>> versionStrings;
  std::string fileVersion;  // dotted; empty keeps the stub's
  std::string productVersion;
  ExecutionLevel level = ExecutionLevel::NONE;  // NONE: the installer's, else requireAdministrator

  bool ChangesVersion() const { return !versionStrings.empty() || !fileVersion.empty() || !productVersion.empty(); }
};

// The level the launcher requests when the author names none: the one the
// installer's own manifest requests, and requireAdministrator where it
// requests none, which is how Windows treats an installer it detects.
ExecutionLevel DefaultLevel(ExecutionLevel installerLevel);

// Reads the resources of the executable in `file`, whose headers are `pe`,
// reading no more of it than the resource section. "" or the fault;
// `resources` unspecified then.
std::string ReadFileResources(const InputFile& file, const PeHeaders& pe, std::vector<Resource>& resources);

// The level that the manifest of the executable in `file` requests; NONE for
// a file that is no PE image, has no manifest, or whose resources cannot be
// read.
ExecutionLevel InstallerLevel(const InputFile& file, uint64_t size);

// Applies the options to `resources`, a stub's: the icon from `icon` (the
// file's bytes, already read as `images`), the version strings and numbers,
// and the manifest's level set to `level`. With version options,
// OriginalFilename and InternalName default to `outputName` and that name
// without its extension, the names the file is shipped under. Returns "" or
// the fault, naming the value that cannot be stored; `resources` is
// unspecified then.
std::string ApplyBranding(std::vector<Resource>& resources, const BrandingOptions& options,
                          const std::vector<IconImage>& images, ExecutionLevel level, const std::string& outputName);

// Lines that tell what the resources hold: the icon's images, the version
// numbers and strings, the requested execution level.
std::vector<std::string> DescribeBranding(const std::vector<Resource>& resources);
