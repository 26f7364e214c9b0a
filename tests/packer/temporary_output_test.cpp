// The launcher is written to a temporary file beside the output, created
// exclusively under a name the run chose: whatever already holds that name
// is refused and kept as it is, and the run tries the next name. The names'
// numbers come from the test, so each case plants at the very name tried.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "packer/commands/pack.h"
#include "tests/packer/packer_test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFirstNumber = 0x5eed0001;
const char kFirstName[] = "out.exe.5eed0001.partial";

class TemporaryOutput : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "stub.exe", StubImage(1001));
    WriteFile(dir / "setup.exe", ImageWithResources({}));  // a program, which the packer requires
    WriteFile(dir / "victim.txt", ToBytes("keep"));
  }

  // Packs setup.exe into `output`, the names' numbers counting up from
  // kFirstNumber, or staying at it when `repeat`.
  int Pack(const std::string& output, bool repeat = false) {
    PackOptions options;
    options.stub = dir / "stub.exe";
    options.output = dir / output;
    options.files = {dir / "setup.exe"};
    options.nameNumbers = [this, repeat] { return kFirstNumber + (repeat ? 0 : numbersTaken++); };
    RecordingConsole console;
    int status = ::Pack(options, console);
    errors = console.Err();
    return status;
  }

  ScratchDir dir;
  uint32_t numbersTaken = 0;
  std::string errors;
};

struct Planting {
  const char* what;
  void (*plant)(const std::string& at, const std::string& victim);
  // Reads back what was planted: unchanged when it equals what it read
  // right after planting.
  std::string (*state)(const std::string& at);
};

std::string Content(const std::string& path) {
  Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

const Planting kPlantings[] = {
    {"a file", [](const std::string& at, const std::string&) { WriteFile(at, ToBytes("planted")); },
     [](const std::string& at) { return Exists(at) ? "file: " + Content(at) : std::string("gone"); }},
    {"a directory", [](const std::string& at, const std::string&) { fs::create_directory(FromUtf8(at)); },
     [](const std::string& at) { return std::string(fs::is_directory(FromUtf8(at)) ? "directory" : "gone"); }},
#ifndef _WIN32
    {"a link to another file",
     [](const std::string& at, const std::string& victim) { fs::create_symlink(FromUtf8(victim), FromUtf8(at)); },
     [](const std::string& at) {
       return fs::is_symlink(FromUtf8(at)) ? "link to " + fs::read_symlink(FromUtf8(at)).u8string() : "gone";
     }},
    {"a dangling link",
     [](const std::string& at, const std::string&) { fs::create_symlink("no-such-file", FromUtf8(at)); },
     [](const std::string& at) {
       return fs::is_symlink(FromUtf8(at)) ? "link to " + fs::read_symlink(FromUtf8(at)).u8string() : "gone";
     }},
#endif
};

TEST_F(TemporaryOutput, WhatHoldsTheNameTriedIsKeptAndTheNextNameTaken) {
  ASSERT_EQ(Pack("reference.exe"), EXIT_OK) << errors;
  const Bytes reference = ReadFile(dir / "reference.exe");
  ASSERT_FALSE(reference.empty());
  for (const Planting& c : kPlantings) {
    SCOPED_TRACE(c.what);
    const std::string planted = dir / kFirstName;
    c.plant(planted, dir / "victim.txt");
    const std::string before = c.state(planted);
    numbersTaken = 0;
    ASSERT_EQ(Pack("out.exe"), EXIT_OK) << errors;
    EXPECT_EQ(2u, numbersTaken) << "the first name tried was not refused";
    EXPECT_EQ(before, c.state(planted));
    EXPECT_EQ(Content(dir / "victim.txt"), "keep");
    EXPECT_EQ(ReadFile(dir / "out.exe"), reference);
    EXPECT_EQ(Names(dir.Root().u8string()),
              (std::vector<std::string>{"out.exe", kFirstName, "reference.exe", "setup.exe", "stub.exe",
                                        "victim.txt"}));
    fs::remove(FromUtf8(planted));
    fs::remove(FromUtf8(dir / "out.exe"));
  }
}

// A name that stays taken is tried a bounded number of times, then the run
// is refused with nothing of its own left behind.
TEST_F(TemporaryOutput, ANameThatStaysTakenRefusesTheRun) {
  WriteFile(dir / kFirstName, ToBytes("planted"));
  EXPECT_EQ(Pack("out.exe", true), EXIT_REFUSED);
  EXPECT_NE(errors.find("cannot write " + (dir / "out.exe")), std::string::npos) << errors;
  EXPECT_EQ(Content(dir / kFirstName), "planted");
  EXPECT_EQ(Names(dir.Root().u8string()),
            (std::vector<std::string>{kFirstName, "setup.exe", "stub.exe", "victim.txt"}));
}

}  // namespace
