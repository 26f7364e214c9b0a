// Loads the DLL named on its command line as any program does, with the
// system's default search, which looks in the program's own directory
// first; exits with 0 when it loaded. KERNEL32 only, no C runtime.
#include <windows.h>

extern "C" void ProbeMain() {
  // The command line is "probe.exe name.dll": the name follows the last blank.
  const char* name = GetCommandLineA();
  for (const char* at = name; *at != '\0'; ++at) {
    if (*at == ' ') name = at + 1;
  }
  ExitProcess(LoadLibraryA(name) != nullptr ? 0 : 1);
}
