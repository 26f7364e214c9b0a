/* A stand-in for a real installer: it reads welcome.txt, which the launcher
   unpacked beside it, and writes hello-setup-report.txt into its current
   directory (the launcher's) with that text and its own command line. */
#include <windows.h>

#include <mbstring.h>
#include <stdio.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show) {
  char path[MAX_PATH];
  char text[512] = "";
  char* slash;
  FILE* in;
  FILE* report;
  (void)instance;
  (void)previous;
  (void)arguments;
  (void)show;
  if (GetModuleFileNameA(NULL, path, MAX_PATH - 16) == 0) return 1;
  slash = (char*)_mbsrchr((unsigned char*)path, '\\'); /* never a double-byte trail byte */
  if (slash == NULL) return 1;
  strcpy(slash + 1, "welcome.txt");
  in = fopen(path, "r");
  if (in != NULL) {
    size_t length = fread(text, 1, sizeof(text) - 1, in);
    text[length] = '\0';
    fclose(in);
  }
  report = fopen("hello-setup-report.txt", "w");
  if (report == NULL) return 1;
  fprintf(report, "command line: %s\nwelcome: %s", GetCommandLineA(), text);
  return fclose(report) == 0 ? 0 : 1;
}
