// The single-instance guard: a second copy of the same launcher, started by
// the same account while the first runs, does nothing.
#pragma once

#include "fs/disk_file.h"
#include "payload/payload_reader.h"

// Takes the guard of the payload that `found` and `directory` describe in
// `file` (the launcher's own), for this process's account: a named event
// whose name carries the account's SID and a hash of the payload's footer,
// directory and streams' checksums, created with an explicit owner
// (security_descriptor.h) and an access list for SYSTEM, Administrators and
// the user. False, holding nothing, only when an event of that name exists
// and its owner proves it is a launcher's of this account or of an
// administrator (IsTrustedOwner); one that someone else made first, or
// that shuts this process out, is passed by. True otherwise, also when no
// guard can be had; the guard is then held until ReleaseLauncherGuard or
// exit.
bool TakeLauncherGuard(DiskFile& file, const PayloadArchive& found, const unsigned char* directory);

// Lets go of the guard now, for a launcher that hands its run to an
// elevated copy of itself. Safe to call when no guard is held.
void ReleaseLauncherGuard();
