// Reads an existing launcher by the launcher's own rules, and says in one
// phrase what the launcher would stumble on.
//
// Zlib streams are decoded here with zlib, which is a little stricter than
// the launcher's inflater (libdeflate): libdeflate also takes a dynamic
// block that declares up to 288 literal/length and 32 distance codes, where
// zlib stops at 286 and 30. So verify may refuse a stream for those counts
// that the launcher would still extract (no deflate encoder writes them);
// tests/payload/inflate_test.cpp holds the two to the same result on every
// other stream it tries.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "packer/host/fault.h"
#include "packer/host/host_files.h"
#include "payload/entry_codec.h"
#include "payload/payload_format.h"
#include "payload/payload_reader.h"

struct ArchiveView {
  uint64_t fileSize = 0;
  uint32_t end = 0;              // where the footer ends: the file's end, or the certificate table's start
  uint32_t certificateSize = 0;  // 0 for an unsigned launcher
  PayloadFooter footer = {};
  PayloadArchive archive = {};   // as the launcher's reading sequence found it
  std::vector<PayloadEntry> entries;
  PieceIndexPlace index = {};    // found false: none, or one the launcher ignores
  bool indexIgnored = false;     // a tag was there, but its records did not hold together
  std::vector<unsigned char> pieceRecords;
  std::vector<EntryCodec> codecs;  // each entry's, by ReadEntryCodec; zlib for one out of place
};

// Where entry `index`'s pieces lie among the view's records; none when the
// archive has no index or the entry is not cut.
EntryPieces PiecesOf(const ArchiveView& view, size_t index);

// Reads the footer, the directory, each entry's codec and the piece index.
// Returns "" on success, or the first
// fault: a file too short or too large, a footer at or beyond 2 GiB, the
// wrong magic, a directory length beyond 32 bits, a directory at or beyond
// 2 GiB or outside the file. `view` holds what was read up to the fault.
[[nodiscard]] Fault ReadArchive(const InputFile& file, ArchiveView& view);

// The fault of an entry's place in the file, or "": data at or beyond 2 GiB,
// or reaching outside the file or into the certificate table.
[[nodiscard]] Fault EntryRangeFault(const ArchiveView& view, const PayloadEntry& entry);

// What an entry's stream shares bytes with; the launcher reads each entry
// on its own, so overlapping streams are no fault to it, but they let a small
// file claim any amount of output.
struct StreamOverlap {
  enum With { NOTHING, ENTRY, DIRECTORY, FOOTER };
  With with = NOTHING;
  size_t entry = 0;  // the other entry, when `with` is ENTRY
};

// For each entry whose data lies in the file, the first thing its stream
// overlaps: the directory, the footer, or another such entry's stream.
// Empty streams overlap nothing. O(n log n) in the number of entries.
std::vector<StreamOverlap> FindOverlaps(const ArchiveView& view);

// The codec of an entry whose place passed EntryRangeFault, from its first
// bytes as the launcher tells it; zlib when they cannot be read, which
// InflateEntry then reports.
EntryCodec ReadEntryCodec(const InputFile& file, const PayloadEntry& entry);

// "zlib" or "zstd".
const char* CodecName(EntryCodec codec);

// The most bytes `packedSize` bytes can decode to: deflate codes at most 258
// bytes in 2 bits; a zstd block of 4 bytes repeats one byte up to 128 KiB.
uint64_t MaxInflatedSize(EntryCodec codec, uint32_t packedSize);

// The fault of entry `index` in what it claims, or "": its stream overlaps
// something (`otherLabel` names the entry in `overlaps[index]`), its size is
// beyond what its stream can inflate to, or the launcher cannot hold it.
// Checked before any inflation, so that work and output stay proportional
// to the file, not to what its records claim.
std::string ClaimFault(const ArchiveView& view, const std::vector<StreamOverlap>& overlaps, size_t index,
                       const std::string& otherLabel);

// Receives inflated bytes in order; returns false to stop.
using InflateSink = std::function<bool(const unsigned char* data, size_t length)>;

// The fault of a cut entry's pieces as the launcher meets them, or "": cuts
// that do not fit its stream, cuts of the other codec's kind, and each piece
// decoded on its own as the launcher decodes it, which must give its size
// and Adler-32. A piece of a zlib stream must end where the next begins, and
// the last be followed by the stream's Adler-32, the piece Adler-32s
// combined; a piece of zstd frames must be whole frames by the archive's
// rules that fill its bytes up to the next piece, the last up to the
// entry's end.
[[nodiscard]] Fault PiecesFault(const InputFile& file, const ArchiveView& view, size_t index);

// Decodes the entry as the launcher does, a zlib stream or zstd frames by
// its codec, passing the bytes to `sink` when one is given. Returns "" when
// the data are whole and decode to exactly `size` bytes, else the fault: a
// bad stream (corrupt, a bad check value, a preset dictionary, cut short), a
// frame the archive's rules refuse (payload/entry_codec.h), too much output,
// or too little (which the launcher would pad with zeros, for a zlib stream,
// and refuse, for zstd frames). When the sink stops, the result is "the
// output could not be written".
[[nodiscard]] Fault InflateEntry(const InputFile& file, const PayloadEntry& entry, const InflateSink& sink);
