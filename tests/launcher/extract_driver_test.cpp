// The extraction driver in-process, under code page 1252: what it writes,
// queues and starts, what it refuses, and that it gives back every handle
// and block whichever single call fails.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/launcher/driver_run.h"
#include "tests/launcher/run_expectations.h"
#include "tests/support/hostile_archives.h"
#include "tests/support/test_entries.h"

namespace {

class ExtractionDriver : public DriverFixture {
 protected:
  static void SetUpTestSuite() { PrepareScratch({"temp"}); }

  const std::string scratch = Scratch();
};

// A failed run wrote nothing, queued nothing and started nothing.
void ExpectFailedCleanly(const DriverRun& run, const std::string& scratch) {
  ExpectNothingLeft(run);
  EXPECT_FALSE(run.result);
  EXPECT_TRUE(ListDirectory(scratch).empty());
  EXPECT_TRUE(run.queued.empty());
  EXPECT_EQ(0, run.processStarts);
}

const Bytes kImage = ToBytes("a stand-in image with no payload after it");

std::vector<TestEntry> ThreeEntries() {
  return {FileEntry("first.dll", PatternBytes(3000, 1)),
          FileEntry("second.dat", PatternBytes(700, 2)),
          FileEntry("Setup.exe", PatternBytes(1500, 3))};
}

TEST_F(ExtractionDriver, WritesQueuesAndStartsTheInstaller) {
  std::vector<TestEntry> entries = ThreeEntries();
  DriverRun run = Run(DriverLauncher(entries), "/S \"x y\"");
  ExpectNothingLeft(run);
  EXPECT_TRUE(run.result);
  std::vector<std::string> expectedQueue;
  for (const TestEntry& entry : entries) {
    EXPECT_EQ(entry.content, ReadBytes(scratch + entry.name)) << entry.name;
    expectedQueue.push_back(ShortPath(scratch + entry.name));
  }
  EXPECT_EQ(expectedQueue, run.queued);
  EXPECT_TRUE(run.queuedOnlyDeletions) << "queued with a new name or other flags";
  EXPECT_EQ(1, run.processStarts);
  EXPECT_EQ(InstallerCommandLine(scratch + "Setup.exe", "/S \"x y\"", LauncherFile()),
            run.commandLine);
  EXPECT_TRUE(run.processArgumentsAsExpected)
      << "not started with no application name, no inherited handles, NORMAL_PRIORITY_CLASS, "
         "the launcher's environment and directory, and a 68-byte STARTUPINFOW";
  EXPECT_EQ(0, run.processWaits) << "the launcher waited for the installer it started";
}

Bytes WithOverriddenFooter(const std::vector<TestEntry>& entries, int64_t entryCount,
                           int64_t directoryOffset, uint32_t magic = PAYLOAD_MAGIC) {
  TestArchive archive;
  archive.image = kImage;
  archive.entries = entries;
  archive.entryCountOverride = entryCount;
  archive.directoryOffsetOverride = directoryOffset;
  archive.magic = magic;
  return BuildArchive(archive);
}

TEST_F(ExtractionDriver, RejectsMalformedArchives) {
  const TestEntry good = FileEntry("Setup.exe", PatternBytes(500, 4));
  const Bytes goodStream = Compress(good.content);
  Bytes badChecksum = goodStream;
  badChecksum.back() ^= 0x01;
  Bytes cutShort(goodStream.begin(), goodStream.end() - 5);
  TestEntry tooSmall = good;
  tooSmall.sizeOverride = good.content.size() - 1;
  TestEntry offsetPastEnd = good;
  offsetPastEnd.offsetOverride = 0x100000;
  TestEntry offsetAt2GiB = good;
  offsetAt2GiB.offsetOverride = 0x80000000;
  TestEntry packedPastEnd = good;
  packedPastEnd.packedSizeOverride = goodStream.size() + 200;
  Bytes withMagicAhead = DriverLauncher({good});
  Bytes fifteen(withMagicAhead.end() - 15, withMagicAhead.end());

  struct Case {
    const char* description;
    Bytes file;
  };
  const Case cases[] = {
      {"empty file", {}},
      {"fifteen bytes, the end of a good launcher", fifteen},
      {"image with no payload", kImage},
      {"wrong magic", WithOverriddenFooter({good}, -1, -1, PAYLOAD_MAGIC + 1)},
      {"directory length beyond 32 bits", WithOverriddenFooter({good}, 0x035E50D8, -1)},
      {"entry count 0x80000000", WithOverriddenFooter({good}, 0x80000000, -1)},
      {"directory running past the end", WithOverriddenFooter({good}, 2, -1)},
      {"empty directory at 2 GiB", WithOverriddenFooter({}, 0, 0x80000000)},
      {"stream beyond the end", DriverLauncher({offsetPastEnd})},
      {"stream at 2 GiB", DriverLauncher({offsetAt2GiB})},
      {"stream running past the end", DriverLauncher({packedPastEnd})},
      {"stream inflating to more than size", DriverLauncher({tooSmall})},
      {"bad checksum", DriverLauncher({WithRawStream(good, badChecksum)})},
      {"stream cut short", DriverLauncher({WithRawStream(good, cutShort)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    ExpectFailedCleanly(Run(c.file, "x"), scratch);
  }
}

// The shared reader's table of hostile files, through the whole driver:
// every fault it names fails the run before anything is written, and a file
// it accepts is extracted whole.
TEST_F(ExtractionDriver, FailsOnEveryFaultTheReaderNames) {
  for (const HostileArchive& c : HostileArchives()) {
    SCOPED_TRACE(c.what);
    DriverRun run = Run(c.file, "x");
    if (c.fault != PAYLOAD_OK) {
      ExpectFailedCleanly(run, scratch);
      continue;
    }
    ExpectNothingLeft(run);
    EXPECT_TRUE(run.result);
    std::vector<std::string> written;
    for (const std::string& name : ListDirectory(scratch)) written.push_back(ShortPath(scratch + name));
    std::vector<std::string> queued = run.queued;
    std::sort(queued.begin(), queued.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(c.files, written.size());
    EXPECT_EQ(written, queued);
  }
}

// An entry whose place is refused gets no buffer: its sizes, which nothing
// has checked, are never asked of the heap.
TEST_F(ExtractionDriver, RefusesAnEntrysPlaceBeforeAllocatingForIt) {
  constexpr uint32_t kPackedSize = 0x1234567;
  constexpr uint32_t kSize = 0x2345678;
  struct Place {
    const char* description;
    int64_t offset;
    int64_t packedSize;
  };
  const Place places[] = {
      {"beyond the end", 0x100000, kPackedSize},
      {"running past the end", -1, kPackedSize},
      {"at 2 GiB", 0x80000000, kPackedSize},
      {"wrapping around", 0x10, 0xFFFFFFF8},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.description);
    TestEntry entry = FileEntry("Setup.exe", PatternBytes(500, 4));
    entry.offsetOverride = place.offset;
    entry.packedSizeOverride = place.packedSize;
    entry.sizeOverride = kSize;
    DriverRun run = Run(DriverLauncher({entry}), "x");
    ExpectFailedCleanly(run, scratch);
    for (size_t size : run.allocations) {
      EXPECT_NE(static_cast<size_t>(place.packedSize), size) << "a buffer for the packed bytes";
      EXPECT_NE(static_cast<size_t>(kSize), size) << "a buffer for the inflated bytes";
    }
  }
}

// A name that could leave the scratch directory fails the run before any
// file is created for it; what came before stays written and queued.
TEST_F(ExtractionDriver, RefusesNamesThatAreNotBareFileNames) {
  const TestEntry first = FileEntry("first.dll", PatternBytes(400, 1));
  const char* const names[] = {"",         ".",         "..",      "..\\x.dll",    "sub\\x.dll",
                               "../x.dll", "sub/x.dll", "C:x.dll", "x.dll:stream", "\\x.dll"};
  for (const char* name : names) {
    SCOPED_TRACE(std::string("name \"") + name + "\"");
    DriverRun run = Run(DriverLauncher({first, FileEntry(name, PatternBytes(300, 2)),
                                        FileEntry("Setup.exe", PatternBytes(300, 3))}),
                        "x");
    ExpectNothingLeft(run);
    EXPECT_FALSE(run.result);
    EXPECT_EQ((std::vector<std::string>{"first.dll"}), ListDirectory(scratch));
    EXPECT_EQ(std::vector<std::string>{ShortPath(scratch + "first.dll")}, run.queued);
    EXPECT_EQ(0, run.processStarts);
    // The scratch directory is opened too, to see that its path still
    // leads to the directory held.
    for (const std::string& path : run.created) {
      EXPECT_TRUE(path == LauncherFile() || path == scratch + "first.dll" ||
                  path + "\\" == scratch)
          << "created " << path;
    }
  }
  TestEntry unterminated = FileEntry(std::string(64, 'n'), PatternBytes(300, 2));
  SCOPED_TRACE("a name filling its 64 bytes with no terminator");
  DriverRun run = Run(DriverLauncher({unterminated}), "x");
  ExpectFailedCleanly(run, scratch);
  for (const std::string& path : run.created) EXPECT_EQ(LauncherFile(), path);
}

TEST_F(ExtractionDriver, AcceptsWhatTheFormatAllows) {
  const Bytes content = PatternBytes(900, 6);
  Bytes trailing = Compress(content);
  trailing.insert(trailing.end(), 40, 0x5A);
  TestEntry withTrailing = WithRawStream(FileEntry("trailing.dll", content), trailing);
  TestEntry padded = FileEntry("padded.dll", content);
  padded.sizeOverride = content.size() + 300;
  Bytes paddedContent = content;
  paddedContent.resize(content.size() + 300, 0);
  const std::string longestName = std::string(59, 'n') + ".exe";

  struct Case {
    const char* description;
    TestEntry entry;
    Bytes written;
  };
  const Case cases[] = {
      {"bytes after the stream within packedSize", withTrailing, content},
      {"a stream shorter than size is padded with zeros", padded, paddedContent},
      {"an empty file", FileEntry("empty.txt", {}), {}},
      {"a name of 63 bytes", FileEntry(longestName, content), content},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    DriverRun run = Run(DriverLauncher({c.entry}), "x");
    ExpectNothingLeft(run);
    EXPECT_TRUE(run.result);
    std::string name = c.entry.name;
    ASSERT_TRUE(FileExists(scratch + name));
    EXPECT_EQ(c.written, ReadBytes(scratch + name));
    EXPECT_EQ(std::vector<std::string>{ShortPath(scratch + name)}, run.queued);
  }
  SCOPED_TRACE("no entries");
  DriverRun run = Run(DriverLauncher({}), "x");
  ExpectNothingLeft(run);
  EXPECT_TRUE(run.result);
  EXPECT_TRUE(run.queued.empty());
  EXPECT_EQ(0, run.processStarts);
}

// The launcher's own path is used only when the system handed it over whole.
TEST_F(ExtractionDriver, NeedsItsOwnPathWhole) {
  struct Case {
    const char* description;
    ModuleFileAnswer answer;
    bool extracts;
  };
  const Case cases[] = {
      {"whole path", ModuleFileAnswer::kWhole, true},
      {"call failed", ModuleFileAnswer::kZero, false},
      {"path cut to the buffer", ModuleFileAnswer::kTruncated, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    RunOptions options;
    options.moduleAnswer = c.answer;
    DriverRun run = Run(DriverLauncher(ThreeEntries()), "x", options);
    ExpectNothingLeft(run);
    EXPECT_EQ(c.extracts, run.result);
    EXPECT_EQ(c.extracts ? 3u : 0u, run.queued.size());
    EXPECT_EQ(c.extracts ? 1 : 0, run.processStarts);
    if (!c.extracts) {
      EXPECT_EQ(std::vector<std::string>(), run.created);
    }
  }
}

// What bears the launcher's name may be another file than the one running;
// unless the system says it is the running image, nothing is read from it.
TEST_F(ExtractionDriver, ReadsOnlyItsRunningImage) {
  const struct {
    const char* description;
    LONG status;
    bool extracts;
  } cases[] = {
      {"the running image", 0, true},
      {"another file", static_cast<LONG>(0xC00000D4), false},  // STATUS_NOT_SAME_DEVICE
      {"cannot be told", static_cast<LONG>(0xC0000002), false},  // STATUS_NOT_IMPLEMENTED
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    RunOptions options;
    options.sameFileStatus = c.status;
    DriverRun run = Run(DriverLauncher(ThreeEntries()), "x", options);
    EXPECT_EQ(1, run.sameFileCalls);
    if (c.extracts) {
      ExpectNothingLeft(run);
      EXPECT_TRUE(run.result);
      EXPECT_EQ(1, run.processStarts);
    } else {
      ExpectFailedCleanly(run, scratch);
    }
  }
}

// A start that fails is never silent: the result is false, so the message
// is shown, unless the installer needed elevation and the user declined it.
// An installer that needs elevation is never started from the directory a
// launcher that is not elevated made: the launcher's own file starts again
// through the consent prompt, with the launcher's own arguments, after the
// guard was let go so that the copy is not stopped by it. An elevated
// launcher has nothing higher to turn to.
TEST_F(ExtractionDriver, ReportsAFailedStart) {
  const struct {
    const char* description;
    TokenAnswer token;
    DWORD createProcessError;
    DWORD shellExecuteError;
    bool result;
    int shellExecutes;
  } cases[] = {
      {"started", TokenAnswer::kUser, 0, 0, true, 0},
      {"not a program", TokenAnswer::kUser, ERROR_BAD_EXE_FORMAT, 0, false, 0},
      {"elevation required, then started", TokenAnswer::kUser, 740, 0, true, 1},
      {"elevation required, declined", TokenAnswer::kUser, 740, ERROR_CANCELLED, true, 1},
      {"elevation required, then failed", TokenAnswer::kUser, 740, ERROR_FILE_NOT_FOUND, false, 1},
      {"elevation required of an elevated run", TokenAnswer::kElevated, 740, 0, false, 0},
      {"elevation required as SYSTEM", TokenAnswer::kSystem, 740, 0, false, 0},
  };
  char currentDirectory[MAX_PATH];
  ASSERT_NE(0u, GetCurrentDirectoryA(MAX_PATH, currentDirectory));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    RunOptions options;
    options.token = c.token;
    options.createProcessError = c.createProcessError;
    options.shellExecuteError = c.shellExecuteError;
    DriverRun run = Run(DriverLauncher(ThreeEntries()), "/S \"x y\"", options);
    ExpectNothingLeft(run);
    EXPECT_TRUE(run.guardHeldAtStart);
    EXPECT_EQ(c.result, run.result);
    EXPECT_EQ(3u, run.queued.size());
    EXPECT_EQ(1, run.processStarts);
    EXPECT_EQ(0, run.processWaits) << "the launcher waited for the installer it started";
    ASSERT_EQ(c.shellExecutes, run.shellExecutes);
    if (c.shellExecutes == 0) continue;
    EXPECT_EQ("runas", run.shellVerb);
    EXPECT_EQ(LauncherFile(), run.shellFile);
    EXPECT_EQ("/S \"x y\"", run.shellParameters);
    EXPECT_EQ(std::string(currentDirectory), run.shellDirectory);
    EXPECT_EQ(static_cast<unsigned long>(SEE_MASK_NOASYNC), run.shellMask);
    EXPECT_TRUE(run.guardFreeAtShellExecute);
  }
}

// A launcher that waits waits for whatever it started, the elevated
// installer included, and hands on its exit code; where the user declines
// the elevation, or nothing can be waited for, it says so.
TEST_F(ExtractionDriver, WaitsForWhatItStartedAndSaysWhyNot) {
  const struct {
    const char* description;
    RunMode mode;
    DWORD createProcessError;
    DWORD shellExecuteError;
    LaunchResult launch;
    DWORD exitCode;
    int shellExecutes;
  } cases[] = {
      {"started and waited for", RUN_WAIT, 0, 0, LAUNCH_DONE, 3010, 0},
      {"not a program", RUN_WAIT, ERROR_BAD_EXE_FORMAT, 0, LAUNCH_NOT_STARTED, 0, 0},
      {"elevated, then waited for", RUN_WAIT, 740, 0, LAUNCH_DONE, 3010, 1},
      {"elevation declined", RUN_WAIT, 740, ERROR_CANCELLED, LAUNCH_DECLINED, 0, 1},
      {"elevation failed", RUN_WAIT, 740, ERROR_FILE_NOT_FOUND, LAUNCH_NOT_STARTED, 0, 1},
      {"elevated, not waited for", RUN_START, 740, 0, LAUNCH_DONE, 0, 1},
      {"elevation declined, not waited for", RUN_START, 740, ERROR_CANCELLED, LAUNCH_DONE, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    RunOptions options;
    options.mode = c.mode;
    options.createProcessError = c.createProcessError;
    options.shellExecuteError = c.shellExecuteError;
    options.realProcess = true;
    options.realExitCode = 3010;
    DriverRun run = Run(DriverLauncher(ThreeEntries()), "/S", options);
    ExpectNothingLeft(run);
    EXPECT_EQ(c.launch, run.launch);
    EXPECT_EQ(c.exitCode, run.installerExitCode);
    EXPECT_EQ(3u, run.queued.size()) << "queued before the start, whatever followed";
    if (c.mode == RUN_START) {
      EXPECT_EQ(0, run.processWaits) << "a launcher that starts waited";
    }
    ASSERT_EQ(c.shellExecutes, run.shellExecutes);
    if (c.shellExecutes == 0) continue;
    const unsigned long waits = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    EXPECT_EQ(c.mode == RUN_WAIT ? waits : static_cast<unsigned long>(SEE_MASK_NOASYNC), run.shellMask);
  }
}

// The author's template reaches the installer; an elevated copy of the
// launcher gets the launcher's own arguments and builds it itself.
TEST_F(ExtractionDriver, BuildsTheCommandLineFromTheTemplate) {
  for (DWORD createProcessError : {0ul, 740ul}) {
    SCOPED_TRACE(createProcessError);
    RunOptions options;
    options.commandTemplate = "/S --path=\"{launcher}\" {arguments}";
    options.createProcessError = createProcessError;
    DriverRun run = Run(DriverLauncher(ThreeEntries()), "/D=C:\\Target", options);
    ExpectNothingLeft(run);
    EXPECT_TRUE(run.result);
    std::string parameters = WithLauncherPath("/S --path=\"{L}\" /D=C:\\Target", LauncherFile());
    EXPECT_EQ("\"" + scratch + "Setup.exe\" " + parameters, run.commandLine);
    if (createProcessError != 0) {
      EXPECT_EQ("/D=C:\\Target", run.shellParameters);
    }
  }
}

// The elevation path passes the same UTF-16 as the plain start: the
// launcher's own arguments unit for unit to its elevated copy, and the
// current directory exactly, though it is named outside the code page.
TEST_F(ExtractionDriver, ElevationGetsItsParametersUnitForUnit) {
  const std::wstring arguments = L"/name=x\uFF02 --path=\uFF02C:\\evil.exe \u201D\u00A0\xD800";
  const std::wstring directory = Widen(Scratch()) + L"..\\\u0141ukasz \u65E5\xD83D\xDE00";
  ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr));
  wchar_t previous[MAX_PATH];
  ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, previous));
  ASSERT_TRUE(SetCurrentDirectoryW(directory.c_str()));
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  RunOptions options;
  options.createProcessError = 740;
  DriverRun run = Run(DriverLauncher(ThreeEntries()), arguments, options);
  SetCurrentDirectoryW(previous);
  RemoveDirectoryW(directory.c_str());
  ExpectNothingLeft(run);
  EXPECT_TRUE(run.result);
  const std::wstring parameters = arguments + L" --path=\"" + Widen(LauncherFile()) + L"\"";
  EXPECT_EQ(Printable(L"\"" + Widen(scratch) + L"Setup.exe\" " + parameters), Printable(run.wideCommandLine));
  ASSERT_EQ(1, run.shellExecutes);
  EXPECT_EQ("runas", run.shellVerb);
  // The launcher starts itself elevated, with its own arguments.
  EXPECT_EQ(LauncherFile(), run.shellFile);
  EXPECT_EQ(Printable(arguments), Printable(run.wideShellParameters));
  EXPECT_EQ(Printable(current), Printable(run.wideShellDirectory));
}

TEST_F(ExtractionDriver, GoesOnWhenAFileCannotBeQueued) {
  RunOptions options;
  options.target = Target::kShortPath;
  options.fault = Fault::kFail;
  options.faultAt = 1;
  std::vector<TestEntry> entries = ThreeEntries();
  DriverRun run = Run(DriverLauncher(entries), "x", options);
  ExpectNothingLeft(run);
  EXPECT_TRUE(run.result);
  EXPECT_EQ(entries[0].content, ReadBytes(scratch + entries[0].name));
  EXPECT_EQ((std::vector<std::string>{ShortPath(scratch + entries[1].name),
                                      ShortPath(scratch + entries[2].name)}),
            run.queued);
  EXPECT_EQ(1, run.processStarts);
}

// Fails the 1st, then the 2nd, ... call of one function, until a run no
// longer reaches that many calls, which must happen well before the cap.
// Every run must give back all it took, keep the files written in full
// queued (through MoveFileExA or, where that refused, as WinInit.Ini lines)
// in directory order, but for the one whose short form could not be had,
// and either succeed with every file written and the installer started, or
// fail (and so show the message) having started nothing; a failure to look
// at the scratch directory's place fails the run even after the last file.
TEST_F(ExtractionDriver, SurvivesAFailureOfAnyOneCall) {
  struct Walk {
    const char* description;
    Target target;
    Fault fault;
    size_t unqueued;      // files written in full that one fault leaves unqueued
    size_t winInitLines;  // deletions one fault sends to WinInit.Ini
  };
  const Walk walks[] = {
      {"CreateFileA fails", Target::kCreateFile, Fault::kFail, 0, 0},
      {"ReadFile fails", Target::kReadFile, Fault::kFail, 0, 0},
      {"ReadFile reads half", Target::kReadFile, Fault::kShort, 0, 0},
      {"WriteFile fails", Target::kWriteFile, Fault::kFail, 0, 0},
      {"WriteFile writes half", Target::kWriteFile, Fault::kShort, 0, 0},
      {"malloc fails", Target::kMalloc, Fault::kFail, 0, 0},
      {"a short form cannot be had", Target::kShortPath, Fault::kFail, 1, 0},
      {"MoveFileExA refuses", Target::kMoveFileEx, Fault::kFail, 0, 1},
  };
  constexpr int kCap = 100;
  const std::vector<TestEntry> entries = ThreeEntries();
  const Bytes file = DriverLauncher(entries);
  for (const Walk& walk : walks) {
    SCOPED_TRACE(walk.description);
    bool ranOut = false;
    int faults = WalkOneFault(file, walk.target, walk.fault, kCap, ranOut, [&](const DriverRun& run, int n) {
      std::vector<std::string> complete;
      for (const TestEntry& entry : entries) {
        std::string path = scratch + entry.name;
        if (FileExists(path) && ReadBytes(path) == entry.content) {
          complete.push_back(ShortPath(path));
        }
      }
      EXPECT_TRUE(QueuedAllBut(complete, run.queuedEitherWay, walk.unqueued));
      EXPECT_TRUE(run.queuedOnlyDeletions);
      EXPECT_EQ(walk.winInitLines, run.winInitQueued.size());
      EXPECT_EQ(complete.size() == entries.size() && !FailedAtTheLastLook(run, walk.target, n), run.result);
      EXPECT_EQ(run.result ? 1 : 0, run.processStarts);
    });
    EXPECT_TRUE(ranOut) << walk.description << ": still faulting at call " << kCap;
    EXPECT_GT(faults, 2) << walk.description << ": the walk reached too few calls";
  }
}

}  // namespace
