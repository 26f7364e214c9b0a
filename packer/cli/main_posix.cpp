// bootstrap-pack on Linux: arguments and output are UTF-8 already.
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "packer/cli/command_line.h"

namespace {

class StandardConsole : public Console {
 public:
  void Print(const std::string& line) override { printf("%s\n", line.c_str()); }
  // Flushes the results first, so they keep their place before the refusal when both streams share
  // one terminal.
  void Report(const std::string& line) override {
    (void)fflush(stdout);
    fprintf(stderr, "%s\n", line.c_str());
  }
  bool IsTerminal() const override { return isatty(STDERR_FILENO) != 0; }
  // The escape sequence erases what a longer earlier text left to the right.
  void ShowProgress(const std::string& text) override { fprintf(stderr, "\r%s\033[K", text.c_str()); }
  void EndProgress() override { fputc('\n', stderr); }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  StandardConsole console;
  int status = RunCommand(arguments, console);
  // A failed write of buffered results may show only here; it overrides the command's status.
  return fflush(stdout) == 0 ? status : EXIT_REFUSED;
}
