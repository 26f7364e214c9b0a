// Where the hostile tests find the built launcher and the stand-in
// installer; tests/support/process_runner.h runs them and
// tests/support/stand_in_record.h reads what the stand-ins recorded.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/process_runner.h"
#include "tests/support/stand_in_record.h"

// A host path from the build ("/work/..."), as Wine's Z: drive shows it.
// A path that already has a drive letter is returned as it is.
std::string WindowsPath(const std::string& hostPath);

// %HOSTILE_LAUNCHER%, the built launcher image, as a Windows path.
std::string LauncherImagePath();

// %PROBE_INSTALLER%, the stand-in installer, as a Windows path.
std::string ProbeImagePath();
