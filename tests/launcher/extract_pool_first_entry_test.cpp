// A run that fails at its first entry after making the scratch directory up
// front, for the pool or for a cut entry's file, leaves no directory at all,
// as a run that never got to write one does. Removing it makes the
// process's one scratch directory unusable, so each case runs in a process
// of its own (tests/launcher/CMakeLists.txt picks one test per run).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/extract_entries.h"
#include "tests/launcher/driver_run.h"
#include "tests/launcher/pool_fixtures.h"
#include "tests/support/test_entries.h"
#include "tests/support/test_files.h"

namespace {

class FirstEntryFailure : public DriverFixture {
 protected:
  static void SetUpTestSuite() { PrepareScratch({"temp"}); }
  void SetUp() override {
    DriverFixture::SetUp();
    ASSERT_TRUE(DirectoryExists(Scratch())) << "an earlier case removed it: run one case per process";
  }

  // Nothing written, queued or started, and no directory; the one the run
  // let go of to remove is not held again.
  void ExpectNoDirectoryLeft(const DriverRun& run) {
    ExpectNothingLeft(run);
    EXPECT_FALSE(run.result);
    EXPECT_FALSE(DirectoryExists(Scratch())) << Scratch() << " is still there";
    EXPECT_TRUE(run.queuedEitherWay.empty());
    EXPECT_EQ(0, run.processStarts);
    EXPECT_EQ(0, run.directoriesHeld);
  }
};

// Later entries are under way on other threads when the first one fails:
// its data are read late and the big entry's writes held back longer, so
// that the big one surely is being written then.
TEST_F(FirstEntryFailure, OnThePool) {
  if (Processors() < 2) GTEST_SKIP() << ONE_PROCESSOR;
  const std::vector<TestEntry> entries = {CorruptEntry("damaged.dll", PatternBytes(3 * MIB / 2, 1)),
                                          FileEntry("big.dat", PatternBytes(3 * MIB, 2)),
                                          CutEntry("cut.dat", CutEvery(PatternBytes(3 * MIB, 3), MIB)),
                                          FileEntry("Setup.exe", PatternBytes(100 * 1024, 4))};
  const Bytes file = IndexedLauncher(entries);
  RunOptions options;
  options.slowFile = "big.dat";
  options.slowReadAt = StreamOffset(file, 0);
  DriverRun run = Run(file, "x", options);
  EXPECT_GE(run.threadsStarted, 2);
  EXPECT_TRUE(WasCreated(run, Scratch() + "big.dat")) << "the big entry was never under way";
  EXPECT_TRUE(WasCreated(run, Scratch() + "cut.dat"));
  ExpectNoDirectoryLeft(run);
}

// One processor, so no pool: the cut entry alone makes the directory up
// front, and its index lies in a way only inflating finds.
TEST_F(FirstEntryFailure, AtALyingCutEntryWithoutThePool) {
  const Bytes content = TextLikeBytes(3 * MIB / 2, 5);
  CutStream lying = CutEvery(content, 512 * 1024);
  MoveCut(content, lying.pieces, 0, 1000);
  const std::vector<TestEntry> entries = {CutEntry("liar.dat", lying),
                                          FileEntry("Setup.exe", PatternBytes(100 * 1024, 6))};
  RunOptions options;
  options.processors = 1;
  DriverRun run = Run(IndexedLauncher(entries), "x", options);
  EXPECT_EQ(0, run.threadsStarted);
  EXPECT_TRUE(WasCreated(run, Scratch() + "liar.dat")) << "the cut entry's file was not made up front";
  ExpectNoDirectoryLeft(run);
}

}  // namespace
