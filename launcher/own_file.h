// The running launcher's own executable file, where its payload lies.
#pragma once

#include <windows.h>

#include "fs/disk_file.h"

// The image's own header, which the linker places at the module's base.
extern "C" IMAGE_DOS_HEADER __ImageBase;

// This process's executable module: what GetModuleHandleA(nullptr) returns,
// known at link time, so that the launcher need not import that function.
inline HMODULE OwnModule() { return reinterpret_cast<HMODULE>(&__ImageBase); }

// Opens the file this process was started from into `file` (closed) and puts
// its full path into `path`, exactly as the system has it in UTF-16: the
// ANSI form of a path holding a character outside the code page names
// another file or none. A running program's file can be renamed and another
// put under its name, and the system still reports the old name; so the file
// opened under that name must be the running image, which the system tells
// where it offers NtAreMappedFilesTheSame. Where it does not, the file of
// that name is taken, as nothing surer can be had there. False, with `file`
// closed, when the path cannot be had whole, the file cannot be opened, or
// it is not the running image or cannot be compared with it.
bool OpenOwnFile(DiskFile& file, wchar_t (&path)[MAX_PATH]);
