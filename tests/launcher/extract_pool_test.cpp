// The extraction driver in-process with payloads of a few MiB, so that its
// entries and the pieces of cut ones are inflated and written on the pool
// of threads: what it writes and queues, when it uses the pool at all, and
// that a failure at an entry leaves what writing one entry after the other
// would, whatever the other threads were doing.
//
// A run that fails at its first entry with the scratch directory made up
// front removes that directory, which is made once per process. Of the
// cases here only the fault walk's runs fail there, and it keeps the
// directory by holding a file open in it; the cases about that removal are
// in extract_pool_first_entry_test.cpp, one process each.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/extract_entries.h"
#include "tests/launcher/driver_run.h"
#include "tests/launcher/pool_fixtures.h"
#include "tests/support/test_entries.h"

namespace {

class PoolExtraction : public DriverFixture {
 protected:
  static void SetUpTestSuite() { PrepareScratch({"temp"}); }

  const std::string scratch = Scratch();
};

TestEntry Whole(const std::string& name, size_t length, unsigned seed) {
  return FileEntry(name, PatternBytes(length, seed));
}

TestEntry Cut(const std::string& name, const Bytes& content, uint32_t pieceSize) {
  return CutEntry(name, CutEvery(content, pieceSize));
}

TestEntry Installer() { return Whole("Setup.exe", 100 * 1024, 99); }

// Each layout extracted on the pool: every file whole and queued in
// directory order, whether the entry was inflated whole or piece by piece.
TEST_F(PoolExtraction, ExtractsEveryLayoutWholeAndInOrder) {
  enum Index { kNone, kHolds, kFailsItsChecks };
  struct Layout {
    const char* description;
    std::vector<TestEntry> entries;
    Index index;
  };
  const Layout layouts[] = {
      {"no index: every entry inflated whole",
       {Whole("first.dll", 3 * MIB / 2, 1), FileEntry("text.txt", TextLikeBytes(MIB, 2)), Installer()},
       kNone},
      {"an index with no records",
       {Whole("first.dll", 3 * MIB / 2, 1), FileEntry("text.txt", TextLikeBytes(MIB, 2)), Installer()},
       kHolds},
      {"an index that fails its own checks: cut entries inflated whole",
       {Cut("cut.dat", PatternBytes(3 * MIB, 1), MIB), Installer()},
       kFailsItsChecks},
      {"a cut entry of one piece",
       {Cut("one.dat", PatternBytes(3 * MIB / 2, 3), PIECE_SIZE), Installer()},
       kHolds},
      {"entries around PIECE_SIZE in pieces of PIECE_SIZE",
       {Cut("below.dat", PatternBytes(PIECE_SIZE - 1, 4), PIECE_SIZE),
        Cut("equal.dat", PatternBytes(PIECE_SIZE, 5), PIECE_SIZE),
        Cut("above.dat", PatternBytes(PIECE_SIZE + 1, 6), PIECE_SIZE),
        Cut("twice.dat", PatternBytes(2 * PIECE_SIZE, 7), PIECE_SIZE), Installer()},
       kHolds},
      {"many pieces whose matches stay inside each",
       {Cut("many.txt", TextLikeBytes(3 * MIB, 8), 64 * 1024), Installer()},
       kHolds},
      {"cut and whole entries mixed, an empty one among them",
       {Cut("cut.dat", PatternBytes(5 * MIB / 2, 9), MIB), Whole("whole.dll", MIB, 10), FileEntry("empty.txt", {}),
        Cut("cut.txt", TextLikeBytes(6 * MIB / 5, 11), 256 * 1024), Installer()},
       kHolds},
  };
  if (Processors() < 2) GTEST_SKIP() << ONE_PROCESSOR;
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.description);
    TestArchive archive;
    archive.image = ToBytes("a stand-in image");
    archive.entries = layout.entries;
    archive.pieceIndex = layout.index != kNone;
    archive.spoilRecordsAdler = layout.index == kFailsItsChecks;
    DriverRun run = Run(BuildArchive(archive), "x");
    EXPECT_GE(run.threadsStarted, 2);
    ExpectKeptFirst(run, layout.entries, layout.entries.size(), scratch);
  }
}

// A cut entry is held one piece at a time, never whole; an archive whose
// index fails its own checks is read as before, its entries whole.
TEST_F(PoolExtraction, HoldsACutEntryOnePieceAtATime) {
  const size_t kSize = 4 * MIB;
  for (bool indexHolds : {true, false}) {
    SCOPED_TRACE(indexHolds ? "an index that holds" : "an index whose records fail their Adler-32");
    TestArchive archive;
    archive.image = ToBytes("a stand-in image");
    archive.entries = {Cut("big.dat", PatternBytes(kSize, 12), 512 * 1024), Installer()};
    archive.pieceIndex = true;
    archive.spoilRecordsAdler = !indexHolds;
    DriverRun run = Run(BuildArchive(archive), "x");
    ExpectKeptFirst(run, archive.entries, archive.entries.size(), scratch);
    const size_t largest = *std::max_element(run.allocations.begin(), run.allocations.end());
    if (indexHolds) {
      EXPECT_LT(largest, kSize) << "a buffer for the whole of a cut entry";
    } else {
      EXPECT_GE(largest, kSize) << "an entry of an archive without a usable index was not inflated whole";
    }
  }
}

// None for a payload below EXTRACT_POOL_FROM inflated or on one processor,
// never more than EXTRACT_THREAD_LIMIT, the processors or the jobs; the
// files come out the same either way. The processor counts are the test's,
// answered through GetSystemInfo, so these hold on any machine.
TEST_F(PoolExtraction, UsesThePoolOnlyWhereItPays) {
  auto entriesOf = [](size_t count, size_t length) {
    std::vector<TestEntry> entries;
    for (size_t i = 0; i + 1 < count; ++i) {
      entries.push_back(Whole("part" + std::to_string(i) + ".dat", length, static_cast<unsigned>(20 + i)));
    }
    entries.push_back(Whole("Setup.exe", length, 19));
    return entries;
  };
  std::vector<TestEntry> justBelow = entriesOf(3, 300 * 1024);
  justBelow.back().content.resize(EXTRACT_POOL_FROM - 2 * 300 * 1024 - 1);
  std::vector<TestEntry> justThere = justBelow;
  justThere.back().content.resize(justThere.back().content.size() + 1);
  struct Case {
    const char* description;
    std::vector<TestEntry> entries;
    DWORD processors;
    int threads;
  };
  const Case cases[] = {
      {"a byte below the payload worth a pool", justBelow, 4, 0},
      {"the payload worth a pool, fewer jobs than processors", justThere, 4, 3},
      {"one processor", entriesOf(12, 300 * 1024), 1, 0},
      {"many small files", entriesOf(40, 32 * 1024), 4, 0},
      {"fewer processors than jobs", entriesOf(12, 300 * 1024), 3, 3},
      {"more processors than the limit", entriesOf(12, 300 * 1024), 64, static_cast<int>(EXTRACT_THREAD_LIMIT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    RunOptions options;
    options.processors = c.processors;
    DriverRun run = Run(DriverLauncher(c.entries), "x", options);
    EXPECT_EQ(c.threads, run.threadsStarted);
    ExpectKeptFirst(run, c.entries, c.entries.size(), scratch);
  }
}

// A lie of the index is caught at its entry, before anything is written for
// it or while its pieces inflate; either way the run ends as at a damaged
// entry, with the files of the entries before it and nothing of it or any
// later one, never a file of other bytes. On the pool, and with the
// calling thread alone (a cut entry still makes the directory up front).
TEST_F(PoolExtraction, FailsAtAnEntryWhoseIndexLies) {
  using Lie = std::function<void(CutStream&)>;
  const Lie restamp = [](CutStream& cut) { SetStreamAdler(cut.stream, CombinedAdler(cut.pieces)); };
  struct Case {
    const char* description;
    Lie lie;
  };
  const Case cases[] = {
      {"offsets out of order", [](CutStream& c) { std::swap(c.pieces[1].offset, c.pieces[2].offset); }},
      {"a first piece at the stream's start, as zstd frames are cut, of a zlib stream",
       [](CutStream& c) { c.pieces[0].offset = 0; }},
      {"a piece beyond the data",
       [](CutStream& c) { c.pieces[3].offset = static_cast<uint32_t>(c.stream.size()) + 4096; }},
      {"a piece starting a byte before its cut", [](CutStream& c) { c.pieces[2].offset -= 1; }},
      {"a piece starting a byte after its cut", [](CutStream& c) { c.pieces[2].offset += 1; }},
      {"sizes that do not add up to the entry's", [](CutStream& c) { c.pieces[1].size -= 1; }},
      {"sizes that add up, cut elsewhere, each Adler-32 of the bytes claimed",
       [](CutStream& c) { MoveCut(c.content, c.pieces, 1, 1000); }},
      {"Adler-32s that do not combine to the stream's own",
       [](CutStream& c) { SetStreamAdler(c.stream, CombinedAdler(c.pieces) ^ 0x00010000); }},
      {"a piece whose bytes do not match its Adler-32, though all combine to the stream's own",
       [&](CutStream& c) {
         c.pieces[2].adler ^= 0x00010000;
         restamp(c);
       }},
  };
  const Bytes liarContent = TextLikeBytes(5 * MIB / 4, 30);
  const CutStream honest = CutEvery(liarContent, 320 * 1024);
  ASSERT_EQ(4u, honest.pieces.size());
  const TestEntry first = Cut("first.dat", TextLikeBytes(3 * MIB / 2, 31), 512 * 1024);
  const TestEntry after = Cut("after.dat", PatternBytes(3 * MIB, 32), MIB);
  const TestEntry later = Whole("later.dll", 6 * MIB / 5, 33);
  if (Processors() < 2) GTEST_SKIP() << ONE_PROCESSOR;
  for (DWORD processors : {DWORD{0}, DWORD{1}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.description) + (processors == 1 ? ", one processor" : ", on the pool"));
      CutStream lying = honest;
      c.lie(lying);
      const std::vector<TestEntry> entries = {first, CutEntry("liar.dat", lying), after, later, Installer()};
      RunOptions options;
      options.processors = processors;
      DriverRun run = Run(IndexedLauncher(entries), "x", options);
      EXPECT_EQ(processors == 1, run.threadsStarted == 0);
      ExpectKeptFirst(run, entries, 1, scratch);
    }
  }
}

// An entry fails while later ones are being written on other threads: their
// files, and those of cut entries made up front, go too. The damaged data
// are read late and the big entry's writes held back longer, so that the
// failure is surely found while the big entry is being written.
TEST_F(PoolExtraction, LeavesNothingOfTheEntriesInFlightAfterAFailure) {
  const Bytes damagedContent = PatternBytes(3 * MIB / 2, 40);
  Bytes cutShort = Compress(damagedContent);
  cutShort.resize(cutShort.size() - 10);
  CutStream badPiece = CutEvery(damagedContent, 512 * 1024);
  badPiece.pieces[1].adler ^= 0x00010000;
  SetStreamAdler(badPiece.stream, CombinedAdler(badPiece.pieces));
  struct Case {
    const char* description;
    TestEntry damaged;
    uint32_t damageAt;  // where the damaged data start in the entry's stream
  };
  const Case cases[] = {
      {"a stream failing its Adler-32", CorruptEntry("damaged.dll", damagedContent), 0},
      {"a stream cut short", WithRawStream(FileEntry("damaged.dll", damagedContent), cutShort), 0},
      {"a cut entry with a piece failing its Adler-32", CutEntry("damaged.dll", badPiece),
       badPiece.pieces[1].offset},
  };
  if (Processors() < 2) GTEST_SKIP() << ONE_PROCESSOR;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const std::vector<TestEntry> entries = {Whole("first.dll", 300 * 1024, 41), c.damaged,
                                            Whole("big.dat", 3 * MIB, 42),
                                            Cut("cut.dat", PatternBytes(4 * MIB, 43), MIB), Installer()};
    const Bytes file = IndexedLauncher(entries);
    RunOptions options;
    options.slowFile = "big.dat";
    options.slowReadAt = StreamOffset(file, 1) + c.damageAt;
    DriverRun run = Run(file, "x", options);
    EXPECT_GE(run.threadsStarted, 2);
    EXPECT_TRUE(WasCreated(run, scratch + "big.dat")) << "the big entry was never under way";
    EXPECT_TRUE(WasCreated(run, scratch + "cut.dat"));
    ExpectKeptFirst(run, entries, 1, scratch);
  }
}

// A file already where an entry's file goes was planted there: the run
// fails at that entry and leaves the planted file as it was, whether the
// entry's file is made up front (a cut entry) or on a thread (a whole one).
TEST_F(PoolExtraction, FailsAtAnEntryWhoseFileWasPlanted) {
  const char kPlanted[] = "planted by someone else";
  struct Case {
    const char* description;
    TestEntry planted;
  };
  const Case cases[] = {
      {"a cut entry's file, made up front", Cut("planted.dat", PatternBytes(2 * MIB, 90), 512 * 1024)},
      {"a whole entry's file, made on a thread", Whole("planted.dat", 2 * MIB, 91)},
  };
  if (Processors() < 2) GTEST_SKIP() << ONE_PROCESSOR;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const std::vector<TestEntry> entries = {Whole("first.dll", MIB, 92), c.planted,
                                            Cut("after.dat", PatternBytes(3 * MIB, 93), MIB),
                                            Whole("later.dll", MIB, 94), Installer()};
    for (const std::string& name : ListDirectory(scratch)) DeleteFileA((scratch + name).c_str());
    ASSERT_TRUE(WriteText(scratch + "planted.dat", kPlanted));
    ASSERT_TRUE(WriteBytes(LauncherFile(), IndexedLauncher(entries)));
    DriverRun run = RunDriver(LauncherFile(), "x");
    EXPECT_GE(run.threadsStarted, 2);
    EXPECT_EQ(kPlanted, ReadText(scratch + "planted.dat"));
    ExpectKeptFirst(run, entries, 1, scratch, "planted.dat");
  }
}

// The first entry finishes last, held back, and the queue still follows the
// directory: an entry's file is queued only after those before it. Eight
// threads whatever the processors, so that every piece of the big entry has
// one while the small entries have others: the writes held back make the
// threads wait, not work.
TEST_F(PoolExtraction, QueuesInDirectoryOrderWhateverFinishesFirst) {
  const TestEntry firsts[] = {Whole("big.dat", 4 * MIB, 50), Cut("big.dat", PatternBytes(4 * MIB, 51), MIB)};
  for (const TestEntry& first : firsts) {
    SCOPED_TRACE(first.pieces.empty() ? "a big whole entry first" : "a big cut entry first");
    std::vector<TestEntry> entries = {first};
    for (unsigned i = 0; i < 6; ++i) {
      entries.push_back(Whole("small" + std::to_string(i) + ".dll", 40 * 1024, 52 + i));
    }
    entries.push_back(Installer());
    RunOptions options;
    options.processors = EXTRACT_THREAD_LIMIT;
    options.slowFile = "big.dat";
    DriverRun run = Run(IndexedLauncher(entries), "x", options);
    ASSERT_EQ(entries.size(), run.finished.size());
    EXPECT_EQ(scratch + "big.dat", run.finished.back()) << "the first entry did not finish last";
    ExpectKeptFirst(run, entries, entries.size(), scratch);
  }
}

// One piece of a cut entry fails while its others are still being written:
// the entry's file must stay open until they are done, or their writes go
// through a handle that is closed, or by then another file's. The failing
// piece is read late, and the others' writes are held back longer. Eight
// threads, whatever the processors: the pieces held back make them wait,
// not work.
TEST_F(PoolExtraction, KeepsACutEntrysFileOpenWhileItsPiecesAreWritten) {
  CutStream cut = CutEvery(PatternBytes(3 * MIB / 2, 60), 512 * 1024);
  cut.pieces[2].adler ^= 0x00010000;
  SetStreamAdler(cut.stream, CombinedAdler(cut.pieces));
  const std::vector<TestEntry> entries = {Whole("first.dll", 100 * 1024, 61), CutEntry("pieces.dat", cut),
                                          Installer()};
  const Bytes file = IndexedLauncher(entries);
  RunOptions options;
  options.processors = EXTRACT_THREAD_LIMIT;
  options.slowFile = "pieces.dat";
  options.slowReadAt = StreamOffset(file, 1) + cut.pieces[2].offset;
  DriverRun run = Run(file, "x", options);
  EXPECT_GE(run.threadsStarted, 3);
  ExpectKeptFirst(run, entries, 1, scratch);
}

// A file of this process's own in the scratch directory, open and shared
// with no one: the removal of the directory after a failure at the first
// entry cannot delete it, so the directory stays for the next run.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path)
      : handle(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldFile() {
    if (IsHeld()) CloseHandle(handle);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool IsHeld() const { return handle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle;
};

// The driver's fault walk (extract_driver_test.cpp) on the pool: whichever
// one call fails, on whichever thread, the run keeps the files of a prefix
// of the entries whole and queued in directory order and nothing else, and
// gives back every handle, block and thread. The calls are counted in the
// order the threads make them, which differs from run to run; each run is
// judged by what it left, never by which entry the call was for.
TEST_F(PoolExtraction, SurvivesAFailureOfAnyOneCallOnThePool) {
  struct Walk {
    const char* description;
    Target target;
    Fault fault;
    size_t unqueued;      // files written in full that one fault leaves unqueued
    size_t winInitLines;  // deletions one fault sends to WinInit.Ini
    bool fewerThreads;    // the fault only costs threads: every file is written
    int leastFaults;      // calls the walk must reach
  };
  const Walk walks[] = {
      {"CreateFileA fails", Target::kCreateFile, Fault::kFail, 0, 0, false, 3},
      {"ReadFile fails", Target::kReadFile, Fault::kFail, 0, 0, false, 3},
      {"ReadFile reads half", Target::kReadFile, Fault::kShort, 0, 0, false, 3},
      {"WriteFile fails", Target::kWriteFile, Fault::kFail, 0, 0, false, 3},
      {"WriteFile writes half", Target::kWriteFile, Fault::kShort, 0, 0, false, 3},
      {"malloc fails", Target::kMalloc, Fault::kFail, 0, 0, false, 3},
      {"a short form cannot be had", Target::kShortPath, Fault::kFail, 1, 0, false, 3},
      {"MoveFileExA refuses", Target::kMoveFileEx, Fault::kFail, 0, 1, false, 3},
      {"CreateThread fails", Target::kCreateThread, Fault::kFail, 0, 0, true, 2},
      {"CreateEventW fails", Target::kCreateEvent, Fault::kFail, 0, 0, true, 1},
  };
  constexpr int kCap = 200;
  const std::string kHeldName = "held open.txt";
  const std::vector<TestEntry> entries = {Whole("first.dll", MIB, 70),
                                          Cut("cut.dat", TextLikeBytes(5 * MIB / 2, 71), MIB),
                                          Whole("second.dat", 300 * 1024, 72), Installer()};
  const Bytes file = IndexedLauncher(entries);
  if (Processors() < 2) GTEST_SKIP() << ONE_PROCESSOR;
  HeldFile held(scratch + kHeldName);
  ASSERT_TRUE(held.IsHeld());
  for (const Walk& walk : walks) {
    SCOPED_TRACE(walk.description);
    bool ranOut = false;
    int faults = WalkOneFault(file, walk.target, walk.fault, kCap, ranOut, [&](const DriverRun& run, int n) {
      size_t kept = 0;
      std::vector<std::string> names;
      std::vector<std::string> complete;
      for (; kept < entries.size() && HoldsExactly(scratch + entries[kept].name, entries[kept].content); ++kept) {
        names.push_back(entries[kept].name);
        complete.push_back(ShortPath(scratch + entries[kept].name));
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, LeftIn(scratch, kHeldName)) << "more than the files of a prefix of the entries";
      EXPECT_TRUE(QueuedAllBut(complete, run.queuedEitherWay, walk.unqueued));
      EXPECT_TRUE(run.queuedOnlyDeletions);
      EXPECT_EQ(walk.winInitLines, run.winInitQueued.size());
      if (walk.fewerThreads) {
        EXPECT_EQ(entries.size(), kept);
      }
      // Only a run that kept nothing may empty the directory (and then holds
      // it again, as the held file keeps it).
      if (run.directoriesHeld != 0) {
        EXPECT_EQ(0u, kept) << "the directory was emptied under kept files";
      }
      EXPECT_EQ(kept == entries.size() && !FailedAtTheLastLook(run, walk.target, n), run.result);
      EXPECT_EQ(run.result ? 1 : 0, run.processStarts);
    });
    EXPECT_TRUE(ranOut) << walk.description << ": still faulting at call " << kCap;
    EXPECT_GE(faults, walk.leastFaults) << walk.description << ": the walk reached too few calls";
  }
}

// Entries inflated whole (zstd frames, which the index never cuts, or any
// entry of an archive without a usable index) may each be as large as the
// packer allows, which counts on the launcher holding one entry's packed and
// inflated bytes at a time. So the pool must get by in the memory one thread
// needs, a MiB aside: a payload that one thread extracts in a 32-bit address
// space must not fail on the pool for want of it. Last in this file: should
// the first entry be the one refused its memory, the run removes the
// scratch directory.
TEST_F(PoolExtraction, NeedsNoMoreMemoryThanOneWholeEntryAtATime) {
  const std::vector<TestEntry> entries = {Whole("first.dll", 100 * 1024, 79), Whole("a.dat", 4 * MIB, 80),
                                          Whole("b.dat", 4 * MIB, 81), Whole("c.dat", 4 * MIB, 82), Installer()};
  const Bytes file = DriverLauncher(entries);
  RunOptions alone;
  alone.processors = 1;
  DriverRun sequential = Run(file, "x", alone);
  ASSERT_EQ(0, sequential.threadsStarted);
  ExpectKeptFirst(sequential, entries, entries.size(), scratch);
  RunOptions tight;
  tight.processors = EXTRACT_THREAD_LIMIT;
  tight.heapBudget = sequential.peakHeapBytes + MIB;
  DriverRun run = Run(file, "x", tight);
  EXPECT_GE(run.threadsStarted, 2);
  EXPECT_TRUE(run.result) << "the pool ran out of the " << tight.heapBudget << " bytes one thread extracts in";
  ExpectKeptFirst(run, entries, entries.size(), scratch);
}

}  // namespace
