// The pool's threads against the memory their buffers take, with the zstd
// launcher's decoder linked: each thread keeps buffers as large as the
// largest piece it met, packed and inflated, so the pool runs no more
// threads than EXTRACT_MEMORY_BUDGET holds of them. The zlib codec's pieces
// of 2 MiB keep every thread; zstd's frame pieces of 32 MiB get fewer, the
// fewer the less they shrink.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/extract_entries.h"
#include "tests/launcher/driver_run.h"
#include "tests/launcher/pool_fixtures.h"
#include "tests/support/test_entries.h"
#include "tests/support/zstd_frame_builder.h"

namespace {

class PoolMemory : public DriverFixture {
 protected:
  static void SetUpTestSuite() { PrepareScratch({"temp"}); }

  const std::string scratch = Scratch();
};

TEST_F(PoolMemory, RunsNoMoreThreadsThanTheBudgetHoldsOfTheirBuffers) {
  struct Case {
    const char* description;
    TestEntry cut;
    int threads;  // with EXTRACT_THREAD_LIMIT processors
  };
  const Case cases[] = {
      // 4 MiB a thread at the most: every thread.
      {"zlib pieces of 2 MiB", CutEntry("pieces.dat", CutEvery(PatternBytes(9 * PIECE_SIZE, 1), PIECE_SIZE)),
       static_cast<int>(EXTRACT_THREAD_LIMIT)},
      // 32 MiB inflated and about as many packed: two threads.
      {"frame pieces of 32 MiB that do not shrink",
       FramePiecesEntry("stored.dat", PatternBytes(2 * PIECE_FRAME_SIZE + MIB, 2), PIECE_FRAME_SIZE, 1), 2},
      // 32 MiB inflated and a little packed: four threads.
      {"frame pieces of 32 MiB that shrink to little",
       FramePiecesEntry("text.dat", Bytes(2 * PIECE_FRAME_SIZE + MIB, 'x'), PIECE_FRAME_SIZE, 1), 4},
  };
  if (Processors() < 2) GTEST_SKIP() << ONE_PROCESSOR;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const std::vector<TestEntry> entries = {FileEntry("first.dll", PatternBytes(300 * 1024, 3)), c.cut,
                                            FileEntry("Setup.exe", PatternBytes(100 * 1024, 4))};
    RunOptions options;
    options.processors = EXTRACT_THREAD_LIMIT;
    DriverRun run = Run(IndexedLauncher(entries), "x", options);
    EXPECT_EQ(c.threads, run.threadsStarted);
    EXPECT_LE(run.peakHeapBytes, size_t{EXTRACT_MEMORY_BUDGET}) << "the threads held more than the budget";
    ExpectKeptFirst(run, entries, entries.size(), scratch);
  }
}

}  // namespace
