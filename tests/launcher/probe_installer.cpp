// A stand-in installer for launcher tests and demonstrations. It appends one
// record of what it was started with to the file named by the environment
// variable PROBE_RECORD, which it inherits from the launcher:
//
//   command-line <byte count>\n<GetCommandLineA()>\n
//   current-directory <byte count>\n<GetCurrentDirectoryA()>\n
//   module <byte count>\n<GetModuleFileNameA(no module)>\n
//   end\n
//
// The counts make every field exact whatever bytes it holds; the record is
// written with one append, so a reader never sees half of it. Exits with 0
// once the record is written, 1 when it could not be, 2 without PROBE_RECORD.
#include <windows.h>

#include <string>

namespace {

void AddField(std::string& record, const char* name, const std::string& value) {
  record += name;
  record += ' ';
  record += std::to_string(value.size());
  record += '\n';
  record += value;
  record += '\n';
}

std::string CurrentDirectory() {
  char buffer[MAX_PATH * 4];
  DWORD length = GetCurrentDirectoryA(sizeof(buffer), buffer);
  return length < sizeof(buffer) ? std::string(buffer, length) : std::string();
}

std::string ModulePath() {
  char buffer[MAX_PATH * 4];
  DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
  return length < sizeof(buffer) ? std::string(buffer, length) : std::string();
}

bool AppendToFile(const char* path, const std::string& bytes) {
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char recordPath[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("PROBE_RECORD", recordPath, sizeof(recordPath));
  if (length == 0 || length >= sizeof(recordPath)) return 2;

  std::string record;
  AddField(record, "command-line", GetCommandLineA());
  AddField(record, "current-directory", CurrentDirectory());
  AddField(record, "module", ModulePath());
  record += "end\n";
  return AppendToFile(recordPath, record) ? 0 : 1;
}
