// Twenty launchers of one payload released within a few milliseconds of each
// other. The payload takes long enough to extract that all of them reach the
// single-instance guard while the first is still extracting: exactly one may
// extract and start the installer; the others exit with 0 and leave nothing.
// Each launcher gets a temporary directory of its own, so every scratch
// directory that appears tells which launcher extracted.
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/hostile/mutants.h"
#include "tests/support/built_programs.h"
#include "tests/support/payload_builder.h"
#include "tests/support/process_runner.h"
#include "tests/support/pending_renames.h"
#include "tests/support/stand_in_record.h"
#include "tests/support/test_entries.h"
#include "tests/support/test_files.h"

namespace {

constexpr int kLaunchers = 20;
constexpr int kCopies = 6;  // entries sharing one stream
constexpr size_t kPartSize = 24u << 20;
constexpr DWORD kHangGuardMs = 120000;

// Compressible but not trivially: short runs from a small alphabet.
Bytes PartContent() {
  SeededRandom random(2024);
  Bytes content(kPartSize);
  for (size_t i = 0; i < content.size();) {
    unsigned char value = static_cast<unsigned char>('a' + random.Below(16));
    size_t run = 1 + random.Below(6);
    for (; run > 0 && i < content.size(); --run) content[i++] = value;
  }
  return content;
}

// One stream stored once and named by several records, so the launcher
// writes kCopies x kPartSize bytes from a payload of one packed part.
Bytes SlowLauncher(const Bytes& part, const Bytes& probe) {
  TestArchive archive;
  archive.image = BuiltLauncherImage();
  Bytes stream = Compress(part, 1);
  uint32_t streamAt = static_cast<uint32_t>(archive.image.size());
  for (int i = 0; i < kCopies; ++i) {
    TestEntry entry = WithRawStream(FileEntry("part" + std::to_string(i) + ".bin", part),
                                    i == 0 ? stream : Bytes());
    if (i != 0) {
      entry.offsetOverride = streamAt;
      entry.packedSizeOverride = static_cast<int64_t>(stream.size());
    }
    archive.entries.push_back(entry);
  }
  archive.entries.push_back(FileEntry("Setup.exe", probe));
  return BuildArchive(archive);
}

struct Launch {
  std::string temp;  // its own temporary directory
  std::unique_ptr<ProcessTree> process;
};

// Creates the launchers suspended, each with a temporary directory of its
// own under `run`, then releases them together so they race for the guard.
void StartTogether(const ScopedTempDir& run, const std::string& launcherPath,
                   const std::string& recordPath, std::vector<Launch>& launches) {
  for (int i = 0; i < kLaunchers; ++i) {
    Launch launch;
    launch.temp = run / ("tmp" + std::to_string(i) + "\\");
    ASSERT_TRUE(CreateDirectoryA(launch.temp.c_str(), nullptr));
    launch.process.reset(new ProcessTree);
    ASSERT_TRUE(launch.process->Start(
        "", "\"" + launcherPath + "\" --run " + std::to_string(i), run.Path(),
        {{"TMP", launch.temp}, {"TEMP", launch.temp}, {"PROBE_RECORD", recordPath}}, false));
    launches.push_back(std::move(launch));
  }
  for (Launch& launch : launches) launch.process->Resume();
}

// The others must have met the guard while the extraction ran: one that
// exited before the extractor did cannot have found the guard gone. One that
// exited later proves nothing, since it might have run after it.
void ExpectOthersEndedFirst(const std::vector<Launch>& launches, int winner) {
  const ProcessTree& extractor = *launches[winner].process;
  ULONGLONG lastOtherExit = 0;
  for (int i = 0; i < kLaunchers; ++i) {
    if (i == winner) continue;
    EXPECT_LT(launches[i].process->ExitTime(), extractor.ExitTime())
        << "launcher " << i << " ended after the extraction";
    lastOtherExit = std::max(lastOtherExit, launches[i].process->ExitTime());
  }
  printf("[ load     ] launcher %d ran for %llu ms; the others had all exited %lld ms before it\n",
         winner, (extractor.ExitTime() - extractor.CreationTime()) / 10000,
         static_cast<long long>(extractor.ExitTime() - lastOtherExit) / 10000);
}

void ExpectExtractedInFull(const std::string& scratchPath, const Bytes& part) {
  std::vector<std::string> names = {"Setup.exe"};
  for (int i = 0; i < kCopies; ++i) names.push_back("part" + std::to_string(i) + ".bin");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ListDirectory(scratchPath), names);
  for (int i = 0; i < kCopies; ++i) {
    EXPECT_TRUE(ReadBytes(scratchPath + "part" + std::to_string(i) + ".bin") == part) << "part " << i;
  }
  EXPECT_EQ(PendingDeletionsUnder(ShortPath(scratchPath)).size(), names.size() + 1)
      << "every file and the directory are queued";
}

TEST(ConcurrentLaunchers, OneExtractsTheOthersLeaveNothing) {
  Bytes probe = ProbeInstallerImage();
  ASSERT_FALSE(probe.empty()) << "no stand-in installer at %PROBE_INSTALLER%";
  Bytes part = PartContent();
  ScopedTempDir run("hc");
  std::string launcherPath = run / "launcher.exe";
  std::string recordPath = run / "probe.txt";
  ASSERT_TRUE(WriteBytes(launcherPath, SlowLauncher(part, probe)));

  std::vector<Launch> launches;
  StartTogether(run, launcherPath, recordPath, launches);
  if (HasFatalFailure()) return;
  std::vector<int> extractors;
  for (int i = 0; i < kLaunchers; ++i) {
    SCOPED_TRACE("launcher " + std::to_string(i));
    ASSERT_TRUE(launches[i].process->WaitForExit(kHangGuardMs)) << "hung";
    ASSERT_TRUE(launches[i].process->WaitForEmptyJob(kHangGuardMs)) << "what it started hung";
    EXPECT_EQ(launches[i].process->ExitCode(), 0u);
    if (!ListDirectory(launches[i].temp).empty()) extractors.push_back(i);
  }
  ASSERT_EQ(extractors.size(), 1u) << "launchers that extracted";
  int winner = extractors[0];
  ExpectOthersEndedFirst(launches, winner);

  std::vector<std::string> besideLauncher = {"launcher.exe", "probe.txt"};
  for (int i = 0; i < kLaunchers; ++i) besideLauncher.push_back("tmp" + std::to_string(i));
  std::sort(besideLauncher.begin(), besideLauncher.end());
  EXPECT_EQ(ListDirectory(run.Path()), besideLauncher) << "nothing else appears beside the launcher";
  for (int i = 0; i < kLaunchers; ++i) {
    if (i == winner) continue;
    EXPECT_TRUE(PendingDeletionsUnder(ShortPath(launches[i].temp)).empty()) << "launcher " << i;
  }

  std::vector<StandInRecord> started = ReadStandInRecords(recordPath);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_NE(started[0].commandLine.find("--run " + std::to_string(winner) + " --path="),
            std::string::npos)
      << started[0].commandLine;
  std::vector<std::string> scratch = ListDirectory(launches[winner].temp);
  ASSERT_EQ(scratch.size(), 1u);
  ExpectExtractedInFull(launches[winner].temp + scratch[0] + "\\", part);
}

}  // namespace
