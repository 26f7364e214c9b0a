// Reading what the stand-in installer (stand_in_installer.cpp) recorded.
#pragma once

#include <string>
#include <vector>

struct StandInRecord {
  unsigned long long started = 0;  // the performance counter at its first instruction
  std::string commandLine;         // GetCommandLineA() as the stand-in saw it
  std::string currentDirectory;    // no closing backslash, as the system reports it
  std::string module;              // the stand-in's own full path
  std::wstring wideCommandLine;    // GetCommandLineW(), unit for unit
};

// Every complete record in the file at `path`, in the order written; none
// when the file does not exist. A trailing incomplete record is ignored.
std::vector<StandInRecord> ReadStandInRecords(const std::string& path);
