// The launcher as a run that is not elevated sees it, for the tests about
// the user's temporary directory: the same code as the shipped launcher,
// entered through a start that first steers the token's answer, since Wine
// reports every token elevated.
#include "tests/support/account_seam.h"

extern "C" void __cdecl LauncherStart(void);

extern "C" void __cdecl LauncherAsUserStart(void) {
  // Never left: LauncherStart ends the process.
  ScopedTokenAnswer user(TokenAnswer::kUser);
  LauncherStart();
}
