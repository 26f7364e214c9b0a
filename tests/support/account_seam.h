// Steers what code looked up at run time learns about this process's token:
// whether it is elevated, whether its user is SYSTEM, or that it cannot be
// read. Under Wine every token reads as elevated, so this is how the paths
// of a user's run and of a SYSTEM run are reached. Heap-free, so that a
// launcher built for the tests can use it before anything else runs.
#pragma once

#include <windows.h>

#include "fs/run_account.h"
#include "tests/support/import_hook.h"

enum class TokenAnswer {
  kUser,       // the real user, not elevated
  kElevated,   // the real user, elevated
  kSystem,     // LocalSystem (and elevated, as SYSTEM is)
  kNoElevation,  // the real user; the elevation query fails, as before it existed
  kUnreadable,   // the token's user cannot be read
};

// The answer given through this process's GetProcAddress, for the scope of
// the object. Hooks nest: the innermost answers.
class ScopedTokenAnswer {
 public:
  explicit ScopedTokenAnswer(TokenAnswer answer);
  ~ScopedTokenAnswer();
  ScopedTokenAnswer(const ScopedTokenAnswer&) = delete;
  ScopedTokenAnswer& operator=(const ScopedTokenAnswer&) = delete;

  bool Hooked() const { return hook.Hooked(); }

 private:
  TokenAnswer previous;
  void* previousGetProcAddress;
  ScopedImportHook hook;
};
