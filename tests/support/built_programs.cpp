/*
 * Environment variables naming built files are turned into Windows paths, and the files into
 * bytes. Each image is read at its first request and kept, so its variable must be set before
 * then.
 */
#include "tests/support/built_programs.h"

#include <windows.h>

std::string WindowsPath(const std::string& hostPath) {
  if (hostPath.size() >= 2 && hostPath[1] == ':') return hostPath;
  std::string path = "Z:" + hostPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string BuiltProgramPath(const char* variable) {
  char path[MAX_PATH];
  DWORD length = GetEnvironmentVariableA(variable, path, sizeof(path));
  // A buffer that is too small yields the size needed, terminator included, instead of a copied
  // length.
  if (length == 0 || length >= sizeof(path)) return "";
  return WindowsPath(std::string(path, length));
}

const Bytes& BuiltLauncherImage() {
  static const Bytes image = ReadBytes(BuiltProgramPath("LAUNCHER_IMAGE"));
  return image;
}

const Bytes& ShippedLauncherImage() {
  static const Bytes image = ReadBytes(BuiltProgramPath("SHIPPED_LAUNCHER_IMAGE"));
  return image;
}

const Bytes& ProbeInstallerImage() {
  static const Bytes image = ReadBytes(BuiltProgramPath("PROBE_INSTALLER"));
  return image;
}
