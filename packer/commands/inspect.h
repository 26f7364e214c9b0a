// The commands that read a finished launcher: list, verify and extract.
// Each reads the archive by the launcher's rules, signed launchers included.
#pragma once

#include <string>

#include "packer/commands/console.h"

// Shows each entry's offset, size, packed size, ratio and name, and the
// entry the launcher will start; entries the launcher would refuse are
// shown with the reason. EXIT_REFUSED only when no directory can be read.
int List(const std::string& launcher, unsigned codePage, Console& console);

// Makes every check the launcher makes and inflates every entry in full.
// EXIT_OK, or EXIT_REFUSED with one line naming the first fault.
int Verify(const std::string& launcher, unsigned codePage, Console& console);

// Verifies the launcher, then writes its entries into `directory` (created
// when missing). Never writes outside it: every name is a bare file name by
// then, and no existing file or link is opened, so nothing is overwritten.
int Extract(const std::string& launcher, const std::string& directory, unsigned codePage,
            Console& console);
