// Running built launchers as real child processes: each in a job of its own
// (so whatever it starts can be waited for too), with its own environment
// and current directory.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

using EnvironmentOverrides = std::vector<std::pair<std::string, std::string>>;

// This process's environment block with `overrides` replacing (or adding)
// the variables they name.
std::string EnvironmentBlock(const EnvironmentOverrides& overrides);

// A host path from the build ("/work/..."), as Wine's Z: drive shows it.
// A path that already has a drive letter is returned as it is.
std::string WindowsPath(const std::string& hostPath);

// %HOSTILE_LAUNCHER%, the built launcher image, as a Windows path.
std::string LauncherImagePath();

// The probe installer built beside the running test executable.
std::string ProbeImagePath();

// One child process in a job of its own, created suspended. The job and
// everything still running in it are ended when the object goes.
class JobProcess {
 public:
  JobProcess(const std::string& commandLine, const std::string& environment,
             const std::string& currentDirectory);
  ~JobProcess();
  JobProcess(const JobProcess&) = delete;
  JobProcess& operator=(const JobProcess&) = delete;

  bool Created() const { return process != nullptr; }
  void Resume();
  // False when the process is still running after `milliseconds`.
  bool WaitForExit(DWORD milliseconds);
  DWORD ExitCode() const;
  // Waits until nothing runs in the job any more: the process and whatever
  // it started (an installer, a crash debugger), Wine's desktop process
  // aside. False on timeout.
  bool WaitForJobToEmpty(DWORD milliseconds);
  // Creation and exit times as the system keeps them, in 100 ns units.
  ULONGLONG CreationTime() const;
  ULONGLONG ExitTime() const;

 private:
  int RunningOtherThanDesktop() const;  // -1 when the job cannot be asked

  HANDLE job = nullptr;
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
};

// The lines that probes appended to `recordPath`; empty when none started.
std::vector<std::string> ReadProbeRecord(const std::string& recordPath);
