// Where the hostile tests find the built launcher and the probe, and what
// the probes recorded; tests/support/process_runner.h runs them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/process_runner.h"

// A host path from the build ("/work/..."), as Wine's Z: drive shows it.
// A path that already has a drive letter is returned as it is.
std::string WindowsPath(const std::string& hostPath);

// %HOSTILE_LAUNCHER%, the built launcher image, as a Windows path.
std::string LauncherImagePath();

// The probe installer built beside the running test executable.
std::string ProbeImagePath();

// The lines that probes appended to `recordPath`; empty when none started.
std::vector<std::string> ReadProbeRecord(const std::string& recordPath);
