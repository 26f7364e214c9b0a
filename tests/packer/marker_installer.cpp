// A stand-in installer for the cross-checks: writes its own path and its
// command line, one per line, to the file that PACKER_MARKER names, then
// exits. The file appears whole or not at all.
#include <windows.h>

#include <stdio.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char marker[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("PACKER_MARKER", marker, sizeof(marker));
  if (length == 0 || length >= sizeof(marker) - 8) return 1;
  char self[MAX_PATH];
  if (GetModuleFileNameA(nullptr, self, sizeof(self)) == 0) return 1;

  char partial[MAX_PATH];
  snprintf(partial, sizeof(partial), "%s.tmp", marker);
  FILE* out = fopen(partial, "wb");
  if (out == nullptr) return 1;
  fprintf(out, "%s\n%s\n", self, GetCommandLineA());
  if (fclose(out) != 0) return 1;
  return MoveFileExA(partial, marker, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
