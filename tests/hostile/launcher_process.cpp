/*
 * Turns environment variables that hold host paths into Windows paths, so /work/a.exe becomes
 * Z:\work\a.exe; when a variable is not set, its function returns an empty string.
 */
#include "tests/hostile/launcher_process.h"

#include <stdlib.h>

std::string WindowsPath(const std::string& hostPath) {
  if (hostPath.size() >= 2 && hostPath[1] == ':') return hostPath;
  std::string path = "Z:" + hostPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string LauncherImagePath() {
  const char* path = getenv("HOSTILE_LAUNCHER");
  return path != nullptr ? WindowsPath(path) : std::string();
}

std::string ProbeImagePath() {
  const char* path = getenv("PROBE_INSTALLER");
  return path != nullptr ? WindowsPath(path) : std::string();
}
