#include "tests/packer/packer_test_support.h"

#include <algorithm>
#include <fstream>
#include <random>

#include "packer/command_line.h"

namespace fs = std::filesystem;

fs::path FromUtf8(const std::string& path) { return fs::u8path(path); }

ScratchDir::ScratchDir() {
  std::random_device random;
  for (;;) {
    root = fs::temp_directory_path() / ("packer-test-" + std::to_string(random()));
    if (fs::create_directory(root)) break;
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

std::string ScratchDir::operator/(const std::string& name) const { return (root / FromUtf8(name)).u8string(); }

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(FromUtf8(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(FromUtf8(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(FromUtf8(path), ignored) || fs::is_symlink(FromUtf8(path), ignored);
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(FromUtf8(dir))) {
    names.push_back(entry.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Bytes SampleText(size_t length, unsigned seed) {
  static const char* const kWords[] = {"launcher ", "payload ", "stream ", "archive ", "entry ",
                                       "the ",      "of ",      "a ",      "name ",    "file\n"};
  std::minstd_rand random(seed);
  std::string text;
  while (text.size() < length) text += kWords[random() % 10];
  text.resize(length);
  return ToBytes(text);
}

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

std::string RecordingConsole::Out() const { return Joined(out); }
std::string RecordingConsole::Err() const { return Joined(err); }

CommandResult RunPacker(const std::vector<std::string>& arguments) {
  RecordingConsole console;
  int status = RunCommand(arguments, console);
  return {status, console.Out(), console.Err(), console.err.size()};
}

uint32_t Load32(const Bytes& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[offset + i];
  return value;
}
