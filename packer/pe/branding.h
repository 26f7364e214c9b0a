// What an installer author puts into the launcher's resources at pack time:
// icon, version resource and requested execution level, each given by the
// author, taken from the installer, or kept from the stub; and what a
// launcher's resources show, with where each part came from.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "packer/host/byte_buffer.h"
#include "packer/host/fault.h"
#include "packer/host/host_files.h"
#include "packer/pe/icon_file.h"
#include "packer/pe/manifest.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/resources.h"
#include "packer/pe/version_info.h"

struct BrandingOptions {
  std::string icon;  // an .ico file; empty: the installer's icon, else the stub's
  // Version strings by key, in the order given (UTF-8); a later one of the
  // same key wins.
  std::vector<std::pair<std::string, std::string>> versionStrings;
  std::string fileVersion;  // dotted; empty: the installer's
  std::string productVersion;
  ExecutionLevel level = ExecutionLevel::NONE;  // NONE: the installer's, else requireAdministrator

  bool ChangesVersion() const { return !versionStrings.empty() || !fileVersion.empty() || !productVersion.empty(); }
  bool Any() const { return !icon.empty() || ChangesVersion() || level != ExecutionLevel::NONE; }
};

// Where a part of the launcher's branding came from.
enum class Origin { STUB, GIVEN, INSTALLER, OUTPUT_NAME, DEFAULT };

// What the installer's own resources offer the launcher.
struct InstallerBranding {
  std::vector<IconImage> icon;  // its first icon group's images; empty for none
  bool hasVersion = false;
  VersionInfo version;
  ManifestLevel level;  // NONE where it has no manifest
};

// Reads what `resources` (an installer's) offer. A version resource or an
// icon group that cannot be read counts as none; `note` then says why
// ("" otherwise).
InstallerBranding ReadInstallerBranding(const std::vector<Resource>& resources, std::string& note);

// The level the launcher requests when the author names none: the one the
// installer's own manifest requests, and requireAdministrator where it
// requests none, which is how Windows treats an installer it detects.
ExecutionLevel DefaultLevel(ExecutionLevel installerLevel);

// Reads the resources of the executable in `file`, whose headers are `pe`,
// reading no more of it than the resource section. "" or the fault;
// `resources` unspecified then.
[[nodiscard]] Fault ReadFileResources(const InputFile& file, const PeHeaders& pe,
                                      std::vector<Resource>& resources);

// Applies the branding to `resources`, a stub's. The icon: the author's
// `images`, else the installer's, else the stub's. The version resource:
// the stub's when the author gives no option and the installer has none;
// otherwise made afresh from the installer's numbers and strings, the
// author's over them, and OriginalFilename and InternalName set to
// `outputName` and that name without its extension (the names the file is
// shipped under), so that no key of the stub's is carried by accident. The
// manifest's level set to `level`, whose origin is `levelOrigin`. Where any
// part does not come from the stub, a record of the origins goes in too,
// for `list`. Returns "" or the fault, naming the value that cannot be
// stored; `resources` is unspecified then.
[[nodiscard]] Fault ApplyBranding(std::vector<Resource>& resources, const BrandingOptions& options,
                                  const std::vector<IconImage>& images, const InstallerBranding& installer,
                                  ExecutionLevel level, Origin levelOrigin, const std::string& outputName);

// Lines that tell what the resources hold and where each part came from:
// the icon's images, the version numbers and strings, the requested
// execution level. Every text taken from the resources is escaped.
std::vector<std::string> DescribeBranding(const std::vector<Resource>& resources);
