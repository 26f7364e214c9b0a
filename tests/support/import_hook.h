// Swaps one entry of the test executable's import address table for the
// scope of the object, so code linked into the test calls a fake instead of
// the system function. For faults Wine cannot produce for real.
#pragma once

#include <windows.h>

class ScopedImportHook {
 public:
  // `module` is the DLL name as imported (case-insensitive, e.g.
  // "KERNEL32.dll"); `function` the imported name. `replacement` must have the
  // exact signature, WINAPI included. Hooked() tells whether the slot was found.
  ScopedImportHook(const char* module, const char* function, void* replacement);
  ~ScopedImportHook();
  ScopedImportHook(const ScopedImportHook&) = delete;
  ScopedImportHook& operator=(const ScopedImportHook&) = delete;

  bool Hooked() const { return slot != nullptr; }

  // The function that was in the slot, to call through from a fake.
  template <class Fn>
  Fn Original() const {
    return reinterpret_cast<Fn>(original);
  }

 private:
  void** slot = nullptr;
  void* original = nullptr;
};
