// Programs run as real child processes, each held with everything it starts
// in a job of its own, with its own command line, environment and current
// directory.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

using EnvironmentOverrides = std::vector<std::pair<std::string, std::string>>;

// This process's environment block with `overrides` replacing (or adding)
// the variables they name: "NAME=value" strings, each terminated, then one
// more NUL.
std::string EnvironmentBlock(const EnvironmentOverrides& overrides);

// `name` in the folder of this test's own executable, where the build puts
// the programs a test starts.
std::string ProgramBesideThisOne(const std::string& name);

// A hung program should fail its test, not the whole suite's time.
constexpr DWORD kTreeWaitMilliseconds = 20000;

struct TreeRun {
  bool started = false;
  bool finished = false;  // the program and every process it started have exited
  DWORD exitCode = STILL_ACTIVE;
};

// A program and every process it starts, held together in a job. Waiting
// for the whole tree is what makes a missing installer record mean that no
// installer ran. Whatever still runs when the object goes is ended.
class ProcessTree {
 public:
  ProcessTree() = default;
  ~ProcessTree();
  ProcessTree(const ProcessTree&) = delete;
  ProcessTree& operator=(const ProcessTree&) = delete;

  // Starts `program` (the one `commandLine` names when empty) so that its
  // GetCommandLineA() is exactly `commandLine`, in `currentDirectory` (this
  // process's when empty), with this process's environment changed by
  // `overrides`; left suspended, before its first instruction, unless
  // `resume`. False when it did not start; a program that started but could
  // not join the job is ended.
  bool Start(const std::string& program, const std::string& commandLine,
             const std::string& currentDirectory, const EnvironmentOverrides& overrides,
             bool resume = true);

  // The same in UTF-16, for command lines, directories and variables that
  // the ANSI code page cannot carry; `program` is the one `commandLine` names.
  bool Start(const std::wstring& commandLine, const std::wstring& currentDirectory,
             const std::vector<std::pair<std::wstring, std::wstring>>& overrides);

  // Gives the program of the next Start `file`, which must be inheritable,
  // as its standard output and standard error.
  void SendOutputTo(HANDLE file) { output = file; }

  // Lets a program started suspended run.
  bool Resume();

  DWORD ProcessId() const { return processId; }
  // The program's process, to wait on with other objects; null when none
  // started. Owned by the tree.
  HANDLE Process() const { return process; }
  // The performance counter just before the process was created.
  LONGLONG StartCounter() const { return startCounter; }

  // False when the program still runs after `milliseconds`.
  bool WaitForExit(DWORD milliseconds);
  DWORD ExitCode() const;  // STILL_ACTIVE while it runs or when none started
  // Waits until nothing runs in the job any more, Wine's desktop process
  // aside. False on timeout or when the job cannot be asked.
  bool WaitForEmptyJob(DWORD milliseconds);
  // Creation and exit times as the system keeps them, in 100 ns units; 0
  // when unknown.
  ULONGLONG CreationTime() const;
  ULONGLONG ExitTime() const;

  // Waits, within `milliseconds` in all, until the program and everything
  // it started have exited.
  TreeRun Wait(DWORD milliseconds = kTreeWaitMilliseconds);

 private:
  int RunningOtherThanDesktop() const;  // -1 when the job cannot be asked
  // Puts the suspended process into a new job and resumes it.
  bool Adopt(const PROCESS_INFORMATION& info, bool resume);

  HANDLE job = nullptr;
  HANDLE process = nullptr;
  HANDLE thread = nullptr;  // until resumed
  DWORD processId = 0;
  LONGLONG startCounter = 0;
  HANDLE output = nullptr;  // the standard output handed on, when one is
};

// Start and Wait in one.
TreeRun RunProcessTree(const std::string& program, const std::string& commandLine,
                       const std::string& currentDirectory, const EnvironmentOverrides& overrides,
                       DWORD milliseconds = kTreeWaitMilliseconds);
