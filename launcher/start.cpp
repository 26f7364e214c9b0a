// The process entry point of the launcher.
//
// The runtime's usual start-up code prepares what this program never uses:
// argument vectors (the launcher splits its own command line), TLS callbacks,
// runtime pseudo-relocations (the link refuses auto-imported data, so there
// are none), math-error and floating-point hooks, and global constructors
// (the launcher has none: its only process-wide object lives in zero-filled
// static storage). msvcrt.dll initialises itself when it loads, so starting
// here and leaving through exit() keeps the normal process exit: the
// functions registered with atexit run after WinMain returns.
#include <windows.h>

#include <stdlib.h>

#include "launcher/own_file.h"

extern "C" {

// Registration goes straight to msvcrt.dll's list, which its exit() runs.
extern int(__cdecl* __MINGW_IMP_SYMBOL(atexit))(void(__cdecl*)(void));

int __cdecl atexit(void(__cdecl* function)(void)) { return __MINGW_IMP_SYMBOL(atexit)(function); }

// Referenced by every mingw link; with auto-import disabled there is
// nothing for it to relocate.
void _pei386_runtime_relocator(void) {}

void __cdecl LauncherStart(void) {
  exit(WinMain(OwnModule(), nullptr, nullptr, SW_SHOWDEFAULT));
}

}  // extern "C"
