// Short (8.3) forms of paths, the form in which deletions are queued.
#pragma once

#include <windows.h>

// Writes the short form of `path` (a file, or a directory with or without
// its closing backslash) into `shortPath`: the bytes GetShortPathNameA
// writes. Rather than one look-up of every component per path, the short
// form of the directory holding the item is taken from the first whole
// look-up of an item in it and remembered until an item of another
// directory is asked for; later items of that directory take their own
// short name from their directory entry. Every file the launcher queues
// lies in its scratch directory, and under Wine each GetShortPathNameA
// costs nearly a millisecond. The remembered form is trusted: a directory
// removed and made again under the same name in the same process must not
// be asked for. Paths of any other shape (no directory part, a last
// component "." or "..", wildcards, forward slashes after the last
// backslash) are looked up whole. False when the
// item does not exist or the short form would not fit MAX_PATH; `shortPath`
// holds unspecified bytes then.
bool GetShortForm(const char* path, char (&shortPath)[MAX_PATH]);
