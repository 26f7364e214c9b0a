#include "tests/hostile/launcher_process.h"

#include <stdlib.h>

#include <sstream>

#include "tests/support/test_files.h"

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
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, length);
  return path.substr(0, path.find_last_of('\\') + 1) + "hostile_probe.exe";
}

std::vector<std::string> ReadProbeRecord(const std::string& recordPath) {
  std::vector<std::string> lines;
  std::istringstream text(ReadText(recordPath));
  std::string line;
  while (std::getline(text, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}
