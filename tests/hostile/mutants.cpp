/*
 * Builds one damaged launcher per index: it copies a valid one and lets one kind of mutation edit
 * the bytes. The index chooses the kind, and a generator seeded from seed and index makes the
 * remaining choices. The layout is read from the copy before the first edit, so a later edit finds
 * its target even when the footer is already broken. The number and order of random draws are part
 * of the result: an added draw or a reordered table gives other mutants for the same seed.
 */
#include "tests/hostile/mutants.h"

#include <stdio.h>
#include <string.h>

#include <functional>
#include <vector>

namespace {

// Little-endian, with no bounds check: four bytes must exist from `at` on. Each byte is widened to
// unsigned first, since 0x80 or more shifted by 24 as an int would reach the sign bit.
uint32_t Load32(const Bytes& file, size_t at) {
  return static_cast<uint32_t>(file[at]) | static_cast<uint32_t>(file[at + 1]) << 8 |
         static_cast<uint32_t>(file[at + 2]) << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
}

void Store32(Bytes& file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(value));
  return text;
}

// Where the parts of a valid launcher lie.
struct Layout {
  size_t footer;     // file size - 16
  size_t directory;  // first record
  uint32_t count;
  size_t streams;    // first stream, the end of the image
  size_t Record(uint32_t i) const { return directory + i * ENTRY_RECORD_SIZE; }
};

Layout ReadLayout(const Bytes& file) {
  Layout layout;
  layout.footer = file.size() - FOOTER_SIZE;
  layout.count = Load32(file, layout.footer + 4);
  layout.directory = Load32(file, layout.footer + 8);
  // With no records, the bytes at `directory` already belong to the footer, so the stream area
  // counts as empty. Otherwise the first record's offset marks its start, which relies on that
  // record's stream being stored first.
  layout.streams = layout.count > 0 ? Load32(file, layout.directory) : layout.directory;
  return layout;
}

// One change to a mutant; each appends what it did to the description. The
// layout is the valid launcher's: changes made before may have broken the
// mutant's own footer.
using Mutation = std::function<void(Mutant&, const Layout&, SeededRandom&)>;

// Flips one to three single bits in [from, to). An empty range takes no draw and adds no
// description. Described positions count from the region's start, not the file's.
void FlipBits(Mutant& m, SeededRandom& random, size_t from, size_t to, const char* region) {
  if (to <= from) return;
  uint32_t flips = 1 + random.Below(3);
  for (uint32_t i = 0; i < flips; ++i) {
    size_t at = from + random.Below(static_cast<uint32_t>(to - from));
    unsigned char bit = static_cast<unsigned char>(1u << random.Below(8));
    m.file[at] ^= bit;
    m.description += "; " + std::string(region) + " byte " + std::to_string(at - from) + " ^= " +
                     std::to_string(bit);
  }
}

void FlipFooter(Mutant& m, const Layout& layout, SeededRandom& random) {
  FlipBits(m, random, layout.footer, layout.footer + FOOTER_SIZE, "footer");
}

void FlipDirectory(Mutant& m, const Layout& layout, SeededRandom& random) {
  FlipBits(m, random, layout.directory, layout.footer, "directory");
}

void FlipStreams(Mutant& m, const Layout& layout, SeededRandom& random) {
  FlipBits(m, random, layout.streams, layout.directory, "stream area");
}

void OverwriteRun(Mutant& m, const Layout& layout, SeededRandom& random) {
  size_t span = m.file.size() - layout.streams;
  size_t at = layout.streams + random.Below(static_cast<uint32_t>(span));
  size_t length = 1 + random.Below(32);
  // Keeps the run inside the file, whose size must not change here: 32 bytes wanted at 10 before
  // the end become 10.
  if (length > m.file.size() - at) length = m.file.size() - at;
  Bytes noise = random.Fill(length);
  memcpy(&m.file[at], noise.data(), length);
  m.description += "; " + std::to_string(length) + " random bytes at " + std::to_string(at);
}

void TruncateFile(Mutant& m, const Layout& layout, SeededRandom& random) {
  // A cut through the image leaves nothing the system would start.
  size_t length = layout.streams + random.Below(static_cast<uint32_t>(m.file.size() - layout.streams));
  m.file.resize(length);
  m.description += "; cut to " + std::to_string(length) + " bytes";
}

void CutStreamsKeepTail(Mutant& m, const Layout& layout, SeededRandom& random) {
  size_t span = layout.directory - layout.streams;
  size_t at = layout.streams + random.Below(static_cast<uint32_t>(span));
  size_t length = 1 + random.Below(static_cast<uint32_t>(layout.directory - at));
  // Directory and footer slide down while the positions stored in them stay: after a cut of 100
  // bytes, directoryOffset points 100 bytes past the directory's new start.
  m.file.erase(m.file.begin() + at, m.file.begin() + at + length);
  m.description += "; removed " + std::to_string(length) + " stream bytes at " + std::to_string(at);
}

template <size_t N>
uint32_t Pick(SeededRandom& random, const uint32_t (&values)[N]) {
  return values[random.Below(N)];
}

void BigCount(Mutant& m, const Layout& layout, SeededRandom& random) {
  // The last candidate, from 0x01000000 to 0x01FFFFFF, is drawn before the pick, so it uses up a
  // draw even when another value is chosen.
  const uint32_t counts[] = {layout.count + 1, layout.count + 1000, 0x0000FFFF,
                             0x035E50D7, 0x035E50D8, 0x7FFFFFFF,
                             0x80000000, 0xFFFFFFFF, 0x01000000 | random.Below(1u << 24)};
  uint32_t count = Pick(random, counts);
  Store32(m.file, layout.footer + 4, count);
  m.description += "; entryCount = " + Hex(count);
}

void FarPosition(Mutant& m, const Layout& layout, SeededRandom& random) {
  const uint32_t size = static_cast<uint32_t>(m.file.size());
  const uint32_t positions[] = {0x7FFFFFFF, 0x80000000, 0x7FFFFFF0, 0x80000010, 0xFFFFFFF0,
                                0xFFFFFFFF, 0xFFFFFF00, size,       size - 1,   size - 8};
  uint32_t value = Pick(random, positions);
  // Without records only the footer can take the value. Otherwise directoryOffset is hit one time
  // in three, and the even choice below leaves a third each for a record's offset and packedSize.
  if (layout.count == 0 || random.Below(3) == 0) {
    Store32(m.file, layout.footer + 8, value);
    m.description += "; directoryOffset = " + Hex(value);
    return;
  }
  std::string what;
  uint32_t record = random.Below(layout.count);
  size_t at = layout.Record(record);
  if (random.Below(2) == 0) {
    Store32(m.file, at, value);
    what = "record " + std::to_string(record) + " offset";
  } else {
    Store32(m.file, at + 4, value);
    what = "record " + std::to_string(record) + " packedSize";
  }
  m.description += "; " + what + " = " + Hex(value);
}

void BadSize(Mutant& m, const Layout& layout, SeededRandom& random) {
  if (layout.count == 0) return BigCount(m, layout, random);
  uint32_t record = random.Below(layout.count);
  size_t at = layout.Record(record) + 8;
  uint32_t real = Load32(m.file, at);
  // Unsigned arithmetic wraps: for an entry of size 0, real - 1 is 0xFFFFFFFF, while 0 and real *
  // 2 change nothing, so a mutant can still be valid. In a combined mutant, `real` may already be
  // damaged.
  const uint32_t sizes[] = {0,          1,          real - 1,   real + 1,   real * 2,
                            0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 0x7FFFFFF0};
  uint32_t value = Pick(random, sizes);
  Store32(m.file, at, value);
  m.description += "; record " + std::to_string(record) + " size = " + Hex(value);
}

void SetName(Mutant& m, uint32_t record, size_t at, const char* name) {
  // Clearing the whole field removes the old name's tail and terminates the new one, provided that
  // `name` is shorter than ENTRY_NAME_SIZE.
  memset(&m.file[at], 0, ENTRY_NAME_SIZE);
  memcpy(&m.file[at], name, strlen(name));
  m.description += "; record " + std::to_string(record) + " name = \"" + name + "\"";
}

void BadName(Mutant& m, const Layout& layout, SeededRandom& random) {
  if (layout.count == 0) return FlipFooter(m, layout, random);
  // Half of them try to climb out of the scratch directory.
  static const char* const kEscapes[] = {"..\\escape.txt", "..\\..\\escape.txt", "..\\tmp\\x"};
  static const char* const kOthers[] = {"sub\\inner.txt", "/rooted.txt", "C:drive.txt",
                                        "\\\\server\\share", "..", ".", "", "a:b",
                                        "readme.txt.", "trailing ", "Readme.TXT"};
  const uint32_t others = sizeof(kOthers) / sizeof(kOthers[0]);
  uint32_t record = random.Below(layout.count);
  size_t at = layout.Record(record) + 12;
  // With 11 other names the draw is 0 to 25: 0 to 10 pick one of them, 11 fills the field without
  // a terminator, 12 flips bits in the name, and 13 to 25 pick an escape.
  uint32_t choice = random.Below(2 * (others + 2));
  if (choice >= others + 2) {
    SetName(m, record, at, kEscapes[choice % 3]);
  } else if (choice == others) {
    memset(&m.file[at], 'N', ENTRY_NAME_SIZE);
    m.description += "; record " + std::to_string(record) + " name has no terminator";
  } else if (choice == others + 1) {
    FlipBits(m, random, at, at + ENTRY_NAME_SIZE, ("record " + std::to_string(record) + " name").c_str());
  } else {
    SetName(m, record, at, kOthers[choice]);
  }
}

// Records that share or swap streams and names: valid streams of the wrong
// size, one file written twice.
void CrossRecords(Mutant& m, const Layout& layout, SeededRandom& random) {
  if (layout.count < 2) return FarPosition(m, layout, random);
  uint32_t a = random.Below(layout.count);
  // Steps 1 to count - 1 places on from a, wrapping, so b never equals a: with four records and a
  // = 3, the steps give 0, 1 or 2.
  uint32_t b = (a + 1 + random.Below(layout.count - 1)) % layout.count;
  if (random.Below(2) == 0) {
    memcpy(&m.file[layout.Record(a)], &m.file[layout.Record(b)], 8);
    m.description += "; record " + std::to_string(a) + " takes the stream of record " +
                     std::to_string(b);
  } else {
    memcpy(&m.file[layout.Record(a) + 12], &m.file[layout.Record(b) + 12], ENTRY_NAME_SIZE);
    m.description += "; record " + std::to_string(a) + " takes the name of record " +
                     std::to_string(b);
  }
}

void Combined(Mutant& m, const Layout& layout, SeededRandom& random) {
  // Only kinds that keep the file's length may stand here, because the next change still uses the
  // layout's offsets; after a cut they could point past the end. The 5 below must match this list.
  const Mutation kinds[] = {FlipFooter, FlipDirectory, FlipStreams, OverwriteRun, BadSize};
  uint32_t changes = 2 + random.Below(2);
  for (uint32_t i = 0; i < changes; ++i) kinds[random.Below(5)](m, layout, random);
}

struct Kind {
  const char* name;
  Mutation apply;
  bool mayUseEmpty;  // also makes sense on a launcher with no entries
};

// A kind marked true must cope with no records: footer bits and big count touch only the footer,
// and far position checks the count first.
const Kind kKinds[] = {
    {"footer bits", FlipFooter, true},      {"directory bits", FlipDirectory, false},
    {"stream bits", FlipStreams, false},    {"random run", OverwriteRun, false},
    {"truncation", TruncateFile, false},    {"streams cut", CutStreamsKeepTail, false},
    {"big count", BigCount, true},          {"far position", FarPosition, true},
    {"bad size", BadSize, false},           {"bad name", BadName, false},
    {"crossed records", CrossRecords, false}, {"combined", Combined, false},
};

}  // namespace

// The state moves on by an odd constant, wrapping at 64 bits, so it visits all 2^64 values before
// repeating. The shifts and multiplications scramble a copy and never feed back into it.
uint64_t SeededRandom::Next() {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint32_t SeededRandom::Below(uint32_t bound) {
  return bound == 0 ? 0 : static_cast<uint32_t>(Next() % bound);
}

Bytes SeededRandom::Fill(size_t count) {
  Bytes bytes(count);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(Next());
  return bytes;
}

int MutationKindCount() { return static_cast<int>(sizeof(kKinds) / sizeof(kKinds[0])); }

Mutant MakeMutant(const Bytes& valid, const Bytes& empty, uint64_t seed, int index) {
  const Kind& kind = kKinds[index % MutationKindCount()];
  // Neighbouring seeds start more than 2^40 apart, further than an int index reaches, so their
  // series share no starting state. Seed 2 with index 3 starts at 0x20000000369.
  SeededRandom random(seed * 0x100000001B3ull + static_cast<uint64_t>(index));
  bool useEmpty = kind.mayUseEmpty && random.Below(4) == 0;
  Mutant m;
  m.file = useEmpty ? empty : valid;
  m.description = std::string("#") + std::to_string(index) + " " + kind.name +
                  (useEmpty ? " on the empty launcher" : " on the four-entry launcher");
  kind.apply(m, ReadLayout(m.file), random);
  return m;
}
