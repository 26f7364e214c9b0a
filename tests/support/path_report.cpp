/*
 * Copies a directory into a caller's buffer, cut and terminated as needed, then picks the return
 * value that the chosen mode calls for.
 */
#include "tests/support/path_report.h"

#include <string.h>

namespace {

template <class Char>
DWORD Report(const std::basic_string<Char>& path, PathReport mode, Char* buffer, DWORD size) {
  DWORD length = static_cast<DWORD>(path.size());
  if (size > 0) {
    size_t copied = length < size ? length : size - 1;
    memcpy(buffer, path.data(), copied * sizeof(Char));
    buffer[copied] = Char();
  }
  switch (mode) {
    case PathReport::Fails:
      return 0;
    case PathReport::BeyondBuffer:
      return size + 40;
    case PathReport::Reported:
      break;
  }
  // A path of 10 units in a buffer of 10 is cut to 9 and reported as 11, terminator included.
  return length < size ? length : length + 1;
}

}  // namespace

DWORD ReportPath(const std::string& path, PathReport mode, char* buffer, DWORD size) {
  return Report(path, mode, buffer, size);
}

DWORD ReportPath(const std::wstring& path, PathReport mode, wchar_t* buffer, DWORD size) {
  return Report(path, mode, buffer, size);
}
