/*
 * Runs the packer's command inside the test process and turns its status into a test result: zero
 * is success, and any other status becomes a failure carrying the report lines gathered meanwhile,
 * while printed output and progress are dropped.
 */
#include "tests/launcher/packed_launcher.h"

#include "packer/cli/command_line.h"
#include "packer/commands/console.h"

namespace {

// Keeps what the packer reports, for the failure message.
class ReportKeeper : public Console {
 public:
  void Print(const std::string&) override {}
  void Report(const std::string& line) override { reports += line + "\n"; }
  bool IsTerminal() const override { return false; }
  void ShowProgress(const std::string&) override {}
  void EndProgress() override {}
  std::string reports;
};

}  // namespace

::testing::AssertionResult RunPackerCommand(const std::vector<std::string>& arguments) {
  ReportKeeper console;
  int status = RunCommand(arguments, console);
  if (status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "bootstrap-pack exited with " << status << ": "
                                       << console.reports;
}
