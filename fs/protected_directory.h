// Directories that only their creator and the system's administrators can
// change, whatever the permissions of the directory that holds them.
#pragma once

#include "fs/run_account.h"

// Creates the directory `path` with a protected descriptor of its own rather
// than the one it would inherit, its owner named explicitly (OwnerSid):
// - elevated: full access for SYSTEM and Administrators, read and execute
//   for the user, and read and execute for whoever owns an item inside
//   (OWNER RIGHTS), so that no program of the user at medium integrity can
//   write there, even to a file whose owner the system made the user;
// - as SYSTEM: full access for SYSTEM and Administrators only;
// - otherwise: full access for SYSTEM, Administrators and the user.
// On a system without security (an unsecured account, or no descriptors
// built from text), creates it with the default descriptor.
// False when the directory was not created; GetLastError() is then
// ERROR_ALREADY_EXISTS when something of that name exists.
bool CreateProtectedDirectory(const char* path, const RunAccount& account);
