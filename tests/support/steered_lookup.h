// Functions that the code under test looks up at run time by name
// (FindSystemFunction, through GetProcAddress) answered by fakes for the
// scope of the object. Look-ups of other names, by ordinal, or while
// `active` says no, reach the system. One steer at a time.
#pragma once

#include <windows.h>

#include <vector>

#include "tests/support/import_hook.h"

struct SteeredFunction {
  const char* name;   // as looked up
  void* replacement;  // of the exact signature, WINAPI included
};

class ScopedLookUpSteer {
 public:
  // `active`, when given, is asked at each look-up: the driver's fault walk
  // steers only while a run is armed.
  explicit ScopedLookUpSteer(std::vector<SteeredFunction> functions, bool (*active)() = nullptr);
  ~ScopedLookUpSteer();
  ScopedLookUpSteer(const ScopedLookUpSteer&) = delete;
  ScopedLookUpSteer& operator=(const ScopedLookUpSteer&) = delete;

  bool Hooked() const { return hook.Hooked(); }

 private:
  std::vector<SteeredFunction> functions;
  ScopedImportHook hook;
};
