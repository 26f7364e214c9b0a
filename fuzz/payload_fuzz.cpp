// Feeds arbitrary bytes, taken as a whole launcher file, through the reading
// sequence the launcher and the packer run (payload/payload_reader.h), and
// checks the promises it and each rule make; the same bytes also go through
// the reader of the launcher's run settings (payload/run_settings.h). The
// sanitizers catch any read outside the input.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <zlib.h>
#include <zstd.h>

#include <vector>

#include "payload/entry_codec.h"
#include "payload/entry_name.h"
#include "payload/inflate.h"
#include "payload/payload_format.h"
#include "payload/payload_reader.h"
#include "payload/piece_index.h"
#include "payload/run_settings.h"

namespace {

// Entries that would inflate to more than this are skipped, so one input
// never costs more than a few milliseconds.
constexpr uint32_t kInflateCap = 1u << 20;

void Require(bool condition) {
  if (!condition) abort();
}

// Shift-JIS lead bytes, as code page 932 has them.
bool IsShiftJisLead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The input as the reader's file. Every read the reader asks for must start
// below 2 GiB and lie within `limit`: the file, and once the archive is
// located, the archive's end.
struct MemoryFile {
  const uint8_t* data;
  uint32_t limit;
};

bool ReadFromMemory(void* file, uint32_t offset, uint32_t length, void* buffer) {
  const MemoryFile& memory = *static_cast<const MemoryFile*>(file);
  Require(IsReadPosition(offset));
  Require(static_cast<uint64_t>(offset) + length <= memory.limit);
  memcpy(buffer, memory.data + offset, length);
  return true;
}

void CheckRangeWithin(uint32_t offset, uint32_t length, uint32_t end) {
  bool inside = static_cast<uint64_t>(offset) + length <= end;
  Require(RangeWithin(offset, length, end) == inside);
}

void CheckDirectoryLength(uint32_t count) {
  uint32_t length = 0xA5A5A5A5u;
  uint64_t wide = static_cast<uint64_t>(count) * ENTRY_RECORD_SIZE;
  bool fits = DirectoryLength(count, length);
  Require(fits == (wide <= UINT32_MAX));
  Require(fits ? length == wide : length == 0xA5A5A5A5u);
}

void CheckName(const PayloadEntry& entry) {
  char name[ENTRY_NAME_SIZE];
  memset(name, 0x7F, sizeof(name));
  bool copied = CopyEntryName(entry, name);
  Require(memchr(name, '\0', sizeof(name)) != nullptr);
  Require(copied == (memchr(entry.name, '\0', ENTRY_NAME_SIZE) != nullptr));
  if (!copied) {
    Require(name[0] == '\0');
    return;
  }
  Require(strcmp(name, entry.name) == 0);

  // Each byte read as the character of the same number (Latin-1): a name
  // the rules accept holds no separator and is neither "." nor "..", so it
  // cannot climb out of the directory it is joined to.
  char16_t wide[ENTRY_NAME_SIZE];
  for (size_t i = 0; i < sizeof(wide) / sizeof(wide[0]); ++i) {
    wide[i] = static_cast<unsigned char>(name[i]);
    if (name[i] == '\0') break;
  }
  if (CheckEntryName(wide) == ENTRY_NAME_OK) {
    Require(strpbrk(name, "\\/:") == nullptr && strcmp(name, ".") != 0 && strcmp(name, "..") != 0);
  }

  const char* dot = strrchr(name, '.');
  bool installer = dot != nullptr && strcasecmp(dot, ".exe") == 0;
  Require(IsInstallerName(name, nullptr) == installer);
  // A double-byte character can hide a dot, never add one.
  Require(!IsInstallerName(name, IsShiftJisLead) || installer);
}

// zstd's streaming decoder, another path through the library than the
// launcher's one-shot decoding, with the archive's frame rules applied to
// each frame: the reference for zstd entries.
bool StreamZstdFrames(const Bytef* packed, uint32_t packedSize, Bytef* out, uint32_t size) {
  ZSTD_DStream* stream = ZSTD_createDStream();
  Require(stream != nullptr);
  (void)ZSTD_DCtx_setParameter(stream, ZSTD_d_windowLogMax, 31);
  uint32_t read = 0;
  uint32_t written = 0;
  bool whole = true;
  do {
    uint32_t contentSize = 0;
    if (CheckZstdFrameHeader(packed + read, packedSize - read, size - written, contentSize) != ZSTD_FRAME_OK) {
      whole = false;
      break;
    }
    (void)ZSTD_DCtx_reset(stream, ZSTD_reset_session_only);
    ZSTD_inBuffer input = {packed + read, packedSize - read, 0};
    ZSTD_outBuffer output = {out + written, contentSize, 0};
    size_t left = 1;
    while (left != 0) {
      size_t before = input.pos + output.pos;
      left = ZSTD_decompressStream(stream, &output, &input);
      if (ZSTD_isError(left) || (left != 0 && input.pos + output.pos == before)) break;
    }
    if (left != 0 || output.pos != contentSize) {
      whole = false;
      break;
    }
    read += static_cast<uint32_t>(input.pos);
    written += contentSize;
  } while (read < packedSize);
  ZSTD_freeDStream(stream);
  return whole && written == size;
}

// The launcher's zstd decoding against the reference: the same verdict and,
// when accepted, the same bytes, every one of `size`.
void CheckZstdDecoding(const std::vector<Bytef>& input, const PayloadEntry& entry, bool accepted,
                       const std::vector<Bytef>& output) {
  std::vector<Bytef> reference(output.size());
  bool streamed = StreamZstdFrames(input.data(), entry.packedSize, reference.data(), entry.size);
  Require(accepted == streamed);
  if (accepted) Require(memcmp(output.data(), reference.data(), entry.size) == 0);
}

// The launcher's own decoder against the references. For zlib streams,
// zlib's: whatever zlib accepts, it accepts too, with the same bytes. It
// accepts a little more: a dynamic block header may declare up to 288
// length and 32 distance codes, where zlib stops at 286 and 30.
void CheckInflation(const PayloadSource& source, const PayloadArchive& archive,
                    const PayloadEntry& entry) {
  PayloadFault range = CheckEntryRange(archive, entry);
  Require((range == PAYLOAD_OK) ==
          (IsReadPosition(entry.offset) && static_cast<uint64_t>(entry.offset) + entry.packedSize <= archive.end));
  // Only a signed file has a certificate table to reach into.
  Require(range != PAYLOAD_ENTRY_IN_CERTIFICATE_TABLE || archive.end != archive.fileSize);
  if (range != PAYLOAD_OK) {
    // Refused without a read: the file's callback would catch one.
    unsigned char unused;
    Require(ReadEntryData(source, archive, entry, &unused) == range);
    return;
  }
  if (entry.size > kInflateCap) return;
  // Exact-size heap blocks, so an overrun by either side is caught; never
  // empty, as the launcher's blocks are never empty.
  std::vector<Bytef> input(entry.packedSize);
  std::vector<Bytef> output(entry.size);
  std::vector<Bytef> reference(entry.size);
  for (std::vector<Bytef>* block : {&input, &output, &reference}) {
    if (block->empty()) block->resize(1);
  }
  Require(ReadEntryData(source, archive, entry, input.data()) == PAYLOAD_OK);
  bool accepted = InflateEntryStream(input.data(), entry.packedSize, output.data(), entry.size);
  if (EntryCodecOf(input.data(), entry.packedSize) == ENTRY_CODEC_ZSTD) {
    CheckZstdDecoding(input, entry, accepted, output);
    return;
  }
  uLongf length = entry.size;
  if (uncompress(reference.data(), &length, input.data(), entry.packedSize) != Z_OK) return;
  Require(accepted);
  Require(memcmp(output.data(), reference.data(), length) == 0);
  for (uLongf i = length; i < entry.size; ++i) Require(output[i] == 0);
}

}  // namespace

// Counts what a walk of the template hands on.
bool CountPiece(void* context, TemplatePieceKind kind, const uint16_t*, size_t length) {
  size_t& units = *static_cast<size_t*>(context);
  units += kind == PIECE_TEXT ? length : 0;
  Require(kind == PIECE_TEXT ? length != 0 : length == 0);
  return true;
}

// The same bytes as the launcher's run-settings resource: what is accepted
// is exactly what the packer would write for it, and its template builds.
void CheckRunSettings(const uint8_t* data, size_t size) {
  RunSettings settings;
  if (!DecodeRunSettings(data, size, settings)) return;
  Require(settings.mode == RUN_START || settings.mode == RUN_WAIT);
  Require(settings.templateLength <= COMMAND_TEMPLATE_LIMIT);
  std::vector<unsigned char> encoded(RUN_SETTINGS_HEADER_SIZE + 2 * settings.templateLength);
  Require(EncodeRunSettings(settings, encoded.data()) == size && memcmp(encoded.data(), data, size) == 0);
  Require(CheckCommandTemplate(settings.commandTemplate, settings.templateLength) == TEMPLATE_OK);
  size_t text = 0;
  Require(WalkCommandTemplate(settings.commandTemplate, settings.templateLength, CountPiece, &text));
  Require(text <= settings.templateLength);
}

// An entry's pieces inflated apart, as the launcher's threads do: when each
// one is accepted, the whole stream is too, and to the same bytes, so a
// lying index can fail an entry but never give it other bytes.
void CheckPiecesInflate(const PayloadSource& source, const PayloadArchive& archive, const PayloadEntry& entry,
                        const unsigned char* records, const EntryPieces& pieces, uint32_t streamAdler) {
  if (entry.size > kInflateCap || CheckEntryRange(archive, entry) != PAYLOAD_OK) return;
  std::vector<Bytef> stream(entry.packedSize);
  Require(ReadEntryData(source, archive, entry, stream.data()) == PAYLOAD_OK);
  const bool frames = PiecesAreFrames(records, pieces);
  std::vector<Bytef> joined;
  for (uint32_t p = 0; p < pieces.count; ++p) {
    PieceRecord piece = DecodePieceRecord(records + (pieces.first + p) * size_t{PIECE_RECORD_SIZE});
    unsigned place = (frames ? PIECE_FRAMES : 0) | (p + 1 == pieces.count ? PIECE_LAST : 0);
    if (p == 0 && !frames) place |= PIECE_FIRST;
    const uint32_t start = (place & PIECE_FIRST) != 0 ? 0 : piece.offset;
    const uint32_t length = piece.offset + PiecePackedSpan(entry, records, pieces, p) - start;
    // Exact-size blocks, with the room for the end block the call may write.
    std::vector<Bytef> packed(stream.begin() + start, stream.begin() + start + length);
    packed.resize(length + PIECE_END_SIZE);
    std::vector<Bytef> out(piece.size);
    if (!InflatePiece(packed.data(), length, place, streamAdler, piece, out.data())) return;
    joined.insert(joined.end(), out.begin(), out.end());
  }
  std::vector<Bytef> whole(entry.size);
  Require(InflateEntryStream(stream.data(), entry.packedSize, whole.data(), entry.size));
  Require(joined == whole);
}

// The piece index, found before the directory: found or not, it reads
// within the archive, and the cuts it accepts for an entry lie inside that
// entry's stream and add up to its size.
void CheckPieceIndex(const PayloadSource& source, const PayloadArchive& archive, const std::vector<uint8_t>& directory) {
  PieceIndexPlace place;
  Require(LocatePieceIndex(source, archive, place) == PAYLOAD_OK);
  if (!place.found) return;
  Require(place.offset + place.recordsLength + PIECE_TRAILER_SIZE == archive.footer.directoryOffset);
  std::vector<uint8_t> records(place.recordsLength);
  Require(ReadPieceIndex(source, archive, place, records.data()) == PAYLOAD_OK);
  if (!place.found) return;
  for (uint32_t i = 0; i < archive.footer.entryCount; ++i) {
    PayloadEntry entry = DecodeEntry(directory.data() + static_cast<size_t>(i) * ENTRY_RECORD_SIZE);
    EntryPieces pieces = FindEntryPieces(records.data(), place.recordCount, i);
    uint32_t streamAdler = 0;
    if (!CheckEntryPieces(entry, records.data(), pieces, streamAdler)) continue;
    // Each kind of piece within its own limits: what a decoding thread holds.
    const PieceLimits& limits = PieceLimitsOf(PiecesAreFrames(records.data(), pieces));
    uint64_t total = 0;
    for (uint32_t p = 0; p < pieces.count; ++p) {
      PieceRecord piece = DecodePieceRecord(records.data() + (pieces.first + p) * size_t{PIECE_RECORD_SIZE});
      uint32_t span = PiecePackedSpan(entry, records.data(), pieces, p);
      Require(piece.size >= 1 && piece.size <= limits.size);
      Require(span <= limits.lastPacked && uint64_t{piece.offset} + span <= entry.packedSize);
      total += piece.size;
    }
    Require(total == entry.size);
    CheckPiecesInflate(source, archive, entry, records.data(), pieces, streamAdler);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckRunSettings(data, size);
  if (size > UINT32_MAX) return 0;
  MemoryFile memory = {data, static_cast<uint32_t>(size)};
  PayloadSource source = {&memory, ReadFromMemory, static_cast<uint32_t>(size)};
  PayloadArchive archive;
  PayloadFault fault = LocateArchive(source, archive);
  Require(archive.fileSize == size && archive.end <= archive.fileSize);
  // No footer exactly when fewer than its 16 bytes lie before the end.
  Require((fault == PAYLOAD_NO_FOOTER) == (archive.end < FOOTER_SIZE));
  if (fault == PAYLOAD_NO_FOOTER) return 0;
  Require((fault == PAYLOAD_FOOTER_BEYOND_LIMIT) == !IsReadPosition(archive.end - FOOTER_SIZE));
  if (fault == PAYLOAD_FOOTER_BEYOND_LIMIT) return 0;
  Require(fault != PAYLOAD_HEAD_UNREADABLE && fault != PAYLOAD_FOOTER_UNREADABLE);

  const uint8_t* footerBytes = data + archive.end - FOOTER_SIZE;
  PayloadFooter footer = DecodeFooter(footerBytes);
  Require(memcmp(&footer, &archive.footer, sizeof(footer)) == 0);
  unsigned char encoded[FOOTER_SIZE];
  EncodeFooter(footer, encoded);
  Require(memcmp(encoded, footerBytes, FOOTER_SIZE) == 0);
  CheckDirectoryLength(footer.entryCount);
  Require((fault == PAYLOAD_WRONG_MAGIC) == (footer.magic != PAYLOAD_MAGIC));
  if (fault != PAYLOAD_OK) return 0;

  CheckRangeWithin(footer.directoryOffset, archive.directoryLength, archive.end);
  memory.limit = archive.end;
  std::vector<uint8_t> directory(archive.directoryLength);
  Require(ReadArchiveDirectory(source, archive, directory.data()) == PAYLOAD_OK);
  CheckPieceIndex(source, archive, directory);
  for (uint32_t i = 0; i < footer.entryCount; ++i) {
    PayloadEntry entry = DecodeEntry(directory.data() + static_cast<size_t>(i) * ENTRY_RECORD_SIZE);
    CheckRangeWithin(entry.offset, entry.packedSize, archive.end);
    CheckName(entry);
    CheckInflation(source, archive, entry);
  }
  return 0;
}
