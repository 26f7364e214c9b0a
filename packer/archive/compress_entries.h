// Every entry of a pack compressed at once, on threads that share the work
// unit by unit, so that one large file keeps every thread busy. Each stream
// depends on its file alone: the bytes do not depend on the threads.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "packer/archive/compress.h"
#include "packer/host/fault.h"
#include "packer/host/host_files.h"
#include "payload/entry_codec.h"

struct CompressionSettings {
  EntryCodec codec = ENTRY_CODEC_ZLIB;
  Strength strength = Strength::LEVEL_9;  // zlib's
  int zstdLevel = 0;                      // zstd's: 0 for ZSTD_LEVEL_DEFAULT
  unsigned jobs = 0;                      // threads; 0 for one per core
};

// One file to compress and where its results go.
struct CompressionJob {
  const InputFile& file;
  uint64_t size;
  Bytes& stream;
  std::vector<StreamPiece>& pieces;  // where the launcher cuts the stream; none when it is not cut
  Fault& fault;                      // why the file could not be compressed; left empty otherwise
};

// Compresses every job's file into its stream. `tick`, when given, is
// called on this thread about four times a second while threads run, and
// once when all are done, with the input bytes done so far.
void CompressEntries(const std::vector<CompressionJob>& jobs, const CompressionSettings& settings,
                     const std::function<void(uint64_t done)>& tick);
