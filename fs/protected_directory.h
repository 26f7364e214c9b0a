// Directories that only their creator and the system's administrators can
// change, whatever the permissions of the directory that holds them.
#pragma once

// Creates the directory `path` with a protected descriptor of its own rather
// than the one it would inherit: when this process runs elevated (or as
// SYSTEM), full access for SYSTEM and Administrators and read and execute
// only for this process's user, so that no program of that user at medium
// integrity can write there; otherwise full access for SYSTEM,
// Administrators and this process's user. Where the system has no security
// descriptors (their functions are missing), creates it as
// CreateDirectoryA(path, nullptr) does. False when the directory was not
// created; GetLastError() is then ERROR_ALREADY_EXISTS when something of
// that name exists.
bool CreateProtectedDirectory(const char* path);
