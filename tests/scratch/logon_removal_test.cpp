// RemoveTreeAtNextLogon: the RunOnce value it writes, and the directories it
// refuses because the command processor would read their names otherwise.
#include "fs/logon_removal.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/scratch/scratch_support.h"

namespace {

// The value's name: the directory's last component.
std::string Leaf(std::string dir) {
  if (dir.back() == '\\') dir.pop_back();
  return dir.substr(dir.rfind('\\') + 1);
}

TEST(RemoveTreeAtNextLogon, WritesOneCommandThatRemovesTheTree) {
  const std::string unique = "logon-test-" + std::to_string(GetCurrentProcessId());
  const std::string cmd = "\"" + SystemDirectory() + "\\cmd.exe\" /d /c rd /s /q ";
  const struct {
    const char* name;
    std::string dir;
    std::string command;  // "" when nothing may be written
  } cases[] = {
      {"closing backslash", "C:\\t\\" + unique + "a\\", cmd + "\"C:\\t\\" + unique + "a\""},
      {"none", "C:\\t\\" + unique + "b", cmd + "\"C:\\t\\" + unique + "b\""},
      {"blanks, & and ^ are plain inside quotes", "C:\\a b&c^d\\" + unique + "c\\",
       cmd + "\"C:\\a b&c^d\\" + unique + "c\""},
      {"a percent sign would expand a variable", "C:\\%TEMP%\\" + unique + "d\\", ""},
      {"an exclamation mark too, with delayed expansion", "C:\\x!y\\" + unique + "e\\", ""},
      {"a quote would end the name", "C:\\x\"y\\" + unique + "f\\", ""},
      {"a control character", "C:\\x\ty\\" + unique + "g\\", ""},
      {"command beyond 259 bytes", "C:\\" + std::string(259 - cmd.size() - 3, 'x') + "\\" + unique,
       ""},
      {"no directory part", unique + "h", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(!c.command.empty(), RemoveTreeAtNextLogon(c.dir.c_str()));
    EXPECT_EQ(c.command, TakeRunOnceValue(Leaf(c.dir)));
  }
}

// The command fits 260 bytes with its terminator, or is not written at all.
TEST(RemoveTreeAtNextLogon, CommandAtTheLimit) {
  const std::string leaf = "logon-limit-" + std::to_string(GetCurrentProcessId());
  const std::string cmd = "\"" + SystemDirectory() + "\\cmd.exe\" /d /c rd /s /q ";
  for (size_t length : {258u, 259u, 260u, 261u}) {
    SCOPED_TRACE(length);
    // The command is cmd, then the directory within quotes.
    const std::string dir =
        "C:\\" + std::string(length - cmd.size() - 2 - 4 - leaf.size(), 'x') + "\\" + leaf;
    const std::string command = cmd + "\"" + dir + "\"";
    ASSERT_EQ(length, command.size());
    const bool fits = length < 260;
    EXPECT_EQ(fits, RemoveTreeAtNextLogon(dir.c_str()));
    EXPECT_EQ(fits ? command : std::string(), TakeRunOnceValue(leaf));
  }
}

}  // namespace
