// Builds small directory trees for the tree-deletion and scratch tests and
// reads back what is left of them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Creates `path` (a directory, ending in a backslash, or a file) with
// `attributes` set afterwards; files get `content`. Fails the current test
// when the item cannot be made.
void MakeDir(const std::string& path, DWORD attributes = 0);
void MakeFile(const std::string& path, DWORD attributes = 0, const std::string& content = "x");

// Every item beneath `root` (which ends in a backslash), as paths relative
// to it, directories with their closing backslash, sorted. Empty when
// `root` is missing.
std::vector<std::string> Snapshot(const std::string& root);

// `parent` followed by `fill` repeated up to exactly `length` bytes.
std::string PathOfLength(const std::string& parent, size_t length, char fill);

// Makes `link` a symbolic link to the directory `target` (relative to the
// link's directory, `dir`). Wine cannot make links through the Win32 calls,
// but it reports a Unix symbolic link to a directory as a directory reparse
// point, and it starts Unix programs, so ln makes one.
bool MakeDirectoryLink(const std::string& dir, const std::string& link, const std::string& target);

// Removes the link itself; Wine's RemoveDirectoryA would act on its target.
void RemoveDirectoryLink(const std::string& dir, const std::string& link);
