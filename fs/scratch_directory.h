// The per-run extraction directory: under the user's temporary directory,
// or, for a run that is elevated or SYSTEM, under one that only
// administrators and SYSTEM may change.
#pragma once

#include <windows.h>

#include "fs/run_account.h"

// How many names CreateScratchDirectory tries before it gives up. Each is
// drawn from the system's random source, so names taken in advance cannot
// exhaust them: with n of the 2^32 names taken, every try fails with a
// chance of (n / 2^32)^32.
constexpr unsigned SCRATCH_NAME_TRIES = 32;

// The directory that holds the scratch directory, ending in a backslash, in
// `parent`. Elevated or SYSTEM, the user's %TEMP% will not do: the user owns
// it and may rename what lies in it. As SYSTEM it is the system's temporary
// directory for SYSTEM processes (GetTempPath2A) where the system has one;
// elevated, or as SYSTEM on a system without that, the Windows directory's
// Temp (GetSystemWindowsDirectoryA, which names the shared one also for a
// terminal-server user); otherwise the user's temporary directory
// (GetTempPathW), in an ANSI form that names it exactly (exact_names.h).
// False, with `parent` empty, when it cannot be had whole, or not exactly.
bool GetScratchParent(const RunAccount& account, char (&parent)[MAX_PATH]);

// What tells one directory from every other while it exists: the volume it
// is on and its index there. Read once from the held handle, since asking a
// volume for its serial number costs a round trip to the system's mount
// manager.
struct DirectoryIdentity {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
};

// Creates "<parent>Zanthic Installer Bootstrap - <8 hex digits>\" in `out`
// (MAX_PATH bytes) with a protected descriptor for `account`
// (protected_directory.h), the digits drawn from the system's random source.
// Something of that name that already exists is never looked into, changed
// or deleted, since it may be someone else's: another name is drawn, up to
// SCRATCH_NAME_TRIES names. Then opens the new directory, checks through
// that handle that it is a directory and no reparse point, and puts the
// handle into `held`: shared for reading and writing but not for deletion,
// so that nobody can rename or delete the directory while it is held; and
// its identity into `identity`.
// Returns `out` only when all of that succeeded; otherwise null, with `out`
// empty and `held` INVALID_HANDLE_VALUE (also when the name cannot be
// built: no parent, no random source, or a name beyond 257 bytes, which
// would leave no room for the "\*" that a tree walk appends).
char* CreateScratchDirectory(const RunAccount& account, char* out, HANDLE& held, DirectoryIdentity& identity);

// True when `path` (with or without its closing backslash) still leads to
// the directory of identity `held`, and no reparse point is on the way's
// last step. Opening `path` anew and comparing the two files' identities
// also sees a parent renamed and replaced, which some systems allow while a
// handle beneath it is open.
bool LeadsToHeldDirectory(const char* path, const DirectoryIdentity& held);

// The process-wide scratch directory for this process's account, created on
// the first call only and held open until exit. Every call checks that its
// path still leads to the directory held, so files are only ever created by
// that path in the directory this run made. The first call also registers
// an exit-time action that queues the directory for deletion at restart,
// after every file written into it, while it is still this run's; where
// that cannot be queued by a run that is not elevated, the directory is
// removed at the user's next logon (logon_removal.h). Null when no directory
// is available for this run, or its path leads elsewhere now.
const char* GetScratchDirectory();

// Removes the directory this run created, and everything in it, now: for a
// launcher whose installer has exited, so the files need not wait for the
// restart. Never descends into a link (paths.h). A file still in use, and
// so the directory that holds it, stays, and stays queued for the restart;
// the exit-time action then queues the directory as before. The directory
// is let go of only to remove it, and held again when it stays. Does
// nothing when GetScratchDirectory was never called or created nothing, or
// when its path leads elsewhere now.
void RemoveScratchDirectory();
