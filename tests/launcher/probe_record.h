// Reading what the probe installer (probe_installer.cpp) recorded.
#pragma once

#include <string>
#include <vector>

struct ProbeRecord {
  std::string commandLine;       // GetCommandLineA() as the probe saw it
  std::string currentDirectory;  // no closing backslash, as the system reports it
  std::string module;            // the probe's own full path
};

// Every complete record in the file at `path`, in the order written; none
// when the file does not exist. A trailing incomplete record is ignored.
std::vector<ProbeRecord> ReadProbeRecords(const std::string& path);
