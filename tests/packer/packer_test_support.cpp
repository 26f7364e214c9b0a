/*
 * Builds the sample data and PE images that tests feed to the packer, and runs its commands with
 * the output captured. Images come from one chain: StubImage wraps a manifest and calls
 * ImageWithResources, which serialises resources for a fixed address and calls ImageWithSection,
 * where the headers are patched field by field. ZstdStubImage and WriteSparseStub alter single
 * fields of a finished image, so they depend on the offsets laid down there.
 */
#include "tests/packer/packer_test_support.h"

#include <algorithm>
#include <fstream>
#include <random>

#include "packer/cli/command_line.h"
#include "packer/pe/resources.h"

namespace fs = std::filesystem;

fs::path FromUtf8(const std::string& path) { return fs::u8path(path); }

ScratchDir::ScratchDir() {
  std::random_device random;
  for (;;) {
    root = fs::temp_directory_path() / ("packer-test-" + std::to_string(random()));
    // create_directory returns false when the name is already taken, so the loop draws another
    // number; other failures throw.
    if (fs::create_directory(root)) break;
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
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
  // exists() follows links and is false for a dangling one, so is_symlink() is asked too.
  return fs::exists(FromUtf8(path), ignored) || fs::is_symlink(FromUtf8(path), ignored);
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(FromUtf8(dir))) {
    names.push_back(entry.path().filename().u8string());
  }
  // Directory iteration has no specified order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

Bytes SampleText(size_t length, unsigned seed) {
  static const char* const kWords[] = {"launcher ", "payload ", "stream ", "archive ", "entry ",
                                       "the ",      "of ",      "a ",      "name ",    "file\n"};
  // The standard fixes this engine's sequence, and plain % avoids the library distributions, whose
  // results differ between implementations.
  std::minstd_rand random(seed);
  std::string text;
  while (text.size() < length) text += kWords[random() % 10];
  text.resize(length);
  return ToBytes(text);
}

Bytes SampleBinary(size_t length, unsigned seed, unsigned zeroEvery) {
  Bytes bytes(length);
  uint32_t state = seed;
  for (size_t i = 0; i < length; ++i) {
    state = state * 1103515245u + 12345u;
    // Takes the top byte because the low bits of such a generator repeat after short periods. With
    // zeroEvery 7, bytes 0, 7, 14 and so on are zero; zeroEvery itself must not be 0.
    bytes[i] = static_cast<unsigned char>(i % zeroEvery == 0 ? 0 : state >> 24);
  }
  return bytes;
}

Bytes MixedContent(size_t length) {
  Bytes content;
  for (unsigned seed = 1; content.size() < length; ++seed) {
    // Binary pieces have even seeds, so seed % 4 alternates between 2 and 0: piece 6 repeats piece
    // 2, 160000 bytes further on, which gives long-distance matches.
    Bytes part = seed % 2 != 0 ? SampleText(50000, seed) : SampleBinary(30000, seed % 4, 7);
    content.insert(content.end(), part.begin(), part.end());
  }
  content.resize(length);
  return content;
}

bool MakeVersionResource(const VersionInfo& info, Resource& version) {
  version.type = ResourceId::Number(RT_VERSION_TYPE);
  version.name = ResourceId::Number(1);
  version.language = LANGUAGE_EN_US;
  return WriteVersionInfo(info, version.data);
}

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

void Store32(Bytes& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

constexpr TestPeHeaders kHeaders32;
// Taken from the same object that builds the headers, so the patches below land on the fields it
// laid out.
constexpr size_t kPeOffset = kHeaders32.peOffset;
constexpr size_t kOptionalHeader = kHeaders32.OptionalHeaderAt();

}  // namespace

std::string RecordingConsole::Out() const { return Joined(out); }
std::string RecordingConsole::Err() const { return Joined(err); }

CommandResult RunPacker(const std::vector<std::string>& arguments) {
  RecordingConsole console;
  int status = RunCommand(arguments, console);
  // errLines counts Report calls, so a message with a newline inside it still counts once.
  return {status, console.Out(), console.Err(), console.err.size()};
}

Resource ManifestResource(const std::string& level) {
  Resource manifest;
  manifest.type = ResourceId::Number(RT_MANIFEST_TYPE);
  manifest.name = ResourceId::Number(1);
  manifest.language = LANGUAGE_EN_US;
  std::string text =
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"><trustInfo "
      "xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges><requestedExecutionLevel "
      "level=\"" + level + "\"/></requestedPrivileges></security></trustInfo></assembly>";
  manifest.data.assign(text.begin(), text.end());
  return manifest;
}

Bytes StubImage(size_t length, const std::string& level) {
  return ImageWithResources({ManifestResource(level)}, length);
}

Bytes ZstdStubImage(size_t length) {
  Bytes image = StubImage(length);
  image[kOptionalHeader + 46] = ZSTD_STUB_IMAGE_VERSION;  // the minor image version, low byte
  return image;
}

// Resource data entries hold addresses relative to the image, not to the section, so
// WriteResources and the section header must use this same value.
constexpr uint32_t kSectionRva = 0x1000;

Bytes ImageWithResources(const std::vector<Resource>& resources, size_t length) {
  return ImageWithSection(WriteResources(resources, kSectionRva), length);
}

Bytes ImageWithSection(const Bytes& section, size_t length) {
  constexpr uint32_t kHeaders = 0x200;

  Bytes image = kHeaders32.Build(std::max<size_t>(length, kHeaders + section.size()));
  // Stored low byte first as 4C 01 01 00: machine 0x014C, then a section count of 1.
  Store32(image, kPeOffset + 4, 0x0001014C);  // i386, one section
  Store32(image, kPeOffset + 20, 0x010F00E0);  // optional header of 224 bytes; an executable
  Store32(image, kOptionalHeader + 32, 0x1000);  // section alignment
  Store32(image, kOptionalHeader + 36, 0x200);   // file alignment
  Store32(image, kOptionalHeader + 56, kSectionRva + 0x1000);  // image size
  Store32(image, kOptionalHeader + 60, kHeaders);
  Store32(image, kHeaders32.DirectoriesAt() + 2 * 8, kSectionRva);  // resources
  Store32(image, kHeaders32.DirectoriesAt() + 2 * 8 + 4, static_cast<uint32_t>(section.size()));
  // The one section, holding the resources up to the image's end: the
  // length asked for, odd or not.
  size_t header = kOptionalHeader + 224;
  std::copy_n(".rsrc", 5, image.begin() + header);
  Store32(image, header + 8, static_cast<uint32_t>(section.size()));
  Store32(image, header + 12, kSectionRva);
  // The raw size runs to the end of the file without rounding: an image of 1001 bytes gives 1001 -
  // 512 = 489.
  Store32(image, header + 16, static_cast<uint32_t>(image.size() - kHeaders));
  Store32(image, header + 20, kHeaders);
  Store32(image, header + 36, 0x40000040);  // initialised, readable data
  std::copy(section.begin(), section.end(), image.begin() + kHeaders);
  return image;
}

void WriteSparseStub(const std::string& path, uint64_t length) {
  Bytes image = StubImage();
  // Patches the raw size field that ImageWithSection wrote at header + 16. The length must be at
  // least 0x200, and the difference must fit in 32 bits.
  Store32(image, kOptionalHeader + 224 + 16, static_cast<uint32_t>(length - 0x200));  // the section's raw size
  WriteFile(path, image);
  // Growing the file fills it with zeros without writing them from memory, so large lengths stay
  // cheap.
  std::filesystem::resize_file(FromUtf8(path), length);
}

uint32_t Load32(const Bytes& bytes, size_t offset) {
  uint32_t value = 0;
  // Starts at the highest byte, so each shift makes room for the next lower one; the inverse of
  // Store32.
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[offset + i];
  return value;
}
