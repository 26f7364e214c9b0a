// The extraction driver run in-process. For the length of one call of
// ExtractAndLaunch the test executable's imports are swapped: its own path
// (GetModuleFileNameW) names a launcher file the test wrote, process creation
// (CreateProcessW) and restart queueing (MoveFileExA) are recorded instead of
// done, the
// Windows directory (GetWindowsDirectoryW) is a fresh one of the run, so
// that the WinInit.Ini fallback never touches the prefix's, the
// comparison of its file with the running image (NtAreMappedFilesTheSame) and
// the elevated start (ShellExecuteExW) and the token's standing are
// answered by the test, waits on the started installer are counted, and
// file I/O, GetShortPathNameA, threads, events and the heap pass through to
// the system while every handle and block is counted and any one call can
// be made to fail. The launcher calls the fakes from its extraction threads
// at once; they keep their books under one lock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/run_result.h"
#include "payload/run_settings.h"
#include "tests/support/account_seam.h"
#include "tests/support/payload_builder.h"
#include "tests/support/test_files.h"
#include "tests/support/wide_text.h"

// Which function has one of its calls spoiled, and how. kShortPath counts
// the look-ups of short forms together: GetShortPathNameA's and, for a file
// in a directory looked up before, FindFirstFileA's. kCreateEvent is
// CreateEventW, which only the extraction's pool calls.
enum class Target {
  kNone,
  kCreateFile,
  kReadFile,
  kWriteFile,
  kMalloc,
  kShortPath,
  kMoveFileEx,
  kCreateThread,
  kCreateEvent,
};
enum class Fault { kNone, kFail, kShort };  // kShort: ReadFile and WriteFile move half

// How GetModuleFileNameW answers. Each answer leaves the real path in the
// buffer, as far as it fits, so only a driver that reads the result can tell
// them apart.
enum class ModuleFileAnswer { kWhole, kZero, kTruncated };

struct RunOptions {
  ModuleFileAnswer moduleAnswer = ModuleFileAnswer::kWhole;
  Target target = Target::kNone;
  Fault fault = Fault::kNone;
  int faultAt = 0;  // 1-based call of `target` to spoil
  DWORD createProcessError = 0;  // CreateProcessW fails with it; 0: succeeds
  LONG sameFileStatus = 0;       // NtAreMappedFilesTheSame's answer; 0: the same file
  DWORD shellExecuteError = 0;   // ShellExecuteExW fails with it; 0: succeeds
  RunMode mode = RUN_START;
  // The installer started, directly or elevated, is a real process that
  // exits at once with `realExitCode`, for a driver that waits for it.
  bool realProcess = false;
  DWORD realExitCode = 0;
  const char* commandTemplate = nullptr;  // ASCII; null: the default template
  TokenAnswer token = TokenAnswer::kUser;  // what the process's token tells
  DWORD processors = 0;  // what GetSystemInfo tells of them; 0: what the system says
  // Held back as a thread the system set aside would be, so that what the
  // other threads do meanwhile surely happens first: every write to the
  // file the run creates under the name `slowFile` waits
  // SLOW_WRITE_MILLISECONDS, every read at offset `slowReadAt` (0: none)
  // SLOW_READ_MILLISECONDS, so such a read ends before such a write.
  const char* slowFile = nullptr;
  uint32_t slowReadAt = 0;
  // malloc refuses a block that would take the bytes in the blocks given
  // out beyond this, as a 32-bit address space full of them would; 0: no
  // such limit.
  size_t heapBudget = 0;
};

constexpr DWORD SLOW_WRITE_MILLISECONDS = 300;
constexpr DWORD SLOW_READ_MILLISECONDS = 100;

// What one driver call did.
struct DriverRun {
  bool hooked = false;  // every import to swap was found
  bool result = false;  // LAUNCH_DONE
  LaunchResult launch = LAUNCH_EXTRACTION_FAILED;
  DWORD installerExitCode = 0;
  bool fired = false;  // the spoiled call was reached
  // Files, mappings, threads, events and the installer's process handles
  // still open; the scratch directory's hold aside.
  int handlesLeft = 0;
  int directoriesHeld = 0;  // opens that hold the scratch directory until exit
  int blocksLeft = 0;
  size_t peakHeapBytes = 0;  // the most bytes in blocks given out at once
  bool trackingOverflowed = false;
  std::vector<size_t> allocations;  // the sizes asked of malloc, in order
  std::vector<std::string> created;  // paths given to CreateFileA and CreateFileW (in ANSI)
  // The files the run created new, in the order their handles were closed:
  // the order in which their writing ended.
  std::vector<std::string> finished;
  int threadsStarted = 0;
  int threadsRunningAtClose = 0;  // thread handles closed while their thread still ran
  int transfersOnClosedHandles = 0;  // ReadFile and WriteFile calls on a handle the run did not hold open
  std::vector<std::string> queued;   // paths MoveFileExA accepted
  std::vector<std::string> winInitQueued;  // the deletion lines of the run's WinInit.Ini
  // Every path given to MoveFileExA, in order, that it accepted or that has
  // its WinInit.Ini line; then any line no refused call accounts for.
  std::vector<std::string> queuedEitherWay;
  // Every one with no new name and MOVEFILE_DELAY_UNTIL_REBOOT, every
  // WinInit.Ini line a deletion ("NUL=path").
  bool queuedOnlyDeletions = true;
  int processStarts = 0;
  // WaitForSingleObject and WaitForMultipleObjects calls given the started
  // installer's process handle. Without a real process that handle is
  // signalled, as that of an installer that has exited, so that no wait of
  // any kind hangs.
  int processWaits = 0;
  std::wstring wideCommandLine;  // of the last start, as passed
  std::string commandLine;       // the same in ANSI, for the cases written in it
  // No application name, no inherited handles, NORMAL_PRIORITY_CLASS, the
  // launcher's own environment and directory, and a 68-byte STARTUPINFOW.
  bool processArgumentsAsExpected = true;
  int sameFileCalls = 0;
  int shellExecutes = 0;  // ShellExecuteExW calls; what the last one was given:
  std::string shellVerb;
  std::string shellFile;
  std::wstring wideShellParameters;  // as passed
  std::string shellParameters;       // in ANSI
  std::string shellDirectory;
  std::wstring wideShellDirectory;
  unsigned long shellMask = 0;
  // The launcher's guard was there when it started the installer, and gone
  // when it started its elevated copy, for that copy to take.
  bool guardHeldAtStart = false;
  bool guardFreeAtShellExecute = false;
};

// Runs ExtractAndLaunch(arguments, settings of `options`) with the imports swapped, its own path
// naming `launcherFile`, and lets go of the guard it took.
DriverRun RunDriver(const std::string& launcherFile, const std::string& arguments,
                    const RunOptions& options = {});
DriverRun RunDriver(const std::wstring& launcherFile, const std::wstring& arguments,
                    const RunOptions& options = {});

// Whatever happened, the driver gave back every handle and block it took,
// every thread it started had ended before its handle was closed, and
// nothing was read or written through a handle no longer open.
void ExpectNothingLeft(const DriverRun& run);

// The scratch directory is made once per process, so every driver run of one
// test executable extracts into the same directory. Fixtures derived from
// this one call PrepareScratch from their SetUpTestSuite.
class DriverFixture : public ::testing::Test {
 protected:
  // Creates the directories `levels` one inside the other under a fresh
  // directory of this process, points TMP and TEMP at the innermost and
  // makes the scratch directory there.
  static void PrepareScratch(const std::vector<std::string>& levels);
  static void TearDownTestSuite();
  void SetUp() override;

  static const std::string& Scratch() { return scratch; }
  static std::string LauncherFile() { return *base / "launcher.exe"; }

  // Writes `file` as the launcher's own file, empties the scratch directory
  // and runs ExtractAndLaunch(arguments) with the imports swapped.
  static DriverRun Run(const Bytes& file, const std::string& arguments,
                       const RunOptions& options = {});
  static DriverRun Run(const Bytes& file, const std::wstring& arguments,
                       const RunOptions& options = {});

  // Runs `file` with call n of `target` spoiled by `fault`, for n = 1, 2 and
  // on, until a run no longer reaches that call or after `cap` runs, and
  // hands every run that reached it to `check(run, n)`, each having given
  // back all it took. Returns how many did; `ranOut` tells that the calls
  // ran out before the cap.
  template <class Check>
  static int WalkOneFault(const Bytes& file, Target target, Fault fault, int cap, bool& ranOut, Check check) {
    int faults = 0;
    ranOut = false;
    for (int n = 1; n <= cap && !ranOut; ++n) {
      SCOPED_TRACE("at call " + std::to_string(n));
      RunOptions options;
      options.target = target;
      options.fault = fault;
      options.faultAt = n;
      DriverRun run = Run(file, "x", options);
      ranOut = !run.fired;
      if (ranOut) continue;
      ++faults;
      ExpectNothingLeft(run);
      check(run, n);
    }
    return faults;
  }

  // The CreateFileA call that failed was the last look at the scratch
  // directory's place, before the installer's start: that fails the run with
  // every file written.
  static bool FailedAtTheLastLook(const DriverRun& run, Target target, int n) {
    return target == Target::kCreateFile && static_cast<size_t>(n) == run.created.size() &&
           run.created.back() + "\\" == scratch;
  }

 private:
  static ScopedTempDir* base;
  static std::string scratch;
};


// `queued` is `complete`, in its order, with `missing` of its paths left out.
::testing::AssertionResult QueuedAllBut(const std::vector<std::string>& complete,
                                        const std::vector<std::string>& queued, size_t missing);

// A small stand-in for the launcher image with `entries` appended; the
// driver reads nothing of the image but its first bytes.
Bytes DriverLauncher(const std::vector<TestEntry>& entries);
