// Mutated launchers run for real under the system, one after another. Each
// must exit with 0 without crashing, write nothing outside its scratch
// directory, and either extract every entry correctly (and then start its
// installer) or fail cleanly: start nothing, and leave only files that were
// extracted correctly before the failure.
//
// HOSTILE_MUTANTS sets how many mutants run (default 25), HOSTILE_SEED which
// series (default 1); HOSTILE_CODEC=zstd mutates launchers whose entries are
// zstd frames, one cut into frame pieces that the piece index records, for
// the zstd launcher at LAUNCHER_IMAGE. scripts/hostile-mutate.sh runs the
// long form.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>
#include <zstd.h>

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "payload/entry_codec.h"
#include "payload/payload_format.h"
#include "tests/hostile/mutants.h"
#include "tests/support/built_programs.h"
#include "tests/support/payload_builder.h"
#include "tests/support/process_runner.h"
#include "tests/support/pending_renames.h"
#include "tests/support/stand_in_record.h"
#include "tests/support/test_entries.h"
#include "tests/support/test_files.h"
#include "tests/support/zstd_frame_builder.h"

namespace {

constexpr DWORD kHangGuardMs = 60000;
const char kScratchPrefix[] = "Zanthic Installer Bootstrap - ";

uint64_t EnvironmentNumber(const char* name, uint64_t fallback) {
  const char* text = getenv(name);
  return text != nullptr && *text != '\0' ? strtoull(text, nullptr, 0) : fallback;
}

Bytes PseudoText(SeededRandom& random, size_t length) {
  static const char* const kWords[] = {"setup ", "file ", "the ", "install ", "copy ",
                                       "readme ", "version ", "\r\n"};
  std::string text;
  while (text.size() < length) text += kWords[random.Below(8)];
  text.resize(length);
  return ToBytes(text);
}

struct Launchers {
  Bytes probe;
  Bytes valid;  // readme.txt, empty.txt, data.bin, Setup.exe (the probe)
  Bytes empty;  // no entries
};

bool MutatesZstdEntries() {
  const char* codec = getenv("HOSTILE_CODEC");
  return codec != nullptr && strcmp(codec, "zstd") == 0;
}

// The zstd fixture's entries: each a frame, data.bin three frame pieces.
std::vector<TestEntry> AsZstdEntries(const std::vector<TestEntry>& entries) {
  std::vector<TestEntry> framed;
  for (const TestEntry& entry : entries) {
    framed.push_back(entry.name == "data.bin" ? FramePiecesEntry(entry.name, entry.content, 4096, 3)
                                              : WithRawStream(entry, ZstdFrame(entry.content)));
  }
  return framed;
}

const Launchers& BaseLaunchers() {
  static const Launchers launchers = [] {
    Launchers built;
    Bytes image = BuiltLauncherImage();
    built.probe = ProbeInstallerImage();
    SeededRandom random(42);
    TestArchive valid;
    valid.image = image;
    valid.entries = {FileEntry("readme.txt", PseudoText(random, 30000)), FileEntry("empty.txt", {}),
                     FileEntry("data.bin", random.Fill(12000)), FileEntry("Setup.exe", built.probe)};
    if (MutatesZstdEntries()) valid.entries = AsZstdEntries(valid.entries);
    built.valid = BuildArchive(valid);
    TestArchive empty;
    empty.image = image;
    built.empty = BuildArchive(empty);
    return built;
  }();
  return launchers;
}

// What one record of a mutant holds, worked out with zlib's streaming
// inflate, or zstd's decoder for what starts as a zstd frame: whether it
// can succeed into `size` bytes, and the bytes it gives.
struct RecordExpectation {
  std::string name;  // up to the first NUL of the 64-byte field
  bool inflates = false;
  Bytes inflated;  // the file holds these, then zeros up to `size`
  uint32_t size = 0;
};

bool InflateWithin(const unsigned char* stream, uint32_t length, uint32_t limit, Bytes& out) {
  z_stream z;
  memset(&z, 0, sizeof(z));
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<unsigned char*>(stream);
  z.avail_in = length;
  unsigned char chunk[16384];
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof(chunk);
    result = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof(chunk) - z.avail_out));
    if (out.size() > limit) result = Z_BUF_ERROR;
  }
  inflateEnd(&z);
  return result == Z_STREAM_END;
}

// zstd's own streaming decoder, which reads frames back to back: they must
// end where the bytes do, within `limit` bytes.
bool DecodeFramesWithin(const unsigned char* frames, uint32_t length, uint32_t limit, Bytes& out) {
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> state(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (state == nullptr) return false;
  ZSTD_inBuffer in = {frames, length, 0};
  unsigned char chunk[16384];
  bool ended = false;
  for (;;) {
    ZSTD_outBuffer chunkOut = {chunk, sizeof(chunk), 0};
    const size_t left = ZSTD_decompressStream(state.get(), &chunkOut, &in);
    if (ZSTD_isError(left)) break;
    out.insert(out.end(), chunk, chunk + chunkOut.pos);
    if (out.size() > limit) break;
    if (left == 0 && in.pos == in.size) {
      ended = true;
      break;
    }
    if (chunkOut.pos == 0 && in.pos == in.size) break;  // cut inside a frame
  }
  return ended;
}

// The codec is told as the launcher tells it; the bytes are judged by the
// codecs' own libraries.
bool DecodesWithin(const unsigned char* stream, uint32_t length, uint32_t size, Bytes& out) {
  return EntryCodecOf(stream, length) == ENTRY_CODEC_ZSTD ? DecodeFramesWithin(stream, length, size, out)
                                                          : InflateWithin(stream, length, size, out);
}

// What the launcher can find in a mutant: whether its footer and directory
// can be read, and then each record.
struct Expectation {
  bool readable = false;
  std::vector<RecordExpectation> records;
};

Expectation Expect(const Bytes& file) {
  Expectation expected;
  if (file.size() < FOOTER_SIZE) return expected;
  PayloadFooter footer = DecodeFooter(&file[file.size() - FOOTER_SIZE]);
  uint64_t directoryEnd = footer.directoryOffset + uint64_t{footer.entryCount} * ENTRY_RECORD_SIZE;
  expected.readable = footer.magic == PAYLOAD_MAGIC &&
                      footer.directoryOffset < READ_POSITION_LIMIT && directoryEnd <= file.size();
  if (!expected.readable) return expected;
  for (uint32_t i = 0; i < footer.entryCount; ++i) {
    PayloadEntry entry = DecodeEntry(&file[footer.directoryOffset + i * ENTRY_RECORD_SIZE]);
    RecordExpectation record;
    record.name.assign(entry.name, strnlen(entry.name, ENTRY_NAME_SIZE));
    record.size = entry.size;
    uint64_t streamEnd = uint64_t{entry.offset} + entry.packedSize;
    record.inflates = entry.offset < READ_POSITION_LIMIT && streamEnd <= file.size() &&
                      DecodesWithin(&file[entry.offset], entry.packedSize, entry.size, record.inflated);
    expected.records.push_back(record);
  }
  return expected;
}

// Windows drops trailing dots and blanks from a file name, and compares
// names without regard to case.
bool SameFileName(std::string recordName, const std::string& fileName) {
  while (!recordName.empty() && (recordName.back() == '.' || recordName.back() == ' ')) {
    recordName.pop_back();
  }
  return _stricmp(recordName.c_str(), fileName.c_str()) == 0;
}

bool FileHolds(const std::string& path, const RecordExpectation& record) {
  Bytes content = ReadBytes(path);
  if (content.size() != record.size || record.inflated.size() > content.size()) return false;
  if (!std::equal(record.inflated.begin(), record.inflated.end(), content.begin())) return false;
  for (size_t i = record.inflated.size(); i < content.size(); ++i) {
    if (content[i] != 0) return false;
  }
  return true;
}

bool IsScratchName(const std::string& name) {
  if (name.compare(0, strlen(kScratchPrefix), kScratchPrefix) != 0) return false;
  std::string digits = name.substr(strlen(kScratchPrefix));
  return digits.size() == 8 && digits.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool EndsWithExe(const std::string& name) {
  return name.size() >= 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0;
}

// What a run left behind.
struct Observation {
  std::string scratch;                 // the scratch directory, or "" when none appeared
  std::vector<std::string> extracted;  // the names in it
  std::vector<StandInRecord> started;  // the stand-in's records
  size_t queued = 0;                   // deletions queued under the temporary directory
};

// Runs the mutant from `run` with `run`\tmp as its temporary directory and
// checks that it exits with 0 and writes nothing outside a scratch directory.
void RunMutant(const Mutant& mutant, const ScopedTempDir& run, Observation& seen) {
  std::string temp = run / "tmp\\";
  std::string recordPath = run / "probe.txt";
  ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(run / "launcher.exe", mutant.file));

  ProcessTree launcher;
  ASSERT_TRUE(launcher.Start("", "\"" + run / "launcher.exe" + "\"", run.Path(),
                             {{"TMP", temp}, {"TEMP", temp}, {"PROBE_RECORD", recordPath}}));
  ASSERT_TRUE(launcher.WaitForExit(kHangGuardMs)) << "the launcher hung";
  EXPECT_EQ(launcher.ExitCode(), 0u) << "a crash shows as an exception code";
  ASSERT_TRUE(launcher.WaitForEmptyJob(kHangGuardMs)) << "what the launcher started hung";

  for (const std::string& name : ListDirectory(run.Path())) {
    EXPECT_TRUE(name == "launcher.exe" || name == "tmp" || name == "probe.txt")
        << "stray file beside the launcher: " << name;
  }
  std::vector<std::string> inTemp = ListDirectory(temp);
  ASSERT_LE(inTemp.size(), 1u) << "more than the scratch directory in the temporary directory";
  if (!inTemp.empty()) {
    ASSERT_TRUE(IsScratchName(inTemp[0]) && DirectoryExists(temp + inTemp[0]))
        << "stray file in the temporary directory: " << inTemp[0];
    seen.scratch = temp + inTemp[0] + "\\";
    seen.extracted = ListDirectory(seen.scratch);
  }
  seen.started = ReadStandInRecords(recordPath);

  // Queued deletions stay inside the scratch directory.
  std::string shortScratch = seen.scratch.empty() ? std::string() : ShortPath(seen.scratch);
  for (const std::string& queued : PendingDeletionsUnder(ShortPath(temp))) {
    ++seen.queued;
    EXPECT_FALSE(shortScratch.empty()) << "queued without a scratch directory: " << queued;
    EXPECT_EQ(_strnicmp(queued.c_str(), shortScratch.c_str(), shortScratch.size()), 0)
        << "queued outside the scratch directory: " << queued;
  }
}

bool HoldsSomeRecord(const Observation& seen, const std::string& name,
                     const std::vector<RecordExpectation>& records) {
  for (const RecordExpectation& record : records) {
    if (SameFileName(record.name, name) && FileHolds(seen.scratch + name, record)) return true;
  }
  return false;
}

// True when every record's file is there, holding what the last record of
// that name inflates to.
bool ExtractedInFull(const Expectation& expected, const Observation& seen) {
  if (!expected.readable) return false;
  const std::vector<RecordExpectation>& records = expected.records;
  for (size_t i = 0; i < records.size(); ++i) {
    const RecordExpectation* last = &records[i];
    for (size_t j = i + 1; j < records.size(); ++j) {
      if (SameFileName(records[j].name, records[i].name)) last = &records[j];
    }
    bool present = false;
    for (const std::string& name : seen.extracted) {
      present = present || (SameFileName(records[i].name, name) &&
                            FileHolds(seen.scratch + name, *last));
    }
    if (!records[i].inflates || !present) return false;
  }
  return true;
}

// The record the launcher should start: the last one named *.exe.
const RecordExpectation* Installer(const Expectation& expected) {
  const RecordExpectation* installer = nullptr;
  for (const RecordExpectation& record : expected.records) {
    if (EndsWithExe(record.name)) installer = &record;
  }
  return installer;
}

class MutatedLauncherTest : public ::testing::TestWithParam<int> {};

TEST_P(MutatedLauncherTest, ExtractsEverythingOrFailsCleanly) {
  const Launchers& base = BaseLaunchers();
  ASSERT_GT(base.valid.size(), base.empty.size()) << "no launcher image at %LAUNCHER_IMAGE%";
  ASSERT_FALSE(base.probe.empty()) << "no stand-in installer at %PROBE_INSTALLER%";
  Mutant mutant = MakeMutant(base.valid, base.empty, EnvironmentNumber("HOSTILE_SEED", 1), GetParam());
  SCOPED_TRACE(mutant.description);

  ScopedTempDir run("hm");
  Observation seen;
  RunMutant(mutant, run, seen);
  if (HasFatalFailure()) return;

  Expectation expected = Expect(mutant.file);
  for (const std::string& name : seen.extracted) {
    EXPECT_TRUE(HoldsSomeRecord(seen, name, expected.records))
        << "extracted file " << name << " is not any record's content";
  }
  bool inFull = ExtractedInFull(expected, seen);
  const RecordExpectation* installer = Installer(expected);
  EXPECT_LE(seen.started.size(), 1u);
  if (!seen.started.empty()) {
    EXPECT_TRUE(inFull) << "the installer was started after a failed extraction";
    EXPECT_NE(seen.started[0].commandLine.find("\"" + seen.scratch), std::string::npos)
        << seen.started[0].commandLine;
  } else if (inFull && installer != nullptr && installer->inflated == base.probe &&
             installer->size == base.probe.size()) {
    ADD_FAILURE() << "every entry was extracted but " << installer->name << " was not started";
  }
  printf("[ mutant   ] %s: %s, %u file(s) extracted, %u queued%s\n", mutant.description.c_str(),
         inFull ? "extracted in full" : "failed", static_cast<unsigned>(seen.extracted.size()),
         static_cast<unsigned>(seen.queued), seen.started.empty() ? "" : ", installer started");
}

INSTANTIATE_TEST_SUITE_P(Seeded, MutatedLauncherTest,
                         ::testing::Range(0, static_cast<int>(EnvironmentNumber("HOSTILE_MUTANTS", 25))));

}  // namespace
