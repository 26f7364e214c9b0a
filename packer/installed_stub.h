// The launcher stub an installed packer uses when no --stub is given. It lies
// at a fixed place relative to the packer's own executable (the install
// layout's), so that an installation keeps working wherever it is moved.
#pragma once

#include <string>

// Where this packer's stub should lie, found from the packer's own path;
// empty with the reason in `error` when the packer cannot find its own path.
// Says nothing about whether the stub is there.
std::string InstalledStubPath(std::string& error);
