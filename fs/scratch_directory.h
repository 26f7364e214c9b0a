// The per-run extraction directory under the user's temporary directory.
#pragma once

// Builds "<temp>Zanthic Installer Bootstrap - <8 hex digits of the tick
// count>\" into `out` (MAX_PATH bytes), deletes any leftover directory of that
// name and creates it afresh. Returns `out` only when this call created the
// directory; null otherwise, since a leftover that survived may hold files
// someone planted beside the installer. `out` stays empty when the name could
// not be built (no temporary directory, or the name would exceed 257 bytes,
// leaving no room for the "\*" that a tree walk appends).
char* CreateScratchDirectory(char* out);

// The process-wide scratch directory, created on the first call only; later
// calls return the same result. The first call also registers an exit-time
// action that queues the directory for deletion at restart, after every file
// written into it. Null when no directory is available for this run.
const char* GetScratchDirectory();
