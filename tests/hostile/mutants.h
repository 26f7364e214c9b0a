// Seeded mutations of valid launchers: damaged footers, directories and
// streams, truncations, huge counts and sizes, offsets around 2 GiB, names
// that try to leave the scratch directory. The same seed and index always
// give the same mutant from the same valid launcher.
#pragma once

#include <stdint.h>

#include <string>

#include "tests/support/payload_builder.h"

// A splitmix64 stream: the same numbers on every platform and library.
class SeededRandom {
 public:
  explicit SeededRandom(uint64_t seed) : state(seed) {}
  uint64_t Next();
  // Uniform in [0, bound); 0 when `bound` is 0.
  uint32_t Below(uint32_t bound);
  Bytes Fill(size_t count);

 private:
  uint64_t state;
};

struct Mutant {
  Bytes file;
  std::string description;  // names the fixture and every change made
};

// The number of mutation kinds; mutant `index` is of kind index % count,
// so any run of that many consecutive indexes holds every kind.
int MutationKindCount();

// Mutant `index` of the series `seed`, made from `valid` (a launcher laid
// out as BuildArchive lays it: image, streams, directory, footer) or, for
// some footer mutations, from `empty` (a launcher with no entries).
Mutant MakeMutant(const Bytes& valid, const Bytes& empty, uint64_t seed, int index);
