// A sample installer for the demo launcher. It writes what it received into
// installer-report.txt in its current directory (the launcher's), and calls
// into the two libraries that were unpacked beside it.
#include <windows.h>

#include <stdio.h>

namespace {

typedef const char*(__cdecl* DescribeFn)();

void ReportLibrary(FILE* report, const char* directory, const char* name) {
  char path[MAX_PATH];
  _snprintf(path, sizeof(path), "%s%s", directory, name);
  path[sizeof(path) - 1] = '\0';
  HMODULE library = LoadLibraryA(path);
  auto describe = library != nullptr
                      ? reinterpret_cast<DescribeFn>(
                            reinterpret_cast<void*>(GetProcAddress(library, "Describe")))
                      : nullptr;
  fprintf(report, "library:      %s -> %s\n", name, describe != nullptr ? describe() : "not loaded");
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char module[MAX_PATH] = "";
  char current[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  GetCurrentDirectoryA(MAX_PATH, current);
  FILE* report = fopen("installer-report.txt", "w");
  if (report == nullptr) return 1;
  fprintf(report, "command line: %s\n", GetCommandLineA());
  fprintf(report, "installer:    %s\n", module);
  fprintf(report, "current dir:  %s\n", current);
  char directory[MAX_PATH];
  lstrcpynA(directory, module, MAX_PATH);
  char* slash = strrchr(directory, '\\');
  if (slash != nullptr) slash[1] = '\0';
  ReportLibrary(report, directory, "sample-ui.dll");
  ReportLibrary(report, directory, "sample-text.dll");
  fclose(report);
  return 0;
}
