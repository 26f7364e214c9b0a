/*
 * Loads the DLL on every call without a matching FreeLibrary, which keeps returned pointers valid.
 */
#include "fs/system_library.h"

const char ADVAPI32[] = "advapi32.dll";
const char KERNEL32[] = "kernel32.dll";

void* FindSystemFunction(const char* module, const char* name) {
  HMODULE library = LoadLibraryA(module);
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(library, name));
}
