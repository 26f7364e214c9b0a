// The launcher's single-instance guard as another process sees it: its name
// worked out from a finished launcher's bytes, and events made under it.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/test_files.h"

// This process's user's SID in its string form.
std::string UserSidText();

// "Zanthic Tessaly <SID> <8 hex digits>": `sid` (this process's user's) and the
// FNV-1a hash (32 bits) of the launcher's footer, its directory and the last
// four bytes of each entry's stream, as a launcher of these bytes run by
// this user names its guard; "" when the bytes hold no payload. For the
// well-formed, unsigned launchers the tests build.
std::string GuardEventName(const Bytes& launcher, const std::string& sid = UserSidText());

// Creates the event `name` with the descriptor written as `sddl`; null when
// it cannot be made or already existed.
HANDLE CreateEventWithDescriptor(const std::string& name, const std::string& sddl);
