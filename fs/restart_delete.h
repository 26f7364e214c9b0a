// Queues files and directories for deletion at the next restart.
#pragma once

// Queues renaming `existing` to `newName` at the next restart, or deleting it
// when `newName` is null: through MoveFileExA, or, when that fails, as a line
// at the end of the [Rename] section of WinInit.Ini in the Windows directory
// (a header counts at the start of a line in any letter case; one is
// appended, on a line of its own, when there is none). Returns non-zero on
// success. After a failure WinInit.Ini keeps the content it had;
// one that did not exist is left behind empty.
int MoveFileOnRestart(const char* existing, const char* newName);

// Queues `path` (a file, or a directory with or without its closing
// backslash) for deletion at the next restart, in its short form. When the
// short form cannot be had (the path does not exist, or the short form would
// not fit MAX_PATH), nothing is queued and 0 is returned.
int DeleteFileOnRestart(const char* path);
