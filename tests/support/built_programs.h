// The built programs that tests pack, named by the environment: the
// launcher image by LAUNCHER_IMAGE and the stand-in installer by
// PROBE_INSTALLER, each as a Windows path or as a host path of the build.
#pragma once

#include <string>

#include "tests/support/test_files.h"

// A host path from the build ("/work/..."), as Wine's Z: drive shows it.
// A path that already has a drive letter is returned as it is.
std::string WindowsPath(const std::string& hostPath);

// The Windows path of the file the environment variable `variable` names;
// "" when it is unset or too long.
std::string BuiltProgramPath(const char* variable);

// The files named by LAUNCHER_IMAGE and PROBE_INSTALLER; empty when unset or
// unreadable.
const Bytes& BuiltLauncherImage();
// The launcher as it ships, named by SHIPPED_LAUNCHER_IMAGE where
// LAUNCHER_IMAGE names one built for the tests; empty when unset.
const Bytes& ShippedLauncherImage();
const Bytes& ProbeInstallerImage();
