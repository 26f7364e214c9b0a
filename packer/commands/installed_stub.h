// The launcher stubs an installed packer uses when no --stub is given, one
// per codec: the zlib launcher, and the zstd launcher, which also decodes
// zstd frames. They lie at fixed places relative to the packer's own
// executable (the install layout's), so that an installation keeps working
// wherever it is moved.
#pragma once

#include <string>

#include "packer/host/fault.h"
#include "payload/entry_codec.h"

// Where this packer's stub for `codec` should lie, in `path`, found from the
// packer's own path; the reason when the packer cannot find its own path.
// Says nothing about whether the stub is there.
[[nodiscard]] Fault InstalledStubPath(EntryCodec codec, std::string& path);
