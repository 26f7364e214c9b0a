// Linked into every Windows test executable. A test run for a code page
// names it in EXPECTED_CODE_PAGE; under any other, which is what Wine falls
// back to when the locale that selects it is missing, the tests would pick
// the other code page's expectations and prove nothing. Such a run exits
// before any test with kSkipped, which ctest reports as a skip.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

namespace {

constexpr int kSkipped = 77;

bool CheckCodePage() {
  char expected[16];
  DWORD length = GetEnvironmentVariableA("EXPECTED_CODE_PAGE", expected, sizeof(expected));
  if (length == 0 || length >= sizeof(expected)) return true;
  unsigned long wanted = strtoul(expected, nullptr, 10);
  if (GetACP() == wanted) return true;
  fprintf(stderr, "skipped: the ANSI code page is %u, not %lu: the locale that selects it is missing\n",
          GetACP(), wanted);
  fflush(stderr);
  exit(kSkipped);
}

const bool checked = CheckCodePage();

}  // namespace
