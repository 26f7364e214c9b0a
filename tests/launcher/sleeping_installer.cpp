// An installer that does nothing until woken, packed to show that the
// launcher exits while the installer it started still runs. It waits for
// the event named by the environment variable WAKE_EVENT, which it inherits
// through the launcher, for at most a minute, and exits with 0 when woken,
// 1 when the minute ran out, 2 without the event. KERNEL32 only, no C
// runtime.
#include <windows.h>

extern "C" void SleepingMain() {
  char name[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("WAKE_EVENT", name, sizeof(name));
  HANDLE wake = length != 0 && length < sizeof(name) ? OpenEventA(SYNCHRONIZE, FALSE, name) : nullptr;
  if (wake == nullptr) ExitProcess(2);
  ExitProcess(WaitForSingleObject(wake, 60000) == WAIT_OBJECT_0 ? 0 : 1);
}
