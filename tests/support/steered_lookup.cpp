/*
 * Answers chosen GetProcAddress names from the live steer's list and passes the rest to the
 * system. The hook function has no object to work on, so file-level pointers carry the list and
 * condition, set by the constructor and cleared by the destructor.
 */
#include "tests/support/steered_lookup.h"

#include <string.h>

#include <utility>

namespace {

const std::vector<SteeredFunction>* steered = nullptr;
bool (*steerActive)() = nullptr;
decltype(&GetProcAddress) systemGetProcAddress = nullptr;

FARPROC WINAPI SteeredGetProcAddress(HMODULE module, LPCSTR name) {
  // An ordinal comes as a pointer with a zero high word, which strcmp must not read.
  bool byName = HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0;
  if (byName && steered != nullptr && (steerActive == nullptr || steerActive())) {
    for (const SteeredFunction& function : *steered) {
      if (strcmp(name, function.name) == 0) return reinterpret_cast<FARPROC>(function.replacement);
    }
  }
  return systemGetProcAddress(module, name);
}

}  // namespace

ScopedLookUpSteer::ScopedLookUpSteer(std::vector<SteeredFunction> functions, bool (*active)())
    : functions(std::move(functions)),
      hook("KERNEL32.dll", "GetProcAddress", reinterpret_cast<void*>(&SteeredGetProcAddress)) {
  systemGetProcAddress = hook.Original<decltype(&GetProcAddress)>();
  steerActive = active;
  // Must be the member: the parameter of that name was moved from.
  steered = &this->functions;
}

// The hook is restored after this body; until then look-ups reach the system.
ScopedLookUpSteer::~ScopedLookUpSteer() {
  steered = nullptr;
  steerActive = nullptr;
}
