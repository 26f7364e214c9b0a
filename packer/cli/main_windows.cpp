// bootstrap-pack on Windows: the arguments arrive in UTF-16, so that names
// the ANSI code page cannot hold survive; output goes to a console in
// UTF-16 and to a file or pipe in UTF-8.
#include <windows.h>

#include <io.h>
#include <stdio.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "packer/cli/command_line.h"
#include "packer/host/wide_text_windows.h"

namespace {

std::string ToUtf8(const wchar_t* text) { return Utf8FromWide(text, wcslen(text)); }

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

void Write(FILE* stream, DWORD which, const std::string& text) {
  HANDLE handle = GetStdHandle(which);
  if (!IsConsole(handle)) {
    (void)fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  (void)fflush(stream);
  std::wstring wide = WideFromUtf8(text);
  DWORD written = 0;
  (void)WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

class StandardConsole : public Console {
 public:
  void Print(const std::string& line) override { Write(stdout, STD_OUTPUT_HANDLE, line + "\n"); }
  void Report(const std::string& line) override {
    (void)fflush(stdout);
    Write(stderr, STD_ERROR_HANDLE, line + "\n");
  }
  bool IsTerminal() const override { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }
  void ShowProgress(const std::string& text) override {
    std::string padded = text;
    if (padded.size() < lastLength) padded.append(lastLength - padded.size(), ' ');
    lastLength = text.size();
    Write(stderr, STD_ERROR_HANDLE, "\r" + padded);
  }
  void EndProgress() override { Write(stderr, STD_ERROR_HANDLE, "\n"); }

 private:
  size_t lastLength = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Bytes go out as they are, without a CR added to each LF.
  (void)_setmode(_fileno(stdout), 0x8000 /* _O_BINARY */);
  (void)_setmode(_fileno(stderr), 0x8000);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(ToUtf8(argv[i]));
  StandardConsole console;
  int status = RunCommand(arguments, console);
  return fflush(stdout) == 0 ? status : EXIT_REFUSED;
}
