/*
 * Checks a launcher's archive from outside and words each fault as a phrase, with "" for none.
 * ReadArchive fills an ArchiveView with the footer, entries, codecs and piece records, and the
 * later checks read from that view. EntryRangeFault judges an entry's place, FindOverlaps and
 * ClaimFault judge what its record claims, and only after these should InflateEntry or PiecesFault
 * decode data. Decoding goes through one loop for zlib streams and another for zstd frames; the
 * frame loop serves whole entries and single pieces alike, told apart by a FrameSpan.
 */
#include "packer/archive/archive_reader.h"

#include <stdio.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>

#include "packer/archive/layout.h"
#include "packer/host/byte_buffer.h"
#include "packer/host/hex.h"
#include "payload/piece_index.h"

namespace {

// The streaming loops hold one buffer of this size for input and one for output, 512 KiB together,
// however large the entry is.
constexpr size_t kChunkSize = 256 * 1024;

// zlib's inflate state, ended with its scope.
class Inflater {
 public:
  // `ready` records whether there is state to free, so the destructor does not end a stream that
  // never started.
  Inflater() { ready = inflateInit(&stream) == Z_OK; }
  ~Inflater() {
    if (ready) (void)inflateEnd(&stream);
  }
  // zlib's internal state belongs to this one z_stream; a copy would share it and end it a second
  // time.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool Ready() const { return ready; }
  z_stream& Stream() { return stream; }

 private:
  z_stream stream = {};
  bool ready = false;
};

// zlib sets `msg` for corrupt data but not for every status: input that stops early gives
// Z_BUF_ERROR without one, which reads "zlib error -5".
std::string StreamFault(int status, const z_stream& stream) {
  if (status == Z_NEED_DICT) return "bad stream: it needs a preset dictionary";
  std::string reason = stream.msg != nullptr ? stream.msg : "zlib error " + std::to_string(status);
  return "bad stream: " + reason;
}

// Adapts InputFile to the read callback of PayloadSource, so the payload reader's functions can
// run on it; `file` must be the pointer that ReadArchive stored there.
bool ReadFromInputFile(void* file, uint32_t offset, uint32_t length, void* buffer) {
  return static_cast<const InputFile*>(file)->ReadAt(offset, buffer, length);
}

std::string Range(uint32_t length, uint32_t offset) {
  return std::to_string(length) + " bytes at " + Hex(offset);
}

std::string DataOf(const PayloadEntry& entry) { return "its data (" + Range(entry.packedSize, entry.offset) + ")"; }

// The messages for the faults of the launcher's reading sequence.
std::string ArchiveFault(PayloadFault fault, const ArchiveView& view) {
  const PayloadFooter& footer = view.archive.footer;
  switch (fault) {
    case PAYLOAD_OK:
      return "";
    case PAYLOAD_HEAD_UNREADABLE:
      return "the file cannot be read";
    case PAYLOAD_NO_FOOTER:
      return view.certificateSize != 0 ? "the file is too short to hold a footer before its certificate table"
                                       : "the file is too short to hold a footer";
    case PAYLOAD_FOOTER_BEYOND_LIMIT:
      return "the footer starts at or beyond 2 GiB (" + Hex(view.end - FOOTER_SIZE) + ")";
    case PAYLOAD_FOOTER_UNREADABLE:
      return "the footer cannot be read";
    case PAYLOAD_WRONG_MAGIC:
      return "wrong magic " + Hex(footer.magic) + " (expected " + Hex(PAYLOAD_MAGIC) +
             "): no payload archive ends this file";
    case PAYLOAD_DIRECTORY_TOO_LONG:
      return "the directory length (" + std::to_string(footer.entryCount) + " entries of 76 bytes) is beyond 32 bits";
    case PAYLOAD_DIRECTORY_BEYOND_LIMIT:
      return "the directory starts at or beyond 2 GiB (" + Hex(footer.directoryOffset) + ")";
    case PAYLOAD_DIRECTORY_OUTSIDE:
      return "the directory (" + Range(view.archive.directoryLength, footer.directoryOffset) + ") lies outside the file";
    case PAYLOAD_DIRECTORY_UNREADABLE:
      return "the directory cannot be read";
    default:
      return "unexpected fault " + std::to_string(fault);
  }
}

std::string EntryFault(PayloadFault fault, const PayloadEntry& entry) {
  switch (fault) {
    case PAYLOAD_OK:
      return "";
    case PAYLOAD_ENTRY_BEYOND_LIMIT:
      return "its data starts at or beyond 2 GiB (" + Hex(entry.offset) + ")";
    case PAYLOAD_ENTRY_IN_CERTIFICATE_TABLE:
      return DataOf(entry) + " reaches into the certificate table";
    case PAYLOAD_ENTRY_OUTSIDE:
      return DataOf(entry) + " lies outside the file";
    case PAYLOAD_ENTRY_UNREADABLE:
      return "its data cannot be read";
    default:
      return "unexpected fault " + std::to_string(fault);
  }
}

// The largest window zstd decodes in this address space.
constexpr int kWindowLogMax = sizeof(size_t) == 4 ? 30 : 31;

// zstd's streaming decoder state, freed with its scope.
class ZstdStream {
 public:
  ZstdStream() : state(ZSTD_createDStream()) {
    // The frame rules bound the window by the content, which ClaimFault
    // bounded before: the library's own limit would refuse large entries.
    if (state != nullptr) (void)ZSTD_DCtx_setParameter(state, ZSTD_d_windowLogMax, kWindowLogMax);
  }
  // zstd accepts null here, so a failed creation needs no test.
  ~ZstdStream() { (void)ZSTD_freeDStream(state); }
  ZstdStream(const ZstdStream&) = delete;
  ZstdStream& operator=(const ZstdStream&) = delete;

  ZSTD_DStream* Get() const { return state; }

 private:
  ZSTD_DStream* state;
};

// Frames the archive's rules hold to one span of the file: an entry's data,
// or one piece of them, whose frames must fill its bytes and its size.
struct FrameSpan {
  uint64_t offset;      // in the file
  uint32_t packedSize;
  uint32_t size;        // what the frames decode to
  const char* what;     // "entry" or "piece", for the messages
};

// A whole entry as one span: its frames together must use up packedSize and give size.
FrameSpan SpanOf(const PayloadEntry& entry) { return {entry.offset, entry.packedSize, entry.size, "entry"}; }

// `room` is what the frames before this one left of the span's size; it appears only in the
// message for content that is too large.
std::string FrameFault(ZstdFrameFault fault, uint64_t room, const FrameSpan& span) {
  switch (fault) {
    case ZSTD_FRAME_OK:
      return "";
    case ZSTD_FRAME_NOT_A_FRAME:
      return "bad frame: no zstd frame starts here (a skippable frame, or other data)";
    case ZSTD_FRAME_HEADER_CUT:
      return "bad frame: its data end inside a frame header";
    case ZSTD_FRAME_RESERVED_BIT:
      return "bad frame: a reserved bit is set";
    case ZSTD_FRAME_NO_CONTENT_SIZE:
      return "bad frame: it does not state its content size";
    case ZSTD_FRAME_CONTENT_TOO_LARGE:
      return "bad frame: its content is more than the " + std::to_string(room) + " bytes left of the " + span.what +
             "'s size";
    case ZSTD_FRAME_WINDOW_TOO_LARGE:
      return "bad frame: its window is larger than its content";
    case ZSTD_FRAME_DICTIONARY:
      return "bad frame: it needs a dictionary";
    case ZSTD_FRAME_NO_CHECKSUM:
      return "bad frame: it carries no checksum";
  }
  return "bad frame";
}

// Reads a span's bytes in chunks, in order.
class ChunkReader {
 public:
  ChunkReader(const InputFile& file, const FrameSpan& span) : file(file), span(span), chunk(kChunkSize) {}

  // Offset in the span of the next byte not yet taken.
  uint64_t Position() const { return read - (input.size - input.pos); }
  // Counts bytes the decoder has taken, not bytes read from the file: with 256 KiB read and 1000
  // of them still in the buffer, the position is 1000 short of `read`.
  bool AtEnd() const { return Position() == span.packedSize; }

  // Refills the buffer once it is used up; false when the data cannot be read.
  bool Fill() {
    // At the span's end this succeeds without adding input, so a caller that needs more bytes must
    // test for an empty buffer itself.
    if (input.pos < input.size || read == span.packedSize) return true;
    size_t length = span.packedSize - read < kChunkSize ? static_cast<size_t>(span.packedSize - read) : kChunkSize;
    if (!file.ReadAt(span.offset + read, chunk.data(), length)) return false;
    read += length;
    input = {chunk.data(), length, 0};
    return true;
  }

  // The decoder advances `pos` directly; Position and Fill work from it, so nothing else needs to
  // report what was consumed.
  ZSTD_inBuffer input = {nullptr, 0, 0};

 private:
  const InputFile& file;
  // Held by reference, so the span must outlive the reader.
  const FrameSpan& span;
  std::vector<unsigned char> chunk;
  uint64_t read = 0;
};

// One frame's header, read where the frame starts, checked by the
// launcher's rules; its content size in `contentSize`.
std::string CheckFrameAt(const InputFile& file, const FrameSpan& span, uint64_t position, uint64_t room,
                         uint32_t& contentSize) {
  // The header is read from the file again, not taken from ChunkReader's buffer, because it may
  // straddle the end of a chunk. Close to the span's end fewer bytes are read, so that bytes after
  // the span cannot pass for part of the header.
  unsigned char header[ZSTD_FRAME_HEADER_MAX];
  size_t length = std::min<uint64_t>(sizeof(header), span.packedSize - position);
  if (!file.ReadAt(span.offset + position, header, length)) return "its data cannot be read";
  return FrameFault(CheckZstdFrameHeader(header, static_cast<uint32_t>(length), static_cast<uint32_t>(room),
                                         contentSize),
                    room, span);
}

// The launcher's rules for zstd frames, applied while streaming them.
std::string DecodeFrames(const InputFile& file, const FrameSpan& span, const InflateSink& sink) {
  ZstdStream stream;
  if (stream.Get() == nullptr) return "zstd could not start";
  ChunkReader reader(file, span);
  std::vector<unsigned char> out(kChunkSize);
  uint64_t produced = 0;
  // The body runs at least once, so even a span without bytes has to pass the frame header check.
  do {
    uint32_t contentSize = 0;
    // Each frame may claim only what is left: in a span of size 100, after a frame of 60 bytes the
    // next may state at most 40. This keeps `produced` from passing span.size and the subtraction
    // from wrapping.
    std::string fault = CheckFrameAt(file, span, reader.Position(), span.size - produced, contentSize);
    if (!fault.empty()) return fault;
    (void)ZSTD_DCtx_reset(stream.Get(), ZSTD_reset_session_only);
    uint64_t frameProduced = 0;
    // ZSTD_decompressStream returns 0 once a frame is decoded and flushed; the starting 1 only
    // lets the loop begin.
    size_t left = 1;
    while (left != 0) {
      if (!reader.Fill()) return "its data cannot be read";
      // Fill leaves the buffer empty only at the span's end, so a frame still unfinished here was
      // cut short.
      if (reader.input.pos == reader.input.size) return "bad stream: its data end before the frame does";
      ZSTD_outBuffer output = {out.data(), out.size(), 0};
      // Decoding stops at the end of the frame, even with more input in the buffer. Position then
      // points at the next frame's first byte, where the next header check starts.
      left = ZSTD_decompressStream(stream.Get(), &output, &reader.input);
      if (ZSTD_isError(left)) return std::string("bad stream: ") + ZSTD_getErrorName(left);
      frameProduced += output.pos;
      // Tested before the sink is called, so bytes beyond the stated content size are not passed
      // on.
      if (frameProduced > contentSize) return "bad stream: a frame decodes to more than its content size";
      if (sink && output.pos > 0 && !sink(out.data(), output.pos)) return "the output could not be written";
    }
    if (frameProduced != contentSize) return "bad stream: a frame decodes to less than its content size";
    produced += contentSize;
  } while (!reader.AtEnd());
  if (produced != span.size) {
    return "wrong size: its frames hold " + std::to_string(produced) + " bytes, its record says " +
           std::to_string(span.size);
  }
  return "";
}

// Half-open, so neighbours that touch, such as 0 to 10 and 10 to 20, do not overlap. An empty span
// strictly inside another would count as overlapping, which is why FindOverlaps leaves empty
// streams out.
struct Span {
  uint64_t start;
  uint64_t end;
  bool Overlaps(const Span& other) const { return start < other.end && other.start < end; }
};

// Widened before adding, since offset and length are 32 bits each and their sum could wrap.
Span StreamSpan(const PayloadEntry& entry) { return {entry.offset, uint64_t{entry.offset} + entry.packedSize}; }

}  // namespace

Fault ReadArchive(const InputFile& file, ArchiveView& view) {
  if (!file.Size(view.fileSize)) return "its size cannot be read";
  // The launcher sees a file of 4 GiB or more as 0xFFFFFFFF bytes long, and
  // its footer read would then start far beyond 2 GiB.
  if (view.fileSize > UINT32_MAX) return "the file is 4 GiB or larger, so its footer lies beyond 2 GiB";

  // The cast to 32 bits relies on the size test above. The const_cast only fits the callback's
  // void pointer; ReadFromInputFile turns it back to const.
  PayloadSource source = {const_cast<InputFile*>(&file), ReadFromInputFile, static_cast<uint32_t>(view.fileSize)};
  PayloadFault fault = LocateArchive(source, view.archive);
  // Copied before the fault is looked at, because ArchiveFault words its messages from these
  // fields and the caller gets what was read even on failure.
  view.end = view.archive.end;
  view.certificateSize = static_cast<uint32_t>(view.fileSize) - view.end;
  view.footer = view.archive.footer;
  if (fault != PAYLOAD_OK) return ArchiveFault(fault, view);

  std::vector<unsigned char> directory(view.archive.directoryLength);
  fault = ReadArchiveDirectory(source, view.archive, directory.data());
  if (fault != PAYLOAD_OK) return ArchiveFault(fault, view);
  // A view may be used again, so entries of an earlier read must not stay in front of the new
  // ones.
  view.entries.clear();
  view.codecs.clear();
  for (uint32_t i = 0; i < view.footer.entryCount; ++i) {
    view.entries.push_back(DecodeEntry(directory.data() + static_cast<size_t>(i) * ENTRY_RECORD_SIZE));
    const PayloadEntry& entry = view.entries.back();
    // One codec is pushed per entry to keep `codecs` and `entries` on the same index. An entry out
    // of place is not read at all and gets zlib as a filler.
    view.codecs.push_back(CheckEntryRange(view.archive, entry) == PAYLOAD_OK ? ReadEntryCodec(file, entry)
                                                                             : ENTRY_CODEC_ZLIB);
  }
  if (LocatePieceIndex(source, view.archive, view.index) != PAYLOAD_OK) return "the piece index cannot be read";
  view.pieceRecords.resize(view.index.recordsLength);
  // Remembered now because ReadPieceIndex can turn `found` off when the records do not hold
  // together. Found before and not after means an index that is present but ignored, which is no
  // fault of the archive.
  const bool tagged = view.index.found;
  if (ReadPieceIndex(source, view.archive, view.index, view.pieceRecords.data()) != PAYLOAD_OK) {
    return "the piece index cannot be read";
  }
  view.indexIgnored = tagged && !view.index.found;
  // Records of an ignored index are dropped, in step with PiecesOf, which then reports each entry
  // as uncut.
  if (!view.index.found) view.pieceRecords.clear();
  return "";
}

EntryPieces PiecesOf(const ArchiveView& view, size_t index) {
  if (!view.index.found) return {0, 0};
  return FindEntryPieces(view.pieceRecords.data(), view.index.recordCount, static_cast<uint32_t>(index));
}

namespace {

// Inflates the raw deflate bytes of one piece, which must use all of
// `packed`, into exactly `size` bytes; "" or the fault.
std::string InflatePieceData(const Bytes& packed, uint32_t size, size_t& used, Bytes& out) {
  // Negative window bits select raw deflate, without zlib header or trailer, as a piece cut from
  // the middle of a stream has neither.
  z_stream stream = {};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return "zlib could not start";
  // One byte more than expected, so that too much output shows: a piece of size 100 gets 101
  // bytes, and one that inflates to 101 ends normally but fails the caller's size comparison.
  // Longer output cannot finish in the buffer and comes back as a stream fault.
  out.assign(static_cast<size_t>(size) + 1, 0);
  stream.next_in = const_cast<unsigned char*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int status = inflate(&stream, Z_FINISH);
  std::string fault = status == Z_STREAM_END ? "" : StreamFault(status, stream);
  // Tells the caller where the deflate data ended, which for the last piece is where the trailer
  // must start.
  used = packed.size() - stream.avail_in;
  out.resize(out.size() - stream.avail_out);
  (void)inflateEnd(&stream);
  return fault;
}

// The index counts from 0, the label from 1: index 0 with count 3 gives "piece 1 of 3".
std::string PieceLabel(uint32_t index, uint32_t count) {
  return "piece " + std::to_string(index + 1) + " of " + std::to_string(count);
}

// `first` counts records across the whole index and `index` counts within the entry: with first 5,
// index 2 is record 7.
PieceRecord PieceAt(const unsigned char* records, const EntryPieces& pieces, uint32_t index) {
  return DecodePieceRecord(records + (pieces.first + index) * size_t{PIECE_RECORD_SIZE});
}

// Each piece of a zlib stream inflated raw on its own, as the launcher
// inflates it: from right after the header, each but the last given the
// final block that stops it where the next piece starts.
std::string ZlibPiecesFault(const InputFile& file, const PayloadEntry& entry, const unsigned char* records,
                            const EntryPieces& pieces, uint32_t streamAdler) {
  Bytes header(ZLIB_HEADER_SIZE);
  if (!file.ReadAt(entry.offset, header.data(), header.size())) return "its data cannot be read";
  if (!IsZlibHeader(header.data())) return "bad stream: its zlib header is wrong";
  for (uint32_t i = 0; i < pieces.count; ++i) {
    const PieceRecord piece = PieceAt(records, pieces, i);
    const bool last = i + 1 == pieces.count;
    const std::string label = PieceLabel(i, pieces.count);
    Bytes packed(PiecePackedSpan(entry, records, pieces, i));
    if (!file.ReadAt(uint64_t{entry.offset} + piece.offset, packed.data(), packed.size())) {
      return "its data cannot be read";
    }
    if (!last) packed.insert(packed.end(), PIECE_END, PIECE_END + PIECE_END_SIZE);
    size_t used = 0;
    Bytes out;
    std::string fault = InflatePieceData(packed, piece.size, used, out);
    if (!fault.empty()) return label + ": " + fault;
    // Catches both short output and the one extra byte that InflatePieceData leaves room for.
    if (out.size() != piece.size) return label + ": it does not inflate to its size of " + std::to_string(piece.size) + " bytes";
    // 1 is the starting value of Adler-32, so each piece's sum stands by itself and does not
    // continue the previous one's.
    if (Adler32(1, out.data(), piece.size) != piece.adler) return label + ": its Adler-32 is wrong";
    // `used` includes the appended PIECE_END. A piece with a final block of its own stops before
    // those bytes, leaves some unused and is refused.
    if (!last && used != packed.size()) return label + ": it does not end where the next piece starts";
    // The length is tested first, so the trailer is read only when its bytes are there. The
    // expected value was worked out by CheckEntryPieces from the piece records, which ties the
    // pieces to the stream's own checksum.
    if (last && (packed.size() - used < ZLIB_TRAILER_SIZE || StreamAdlerOf(&packed[used]) != streamAdler)) {
      return "its stream's Adler-32 is not that of its pieces";
    }
  }
  return "";
}

// Each piece of zstd frames decoded on its own, as the zstd launcher
// decodes it: frames by the archive's rules that fill the piece's bytes,
// up to the next piece or the entry's end, and decode to its size.
std::string FramePiecesFault(const InputFile& file, const PayloadEntry& entry, const unsigned char* records,
                             const EntryPieces& pieces) {
  for (uint32_t i = 0; i < pieces.count; ++i) {
    const PieceRecord piece = PieceAt(records, pieces, i);
    const std::string label = PieceLabel(i, pieces.count);
    const uint32_t span = PiecePackedSpan(entry, records, pieces, i);
    const uint32_t rest = entry.packedSize - piece.offset;
    // For the last piece `rest` runs to the entry's end. A shorter span would leave the bytes
    // behind it undecoded, so this is reported before decoding.
    if (i + 1 == pieces.count && span != rest) {
      return label + ": its " + std::to_string(rest) + " packed bytes are more than a piece may take; the launcher "
             "reads only " + std::to_string(span) + " of them";
    }
    // With a null buffer zlib's adler32 returns the starting value, 1.
    uLong adler = adler32(0, nullptr, 0);
    // The temporary FrameSpan lives until the call returns, long enough for the ChunkReader that
    // refers to it. The sink keeps a running sum in place of the output, so a large piece is never
    // held whole.
    std::string fault = DecodeFrames(file, {uint64_t{entry.offset} + piece.offset, span, piece.size, "piece"},
                                     [&](const unsigned char* data, size_t length) {
                                       adler = adler32(adler, data, static_cast<uInt>(length));
                                       return true;
                                     });
    if (!fault.empty()) return label + ": " + fault;
    if (adler != piece.adler) return label + ": its Adler-32 is wrong";
  }
  return "";
}

// The launcher takes pieces cut after a zlib header for a zlib stream's and
// pieces from the entry's first byte for frames, whatever the data are.
std::string CutCodecFault(bool frames, EntryCodec codec) {
  if (frames && codec != ENTRY_CODEC_ZSTD) {
    return "its pieces in the piece index are cut as zstd frames (the first at its start), but its data are a "
           "zlib stream";
  }
  if (!frames && codec == ENTRY_CODEC_ZSTD) {
    return "its pieces in the piece index are cut as a zlib stream (the first after its header), but its data "
           "are zstd frames";
  }
  return "";
}

}  // namespace

Fault PiecesFault(const InputFile& file, const ArchiveView& view, size_t index) {
  const PayloadEntry& entry = view.entries[index];
  const EntryPieces pieces = PiecesOf(view, index);
  const unsigned char* records = view.pieceRecords.data();
  uint32_t streamAdler = 0;
  // Must come first: the functions below take offsets and lengths from these records without
  // checking them again. It also yields `streamAdler`, which only the zlib branch uses.
  if (!CheckEntryPieces(entry, records, pieces, streamAdler)) {
    return "its pieces in the piece index do not fit its stream and size";
  }
  const bool frames = PiecesAreFrames(records, pieces);
  // Settled before decoding, so a cut of the wrong kind is named as such and not as a corrupt
  // stream or a bad frame.
  std::string fault = CutCodecFault(frames, view.codecs[index]);
  if (!fault.empty()) return fault;
  return frames ? FramePiecesFault(file, entry, records, pieces)
                : ZlibPiecesFault(file, entry, records, pieces, streamAdler);
}

// Judges only offset and length against the archive found by ReadArchive; the entry's data is not
// read.
Fault EntryRangeFault(const ArchiveView& view, const PayloadEntry& entry) {
  return EntryFault(CheckEntryRange(view.archive, entry), entry);
}

std::vector<StreamOverlap> FindOverlaps(const ArchiveView& view) {
  const size_t count = view.entries.size();
  std::vector<StreamOverlap> overlaps(count);
  std::vector<size_t> order;
  for (size_t i = 0; i < count; ++i) {
    const PayloadEntry& entry = view.entries[i];
    // Entries left out here keep the result NOTHING. For those out of place, EntryRangeFault gives
    // the reason.
    if (entry.packedSize != 0 && CheckEntryRange(view.archive, entry) == PAYLOAD_OK) order.push_back(i);
  }
  // Stable, so streams that start at the same offset stay in directory order and the reported
  // partner does not vary between runs.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return view.entries[a].offset < view.entries[b].offset; });

  const Span directory = {view.footer.directoryOffset, uint64_t{view.footer.directoryOffset} + view.archive.directoryLength};
  const Span footer = {view.end - FOOTER_SIZE, view.end};
  // The earlier streams reach no further than the one with the furthest
  // end, so comparing with it and with the next stream finds any overlap.
  size_t furthest = 0;
  // Take streams A 0 to 100, B 10 to 20 and C 50 to 60, clear of directory and footer. A meets its
  // next neighbour B; B and C are both compared with A, which stays the furthest. Comparing C with
  // its neighbour B alone would miss its overlap.
  for (size_t p = 0; p < order.size(); ++p) {
    size_t index = order[p];
    Span span = StreamSpan(view.entries[index]);
    StreamOverlap& overlap = overlaps[index];
    // The first match wins, so a stream that covers both the directory and another entry is
    // reported for the directory.
    if (span.Overlaps(directory)) {
      overlap.with = StreamOverlap::DIRECTORY;
    } else if (span.Overlaps(footer)) {
      overlap.with = StreamOverlap::FOOTER;
    } else if (p > 0 && StreamSpan(view.entries[furthest]).end > span.start) {
      // Sorting already puts the furthest stream's start at or before this one's, so its end alone
      // decides.
      overlap = {StreamOverlap::ENTRY, furthest};
    } else if (p + 1 < order.size() && span.Overlaps(StreamSpan(view.entries[order[p + 1]]))) {
      overlap = {StreamOverlap::ENTRY, order[p + 1]};
    }
    // Updated after the comparisons, so that a stream is never compared with itself; on equal ends
    // the earlier one stays.
    if (p == 0 || span.end > StreamSpan(view.entries[furthest]).end) furthest = index;
  }
  return overlaps;
}

EntryCodec ReadEntryCodec(const InputFile& file, const PayloadEntry& entry) {
  unsigned char magic[4];
  // Data shorter than the magic cannot be told to be zstd and counts as zlib.
  if (entry.packedSize < sizeof(magic) || !file.ReadAt(entry.offset, magic, sizeof(magic))) return ENTRY_CODEC_ZLIB;
  return EntryCodecOf(magic, sizeof(magic));
}

const char* CodecName(EntryCodec codec) { return codec == ENTRY_CODEC_ZSTD ? "zstd" : "zlib"; }

uint64_t MaxInflatedSize(EntryCodec codec, uint32_t packedSize) {
  // 258 bytes in 2 bits make 1032 per byte, and 128 KiB from 4 bytes make 32768. So 10 packed
  // bytes allow 10320 bytes as zlib and 327680 as zstd. The product is taken in 64 bits, as it can
  // pass 32.
  return uint64_t{packedSize} * (codec == ENTRY_CODEC_ZSTD ? 32768 : 1032);
}

std::string ClaimFault(const ArchiveView& view, const std::vector<StreamOverlap>& overlaps, size_t index,
                       const std::string& otherLabel) {
  const PayloadEntry& entry = view.entries[index];
  // Needs `overlaps` from FindOverlaps on the same view, since both are indexed by entry.
  switch (overlaps[index].with) {
    case StreamOverlap::DIRECTORY:
      return DataOf(entry) + " overlaps the directory";
    case StreamOverlap::FOOTER:
      return DataOf(entry) + " overlaps the footer";
    case StreamOverlap::ENTRY:
      return DataOf(entry) + " overlaps that of " + otherLabel;
    case StreamOverlap::NOTHING:
      break;
  }
  // An entry without packed bytes may claim only size 0.
  if (entry.size > MaxInflatedSize(view.codecs[index], entry.packedSize)) {
    return "its size of " + std::to_string(entry.size) + " bytes is more than its " +
           std::to_string(entry.packedSize) + " packed bytes can inflate to";
  }
  // Cut and uncut entries have different limits, so whether there are pieces must be known before
  // asking LauncherCanHold and choosing the message.
  const bool cut = PiecesOf(view, index).count != 0;
  if (!LauncherCanHold(entry.size, entry.packedSize, cut)) {
    if (cut) {
      return "its " + std::to_string(entry.size) + " bytes are more than the " + CUT_ENTRY_LIMIT_TEXT +
             " below 2 GiB where the launcher can write its pieces";
    }
    return "its " + std::to_string(entry.size) + " bytes and " + std::to_string(entry.packedSize) +
           " packed bytes are more than the " + ENTRY_MEMORY_LIMIT_TEXT + " the launcher can hold of one entry";
  }
  return "";
}

namespace {

std::string InflateZlibEntry(const InputFile& file, const PayloadEntry& entry, const InflateSink& sink) {
  Inflater inflater;
  if (!inflater.Ready()) return "zlib could not start";
  z_stream& stream = inflater.Stream();
  std::vector<unsigned char> in(kChunkSize);
  std::vector<unsigned char> out(kChunkSize);
  uint64_t consumed = 0;
  uint64_t produced = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    // New input is read only when the old is used up, since refilling `in` earlier would overwrite
    // bytes that inflate has not taken.
    if (stream.avail_in == 0) {
      if (consumed == entry.packedSize) return "bad stream: its data ends before the stream does";
      size_t length = entry.packedSize - consumed < kChunkSize ? static_cast<size_t>(entry.packedSize - consumed)
                                                               : kChunkSize;
      if (!file.ReadAt(entry.offset + consumed, in.data(), length)) return "its data cannot be read";
      consumed += length;
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(length);
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
    // Z_BUF_ERROR is not fatal: it means this call could make no progress, and the next pass
    // brings more input or reports that the data ended.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return StreamFault(status, stream);
    size_t length = out.size() - stream.avail_out;
    produced += length;
    // Stops at the first excess, before the sink sees that chunk, so a stream that would go on
    // expanding costs no further work.
    if (produced > entry.size) {
      return "it inflates to more than its size of " + std::to_string(entry.size) + " bytes";
    }
    // Bytes go out before the checksum at the stream's end has been compared, so what the sink
    // received counts only once the function returns "".
    if (sink && length > 0 && !sink(out.data(), length)) return "the output could not be written";
  }
  if (produced != entry.size) {
    return "wrong size: it inflates to " + std::to_string(produced) + " bytes, its record says " +
           std::to_string(entry.size);
  }
  return "";
}

}  // namespace

// The codec is read from the file again, not taken from a view, so file and entry are enough; the
// entry's place must have been checked before.
Fault InflateEntry(const InputFile& file, const PayloadEntry& entry, const InflateSink& sink) {
  return ReadEntryCodec(file, entry) == ENTRY_CODEC_ZSTD ? DecodeFrames(file, SpanOf(entry), sink)
                                                          : InflateZlibEntry(file, entry, sink);
}
