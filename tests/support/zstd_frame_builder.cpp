/*
 * Builds zstd frames and then, where a test wants an unusual header, edits the finished bytes. The
 * helpers that cut content into pieces all end in ZstdFramesInPieces, which compresses each piece
 * on its own through ZstdFrame and notes where it landed. The header edits work on a copy and
 * count from the descriptor byte that follows the four-byte magic. WithWindow and WithDictionaryId
 * can be combined in either order, since the window byte always precedes the id.
 */
#include "tests/support/zstd_frame_builder.h"

#include <zstd.h>

#include "tests/support/test_entries.h"

namespace {

constexpr size_t kDescriptorAt = 4;  // after the magic

}  // namespace

Bytes ZstdFrame(const Bytes& content, const ZstdFrameSettings& settings) {
  ZSTD_CCtx* state = ZSTD_createCCtx();
  (void)ZSTD_CCtx_setParameter(state, ZSTD_c_compressionLevel, settings.level);
  (void)ZSTD_CCtx_setParameter(state, ZSTD_c_checksumFlag, settings.checksum ? 1 : 0);
  (void)ZSTD_CCtx_setParameter(state, ZSTD_c_contentSizeFlag, settings.contentSize ? 1 : 0);
  Bytes frame(ZSTD_compressBound(content.size()));
  size_t length = ZSTD_compress2(state, frame.data(), frame.size(), content.data(), content.size());
  ZSTD_freeCCtx(state);
  // An error code is a huge size_t, so it must not reach resize; a failed compression comes back
  // as an empty vector.
  frame.resize(ZSTD_isError(length) ? 0 : length);
  return frame;
}

Bytes ZstdFrames(const Bytes& content, size_t pieceSize) {
  std::vector<PieceRecord> pieces;
  return ZstdFramesInPieces(content, pieceSize, pieces);
}

Bytes ZstdFramesInPieces(const Bytes& content, size_t pieceSize, std::vector<PieceRecord>& pieces,
                         const ZstdFrameSettings& settings) {
  Bytes frames;
  pieces.clear();
  size_t start = 0;
  // The body runs once even for empty content, which gives one frame and one record of length 0.
  do {
    // The last piece may be short: 10 bytes in pieces of 4 give 4, 4 and 2. A pieceSize of 0 would
    // never advance on content that is not empty.
    size_t length = content.size() - start < pieceSize ? content.size() - start : pieceSize;
    Bytes frame = ZstdFrame(Bytes(content.begin() + start, content.begin() + start + length), settings);
    // Recorded before the frame is appended, while frames.size() is still this frame's offset. The
    // length and the Adler-32 are those of the uncompressed piece.
    pieces.push_back({0, static_cast<uint32_t>(frames.size()), static_cast<uint32_t>(length),
                      Adler32(1, content.data() + start, static_cast<uint32_t>(length))});
    frames.insert(frames.end(), frame.begin(), frame.end());
    start += length;
  } while (start < content.size());
  return frames;
}

TestEntry FramePiecesEntry(const std::string& name, const Bytes& content, size_t pieceSize, int level) {
  ZstdFrameSettings settings;
  settings.level = level;
  std::vector<PieceRecord> pieces;
  TestEntry entry = WithRawStream(FileEntry(name, content), ZstdFramesInPieces(content, pieceSize, pieces, settings));
  entry.pieces = pieces;
  return entry;
}

Bytes SkippableFrame(const Bytes& data) {
  Bytes frame = {0x50, 0x2A, 0x4D, 0x18};
  uint32_t length = static_cast<uint32_t>(data.size());
  // The length goes in low byte first: 300 becomes 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<unsigned char>(length >> shift));
  frame.insert(frame.end(), data.begin(), data.end());
  return frame;
}

Bytes WithWindow(const Bytes& frame, unsigned windowLog) {
  Bytes edited = frame;
  // Without the single-segment flag the window has a byte of its own; a
  // size field of 2 or more bytes keeps its meaning.
  edited[kDescriptorAt] &= static_cast<unsigned char>(~0x20);
  // The exponent, less 10, sits in the upper five bits, and the zero low bits add no fraction: a
  // windowLog of 20 gives 0x50. Values below 10 cannot be expressed.
  edited.insert(edited.begin() + kDescriptorAt + 1, static_cast<unsigned char>((windowLog - 10) << 3));
  return edited;
}

Bytes WithDictionaryId(const Bytes& frame, uint32_t id) {
  Bytes edited = frame;
  // Both low bits set announce an id of four bytes; the frame must not carry one already.
  edited[kDescriptorAt] |= 0x03;
  bool singleSegment = (edited[kDescriptorAt] & 0x20) != 0;
  // The id follows the window byte if there is one, so it starts at offset 5 in a single-segment
  // frame and at 6 otherwise.
  size_t at = kDescriptorAt + 1 + (singleSegment ? 0 : 1);
  Bytes field;
  for (int shift = 0; shift < 32; shift += 8) field.push_back(static_cast<unsigned char>(id >> shift));
  edited.insert(edited.begin() + at, field.begin(), field.end());
  return edited;
}
