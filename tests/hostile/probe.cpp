// A stand-in installer that imports nothing but KERNEL32: it appends one line
// to the file named by %PROBE_RECORD%, then exits. The line holds the
// performance counter read at its first instruction and its command line,
// so a caller can tell when it started and what it received.
//
// Built without the C runtime, so it starts as fast as a Windows program can.
#include <windows.h>

namespace {

char* AppendDecimal(char* out, unsigned long long value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* AppendText(char* out, const char* end, const char* text) {
  while (*text != '\0' && out < end) *out++ = *text++;
  return out;
}

}  // namespace

extern "C" void ProbeMain() {
  LARGE_INTEGER started;
  QueryPerformanceCounter(&started);

  static char recordPath[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("PROBE_RECORD", recordPath, sizeof(recordPath));
  if (length == 0 || length >= sizeof(recordPath)) ExitProcess(1);

  static char line[2048];
  char* end = line + sizeof(line) - 2;
  char* out = AppendDecimal(line, static_cast<unsigned long long>(started.QuadPart));
  *out++ = ' ';
  out = AppendText(out, end, GetCommandLineA());
  *out++ = '\r';
  *out++ = '\n';

  // Several probes may share one record; appends keep their lines whole.
  HANDLE record = CreateFileA(recordPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (record == INVALID_HANDLE_VALUE) ExitProcess(1);
  DWORD written = 0;
  BOOL ok = WriteFile(record, line, static_cast<DWORD>(out - line), &written, nullptr);
  CloseHandle(record);
  ExitProcess(ok ? 0 : 1);
}
