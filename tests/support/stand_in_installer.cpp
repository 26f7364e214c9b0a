// The stand-in installer that every test and benchmark packs in place of a
// real one. It appends one record of how it was started to the file named
// by the environment variable PROBE_RECORD, which it inherits from the
// launcher:
//
//   started <byte count>\n<performance counter at its first instruction>\n
//   command-line <byte count>\n<GetCommandLineA()>\n
//   current-directory <byte count>\n<GetCurrentDirectoryA()>\n
//   module <byte count>\n<GetModuleFileNameA(no module)>\n
//   command-line-utf16 <byte count>\n<GetCommandLineW(), four hex digits a unit>\n
//   end\n
//
// The counts make every field exact whatever bytes it holds; a script may
// read the values as lines 2, 4, 6 and 8 of a record whose fields hold no
// line break (tests/support/stand_in_record.sh). The record is written with
// one append, so a reader never sees half of it, and several stand-ins may
// share one file. Exits with 0 once the record is written, 1 when it could
// not be, 2 without PROBE_RECORD.
//
// Three more variables, inherited the same way, make it act as a real
// installer may, for a launcher that waits for it:
//   PROBE_EXIT_CODE  (decimal) exit with this code once the record is written;
//   PROBE_SLEEP_MS   (decimal) wait this long before exiting, or less once
//                    the event named by PROBE_WAKE is signalled;
//   PROBE_HOLD       a file name in the stand-in's own directory: before
//                    exiting, start a child ("probe-file-holder") that opens
//                    that file with no sharing and keeps it open until the
//                    event named by PROBE_HOLD_RELEASE is signalled (20 s at
//                    most), as a process an installer leaves behind would.
// Exits with 3 as that child when it cannot hold the file, and with 4 when
// the child did not come to hold it.
//
// It imports nothing but KERNEL32 and is built without the C runtime, so it
// starts as fast as a Windows program can.
#include <windows.h>

namespace {

// Room for the longest command line Windows passes, in both forms, and
// three paths.
constexpr DWORD kRecordCapacity = 256 * 1024;
constexpr DWORD kPathCapacity = MAX_PATH * 4;

struct Record {
  char* out;
  char* end;
  bool fits;
};

void Append(Record& record, const char* bytes, DWORD count) {
  if (!record.fits || count > static_cast<DWORD>(record.end - record.out)) {
    record.fits = false;
    return;
  }
  for (DWORD i = 0; i < count; ++i) *record.out++ = bytes[i];
}

void AppendDecimal(Record& record, unsigned long long value) {
  char digits[24];
  DWORD count = 0;
  do {
    digits[sizeof(digits) - 1 - count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Append(record, digits + sizeof(digits) - count, count);
}

DWORD TextLength(const char* text) {
  DWORD length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

void AddField(Record& record, const char* name, const char* value, DWORD length) {
  Append(record, name, TextLength(name));
  Append(record, " ", 1);
  AppendDecimal(record, length);
  Append(record, "\n", 1);
  Append(record, value, length);
  Append(record, "\n", 1);
}

// Every unit as four lowercase hexadecimal digits, so that the field holds
// whatever units the line holds, lone surrogates too, and no line break.
void AddUtf16Field(Record& record, const char* name, const wchar_t* value) {
  static char hex[4 * 32768];
  const char digits[] = "0123456789abcdef";
  DWORD length = 0;
  for (const wchar_t* p = value; *p != L'\0' && length + 4 <= sizeof(hex); ++p) {
    for (int shift = 12; shift >= 0; shift -= 4) hex[length++] = digits[(*p >> shift) & 0xF];
  }
  AddField(record, name, hex, length);
}

// Several stand-ins may share one record; appends keep their records whole.
bool AppendToFile(const char* path, const char* bytes, DWORD count) {
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes, count, &written, nullptr);
  CloseHandle(file);
  return ok && written == count;
}

// The decimal value of the variable `name`; `fallback` when it is unset or
// holds anything but digits.
DWORD DecimalVariable(const char* name, DWORD fallback) {
  char text[16];
  DWORD length = GetEnvironmentVariableA(name, text, sizeof(text));
  if (length == 0 || length >= sizeof(text)) return fallback;
  DWORD value = 0;
  for (DWORD i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return fallback;
    value = value * 10 + static_cast<DWORD>(text[i] - '0');
  }
  return value;
}

// The event named by the environment variable `name`; null when there is none.
HANDLE EventNamedBy(const char* name) {
  static char event[MAX_PATH];
  DWORD length = GetEnvironmentVariableA(name, event, sizeof(event));
  return length != 0 && length < sizeof(event) ? OpenEventA(SYNCHRONIZE, FALSE, event) : nullptr;
}

const char kHolderCommandLine[] = "probe-file-holder";

bool StartsWith(const char* text, const char* prefix) {
  while (*prefix != '\0' && *text == *prefix) ++text, ++prefix;
  return *prefix == '\0';
}

// PROBE_HOLD in the directory of this program, in `path` (kPathCapacity).
bool HeldFilePath(char* path) {
  DWORD length = GetModuleFileNameA(nullptr, path, kPathCapacity);
  if (length == 0 || length >= kPathCapacity) return false;
  while (length > 0 && path[length - 1] != '\\') --length;
  DWORD name = GetEnvironmentVariableA("PROBE_HOLD", path + length, kPathCapacity - length);
  return name != 0 && name < kPathCapacity - length;
}

[[noreturn]] void HoldFile() {
  static char path[kPathCapacity];
  if (!HeldFilePath(path)) ExitProcess(3);
  HANDLE event = EventNamedBy("PROBE_HOLD_RELEASE");
  if (event == nullptr) ExitProcess(3);
  // The parent opens the file without sharing to see whether it is held yet,
  // so an open that meets one of its looks tries again.
  HANDLE file = INVALID_HANDLE_VALUE;
  for (DWORD start = GetTickCount(); file == INVALID_HANDLE_VALUE; Sleep(1)) {
    file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool busy = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
    if (file == INVALID_HANDLE_VALUE && (!busy || GetTickCount() - start >= 10000)) ExitProcess(3);
  }
  WaitForSingleObject(event, 20000);
  ExitProcess(0);
}

// Starts the holder and waits until it holds the file: until this process
// can no longer open it for itself.
bool LeaveHolderBehind() {
  static char module[kPathCapacity];
  static char path[kPathCapacity];
  static char commandLine[sizeof(kHolderCommandLine)];
  DWORD length = GetModuleFileNameA(nullptr, module, sizeof(module));
  if (length == 0 || length >= sizeof(module) || !HeldFilePath(path)) return false;
  for (DWORD i = 0; i < sizeof(kHolderCommandLine); ++i) commandLine[i] = kHolderCommandLine[i];
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  if (!CreateProcessA(module, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(10)) {
    HANDLE probe = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(probe);
  }
  return false;
}

}  // namespace

extern "C" void StandInMain() {
  if (StartsWith(GetCommandLineA(), kHolderCommandLine)) HoldFile();

  LARGE_INTEGER started;
  QueryPerformanceCounter(&started);

  static char recordPath[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("PROBE_RECORD", recordPath, sizeof(recordPath));
  if (length == 0 || length >= sizeof(recordPath)) ExitProcess(2);

  static char text[kRecordCapacity];
  Record record = {text, text + sizeof(text), true};
  char counter[24];
  Record counterText = {counter, counter + sizeof(counter), true};
  AppendDecimal(counterText, static_cast<unsigned long long>(started.QuadPart));
  AddField(record, "started", counter, static_cast<DWORD>(counterText.out - counter));

  const char* commandLine = GetCommandLineA();
  AddField(record, "command-line", commandLine, TextLength(commandLine));

  static char path[kPathCapacity];
  length = GetCurrentDirectoryA(sizeof(path), path);
  AddField(record, "current-directory", path, length < sizeof(path) ? length : 0);
  length = GetModuleFileNameA(nullptr, path, sizeof(path));
  AddField(record, "module", path, length < sizeof(path) ? length : 0);
  AddUtf16Field(record, "command-line-utf16", GetCommandLineW());
  Append(record, "end\n", 4);

  bool written = record.fits && AppendToFile(recordPath, text, static_cast<DWORD>(record.out - text));
  if (!written) ExitProcess(1);
  if (GetEnvironmentVariableA("PROBE_HOLD", nullptr, 0) != 0 && !LeaveHolderBehind()) ExitProcess(4);
  DWORD sleep = DecimalVariable("PROBE_SLEEP_MS", 0);
  HANDLE wake = EventNamedBy("PROBE_WAKE");
  if (wake != nullptr) {
    WaitForSingleObject(wake, sleep);
  } else {
    Sleep(sleep);
  }
  ExitProcess(DecimalVariable("PROBE_EXIT_CODE", 0));
}
