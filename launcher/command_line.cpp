#include "launcher/command_line.h"

#include <mbstring.h>

#include "fs/ansi_string.h"

const char* SkipProgramName(const char* commandLine) {
  if (commandLine == nullptr) return "";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(commandLine);
  bool quoted = false;
  while (*p != '\0' && (quoted || *p > ' ')) {
    if (*p == '"') quoted = !quoted;
    p += (_ismbblead(*p) && p[1] != '\0') ? 2 : 1;
  }
  while (*p != '\0' && *p <= ' ') ++p;
  return reinterpret_cast<const char*>(p);
}

void FormatInstallerCommandLine(char* out, size_t capacity, const char* installer,
                                const char* arguments, const char* launcherPath) {
  const char* const parts[] = {"\"", installer, "\" ", arguments, " --path=\"", launcherPath, "\""};
  out[0] = '\0';
  for (const char* part : parts) {
    if (!AppendTextCut(out, capacity, part)) break;
  }
}
