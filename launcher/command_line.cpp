#include "launcher/command_line.h"

#include <mbstring.h>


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
