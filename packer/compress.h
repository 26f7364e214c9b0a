// One complete zlib stream per file, as the launcher's uncompress reads it.
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "packer/byte_order.h"
#include "packer/host_files.h"

enum class Strength {
  LEVEL_9,  // zlib's maximum level: streams start 78 DA
  BEST,     // smaller streams still read by uncompress, at far more time
};

// False where this build has no strongest mode (the Windows build).
bool HasBestStrength();

// Counts input bytes compressed so far, from any number of threads.
class ProgressCounter {
 public:
  void Add(uint64_t bytes) { done.fetch_add(bytes, std::memory_order_relaxed); }
  uint64_t Done() const { return done.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> done{0};
};

// Compresses the first `size` bytes of `file` into `stream`, adding to
// `progress` as it goes. The same input gives the same bytes on every run.
// False with the reason in `error` when the file cannot be read in full;
// `stream` is unspecified then.
bool CompressFile(const InputFile& file, uint64_t size, Strength strength, Bytes& stream,
                  ProgressCounter& progress, std::string& error);
