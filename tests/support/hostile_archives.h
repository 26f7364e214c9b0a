// Hostile and odd launcher files with the fault the shared reading sequence
// (payload/payload_reader.h) must name for each: one table, run over the
// reader on the host and on Windows, and through the launcher's driver.
#pragma once

#include <stddef.h>

#include <vector>

#include "payload/payload_reader.h"
#include "tests/support/payload_builder.h"

struct HostileArchive {
  const char* what;
  Bytes file;
  PayloadFault fault;  // PAYLOAD_OK: the reader accepts every entry's place
  // For an entry fault, the entry it is in; it is always the first, so a
  // launcher has written nothing when it meets it.
  size_t entry;
  size_t files;  // entries a launcher writes when the reader accepts the file
};

// Each file's entries have valid streams and bare names, so a launcher fails
// on exactly the fault named, and extracts the files when there is none.
std::vector<HostileArchive> HostileArchives();

// Runs the reading sequence over `file` as the launcher does: the archive,
// its directory, then each entry's data in directory order. Returns the
// first fault; `entry` is the index of the entry it is in, if any.
PayloadFault ReadInMemory(const Bytes& file, size_t& entry);
