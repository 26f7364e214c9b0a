// Removal of a directory tree at the user's next logon, for a process that
// lacks the rights to queue deletions for the next restart.
#pragma once

// Writes a value under HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce,
// named after the last component of `dir`, whose command removes `dir` and
// everything in it: "<system directory>\cmd.exe" /d /c rd /s /q "<dir>".
// rd removes a link inside the tree without following it, and /d keeps the
// user's command-processor AutoRun out. `dir` may end in a backslash. Writes
// nothing and returns false when `dir` holds a character the command
// processor would not take as part of a name (% ! " or a control character),
// when the command would not fit 260 bytes, or when the registry refuses.
bool RemoveTreeAtNextLogon(const char* dir);
