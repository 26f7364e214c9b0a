// The per-run extraction directory under the user's temporary directory.
#pragma once

// How many names CreateScratchDirectory tries before it gives up.
constexpr unsigned SCRATCH_NAME_TRIES = 64;

// Creates "<temp>Zanthic Installer Bootstrap - <8 hex digits>\" in `out`
// (MAX_PATH bytes) with a protected descriptor (protected_directory.h),
// starting from the tick count. Something of that name that already exists
// is never looked into, changed or deleted, since it may be someone else's:
// the next name (the tick value plus one) is tried instead, up to
// SCRATCH_NAME_TRIES names. Returns `out` only when this call created the
// directory; otherwise null, with `out` empty (also when the name cannot be
// built: no temporary directory, one with no exact ANSI form (its own or
// its short form, exact_names.h), or a name beyond 257 bytes, which would
// leave no room for the "\*" that a tree walk appends).
char* CreateScratchDirectory(char* out);

// The process-wide scratch directory, created on the first call only; later
// calls return the same result. The first call also registers an exit-time
// action that queues the directory for deletion at restart, after every file
// written into it, when this run created it; where that cannot be queued, the
// directory is removed at the user's next logon (logon_removal.h). Null when
// no directory is available for this run.
const char* GetScratchDirectory();

// Removes the directory this run created, and everything in it, now: for a
// launcher whose installer has exited, so the files need not wait for the
// restart. Never descends into a link (paths.h). A file still in use, and
// so the directory that holds it, stays, and stays queued for the restart;
// the exit-time action then queues the directory as before. Does nothing
// when GetScratchDirectory was never called or created nothing.
void RemoveScratchDirectory();
