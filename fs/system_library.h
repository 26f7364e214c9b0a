// Functions of system DLLs looked up at run time, so that the launcher
// imports only KERNEL32 and msvcrt at start-up and still starts on a system
// where one of them is missing.
#pragma once

#include <windows.h>

// advapi32.dll and kernel32.dll, named once for the several places that
// look them up.
extern const char ADVAPI32[];
extern const char KERNEL32[];

// The function `name` of the system DLL `module`, which is loaded when it is
// not loaded yet and stays loaded. Null when the DLL or the function is
// missing.
void* FindSystemFunction(const char* module, const char* name);

// The same, as a pointer of the function's own type.
template <class Function>
Function SystemFunction(const char* module, const char* name) {
  return reinterpret_cast<Function>(FindSystemFunction(module, name));
}
