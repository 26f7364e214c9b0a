// Payloads of a few MiB for the extraction on the pool of threads, shared by
// the pool's driver tests: contents that deflate keeps as stored blocks or
// shrinks with matches, cut entries whose index a case may make lie, and
// what a run must leave when it fails at an entry.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tests/launcher/driver_run.h"
#include "tests/support/payload_builder.h"

constexpr size_t MIB = size_t{1} << 20;

// How many processors the system reports; the pool's threads run at once
// only on two or more.
DWORD Processors();
constexpr char ONE_PROCESSOR[] = "this machine has one processor: the pool's threads would take turns";

// Words of a small vocabulary: deflate shrinks them with matches of every
// distance, so a piece's blocks are dynamic ones whose matches must stay
// inside the piece.
Bytes TextLikeBytes(size_t length, unsigned seed);

// An entry's content, its zlib stream cut into pieces and the records of
// those pieces, for a case to change before it becomes an entry.
struct CutStream {
  Bytes content;
  Bytes stream;
  std::vector<PieceRecord> pieces;
};

// `content` cut into pieces of `pieceSize`, the last one shorter.
CutStream CutEvery(const Bytes& content, uint32_t pieceSize);

TestEntry CutEntry(const std::string& name, const CutStream& cut);

// The Adler-32 that ends the stream, as stored: most significant byte first.
void SetStreamAdler(Bytes& stream, uint32_t adler);
// The Adler-32 of the pieces' bytes one after the other, by their records.
uint32_t CombinedAdler(const std::vector<PieceRecord>& pieces);
// Moves piece `index`'s end `bytes` earlier and gives them to the piece
// after it: the sizes still add up, and each Adler-32 is that of the bytes
// the record now claims, so only inflating tells the lie.
void MoveCut(const Bytes& content, std::vector<PieceRecord>& pieces, size_t index, uint32_t bytes);

// A launcher file for the driver holding `entries` after a piece index.
Bytes IndexedLauncher(const std::vector<TestEntry>& entries);

// Where the stream of entry `entry` of `launcher` starts, by its directory:
// the offset at which the launcher reads it, or the first piece of it.
uint32_t StreamOffset(const Bytes& launcher, size_t entry);

// The file at `path` holds exactly `content`; says where it differs if not.
::testing::AssertionResult HoldsExactly(const std::string& path, const Bytes& content);

// Names in `scratch` other than `ignored`.
std::vector<std::string> LeftIn(const std::string& scratch, const std::string& ignored = "");

// What writing one entry after the other leaves when the run fails at
// entry `kept` (or succeeds, when it is `entries.size()`): the files of
// the entries before it whole, queued in directory order, and nothing else
// in `scratch` but the file `foreign`, which is not the run's; the
// installer started only when every entry was written; every handle, block
// and thread given back.
void ExpectKeptFirst(const DriverRun& run, const std::vector<TestEntry>& entries, size_t kept,
                     const std::string& scratch, const std::string& foreign = "");

bool WasCreated(const DriverRun& run, const std::string& path);
