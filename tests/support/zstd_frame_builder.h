// zstd frames for tests, made by zstd's own compressor, and the header edits
// that make frames the archive's rules refuse. Portable: used by the host
// tests and the Windows tests.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "payload/piece_index.h"
#include "tests/support/payload_builder.h"

using Bytes = std::vector<unsigned char>;

struct ZstdFrameSettings {
  int level = 19;
  bool checksum = true;
  bool contentSize = true;
};

// One frame of `content`; the frame states its size and carries its
// checksum unless `settings` say otherwise.
Bytes ZstdFrame(const Bytes& content, const ZstdFrameSettings& settings = ZstdFrameSettings());

// Frames of `content` cut into pieces of `pieceSize` bytes, back to back.
Bytes ZstdFrames(const Bytes& content, size_t pieceSize);

// The same frames with the piece index's records of them (entry 0) in
// `pieces`: each piece one frame, the first at offset 0.
Bytes ZstdFramesInPieces(const Bytes& content, size_t pieceSize, std::vector<PieceRecord>& pieces,
                         const ZstdFrameSettings& settings = ZstdFrameSettings());

// An entry `name` holding `content` as the frames of ZstdFramesInPieces,
// made at `level` (the fastest stores what does not shrink), its pieces
// recorded in the piece index.
TestEntry FramePiecesEntry(const std::string& name, const Bytes& content, size_t pieceSize, int level);

// A skippable frame holding `data`, which every zstd decoder passes over.
Bytes SkippableFrame(const Bytes& data);

// `frame` (a single-segment frame of more than 255 bytes) with a window
// descriptor for a window of 2^`windowLog` bytes in place of its implicit
// one, and otherwise the same bytes.
Bytes WithWindow(const Bytes& frame, unsigned windowLog);

// `frame` with a 4-byte dictionary id in its header.
Bytes WithDictionaryId(const Bytes& frame, uint32_t id);
