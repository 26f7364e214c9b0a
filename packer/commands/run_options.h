// How the launcher runs its installer, as the author chooses at pack time
// (payload/run_settings.h): kept in a resource of the launcher's own,
// rebuilt like the branding, and shown by list.
#pragma once

#include <string>
#include <vector>

#include "packer/host/fault.h"
#include "packer/pe/resources.h"

struct InstallerRunOptions {
  std::string mode;  // "start" or "wait"; empty keeps the stub's
  bool templateGiven = false;
  std::string commandTemplate;  // UTF-8; used when templateGiven

  bool Changes() const { return !mode.empty() || templateGiven; }
};

// "" when `mode` is a mode the launcher knows; otherwise the fault.
[[nodiscard]] Fault CheckRunMode(const std::string& mode);

// "" when the launcher can build its installer's command line from the
// template; otherwise the fault, naming the template.
[[nodiscard]] Fault CheckInstallerArguments(const std::string& commandTemplate);

// Sets the run settings in `resources` (a stub's) to the stub's own, or the
// defaults, changed by `options`; with no change asked for, leaves them as
// they are. "" or the fault; `resources` is unspecified then.
[[nodiscard]] Fault ApplyRunOptions(std::vector<Resource>& resources, const InstallerRunOptions& options);

// Lines that tell how the launcher in `resources` runs its installer and
// what command line it gives it.
std::vector<std::string> DescribeRunSettings(const std::vector<Resource>& resources);
