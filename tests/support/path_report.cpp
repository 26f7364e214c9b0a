#include "tests/support/path_report.h"

#include <string.h>

DWORD ReportPath(const std::string& path, PathReport mode, char* buffer, DWORD size) {
  DWORD length = static_cast<DWORD>(path.size());
  if (size > 0) {
    size_t copied = length < size ? length : size - 1;
    memcpy(buffer, path.data(), copied);
    buffer[copied] = '\0';
  }
  switch (mode) {
    case PathReport::Fails:
      return 0;
    case PathReport::BeyondBuffer:
      return size + 40;
    case PathReport::Reported:
      break;
  }
  return length < size ? length : length + 1;
}
