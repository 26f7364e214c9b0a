// Portable helpers for the packer's tests, built for Linux and for Windows:
// a scratch directory, whole-file access by UTF-8 path, and the packer's
// commands run in-process with their output recorded.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "packer/commands/console.h"
#include "packer/pe/resources.h"
#include "packer/pe/version_info.h"
#include "tests/support/payload_builder.h"

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object leaves scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // `name` (UTF-8) inside the directory, as a UTF-8 path for the packer.
  std::string operator/(const std::string& name) const;
  const std::filesystem::path& Root() const { return root; }

 private:
  std::filesystem::path root;
};

std::filesystem::path FromUtf8(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);  // empty when missing
bool Exists(const std::string& path);
// The names in `dir`, UTF-8, sorted.
std::vector<std::string> Names(const std::string& dir);

// Text of the given length that compresses like prose: reproducible.
Bytes SampleText(size_t length, unsigned seed = 1);

// Bytes that compress like a program's: seeded noise with every
// `zeroEvery`-th byte zero. Reproducible.
Bytes SampleBinary(size_t length, unsigned seed, unsigned zeroEvery);

// Text and binary in turns, with runs that repeat across piece boundaries.
// Reproducible.
Bytes MixedContent(size_t length);

// `info` written into `version` as the version resource (type RT_VERSION,
// name 1, English); false when it cannot be written.
bool MakeVersionResource(const VersionInfo& info, Resource& version);

class RecordingConsole : public Console {
 public:
  explicit RecordingConsole(bool terminal = false) : terminal(terminal) {}
  void Print(const std::string& line) override { out.push_back(line); }
  void Report(const std::string& line) override { err.push_back(line); }
  bool IsTerminal() const override { return terminal; }
  void ShowProgress(const std::string& text) override { progress.push_back(text); }
  void EndProgress() override { progressEnded = true; }

  std::string Out() const;  // all lines, each ended by '\n'
  std::string Err() const;

  bool terminal;
  std::vector<std::string> out;
  std::vector<std::string> err;
  std::vector<std::string> progress;
  bool progressEnded = false;
};

struct CommandResult {
  int status;
  std::string out;
  std::string err;
  size_t errLines;
};

// Runs `bootstrap-pack ARGUMENTS...` in-process.
CommandResult RunPacker(const std::vector<std::string>& arguments);

// A PE32 image of `length` bytes (more where its headers and resources need
// it): headers and one resource section holding a manifest that requests
// `level`, the way the launcher is laid out.
Bytes StubImage(size_t length = 1024, const std::string& level = "requireAdministrator");

// StubImage with the image version of the zstd launcher, the stub that
// decodes zstd frames too.
Bytes ZstdStubImage(size_t length = 1024);

// The same shape with `section` as its resource section's bytes, however
// malformed.
Bytes ImageWithSection(const Bytes& section, size_t length = 1024);

// The same shape holding `resources` instead: with none, an installer the
// launcher can start that brings no icon, version or manifest of its own.
Bytes ImageWithResources(const std::vector<Resource>& resources, size_t length = 1024);

// An application manifest requesting `level`, as resource 1.
Resource ManifestResource(const std::string& level);

// Writes StubImage() as a sparse file of `length` bytes whose resource
// section reaches to its end.
void WriteSparseStub(const std::string& path, uint64_t length);

// The little-endian 32-bit value at `offset`.
uint32_t Load32(const Bytes& bytes, size_t offset);
