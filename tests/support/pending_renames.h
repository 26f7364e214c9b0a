// Reads back the deletions and renames queued for the next restart through
// MoveFileExA, which Wine (like Windows) keeps in the registry value
// PendingFileRenameOperations under the Session Manager key.
#pragma once

#include <string>
#include <vector>

struct PendingRename {
  std::string source;  // as queued, with Wine's "\??\" prefix removed
  std::string target;  // empty for a deletion
};

std::vector<PendingRename> ReadPendingRenames();

// The queued deletions whose source starts with `prefix` (compared without
// regard to case), in the order they were queued.
std::vector<std::string> PendingDeletionsUnder(const std::string& prefix);

// The queued deletions beneath the existing directory `dir` (ending in a
// backslash), under its short or its long form, in the order they were
// queued: a path queued as it was given, not shortened, must not escape
// notice.
std::vector<std::string> PendingDeletionsBeneath(const std::string& dir);
