// Feeds arbitrary bytes through every reader the packer runs on a stub, an
// installer, an icon or a manifest, and through the resource rebuild, and
// checks the promises they make: the PE headers, the resource tree, version
// blocks, icon groups and .ico files, the manifest's level, the branding
// and the rebuilt image, which must read back as what was written. The
// sanitizers catch any access outside the buffers.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "packer/host/display_text.h"
#include "packer/pe/branding.h"
#include "packer/pe/icon_file.h"
#include "packer/pe/manifest.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/resources.h"
#include "packer/pe/version_info.h"
#include "payload/payload_format.h"

namespace {

void Require(bool condition) {
  if (!condition) abort();
}

bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// What reaches a terminal holds no control character.
void CheckPrintable(const std::string& line) {
  for (unsigned char byte : line) Require(byte >= 0x20 && byte != 0x7F);
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    Require(!(static_cast<unsigned char>(line[i]) == 0xC2 && static_cast<unsigned char>(line[i + 1]) < 0xA0));
  }
}

void CheckHeaders(const PeHeaders& pe) {
  Require(IsPowerOfTwo(pe.fileAlignment) && IsPowerOfTwo(pe.sectionAlignment));
  Require(pe.sectionAlignment >= pe.fileAlignment && pe.fileAlignment <= 0x10000);
  for (const PeSection& section : pe.sections) {
    if (section.rawSize != 0) Require(static_cast<uint64_t>(section.rawOffset) + section.rawSize <= pe.imageEnd);
  }
}

void CheckResources(const Bytes& section, const std::vector<Resource>& resources) {
  uint64_t data = 0;
  for (const Resource& resource : resources) data += resource.data.size();
  Require(data <= section.size());
  Require(resources.size() <= section.size() / 16);
}

// The level set into a clear manifest is the level read back.
void CheckManifest(const std::string& text) {
  ManifestLevel read = ReadManifestLevel(text);
  Require(read.unclear.empty() || read.level == ExecutionLevel::REQUIRE_ADMINISTRATOR);
  CheckPrintable(read.unclear);
  std::string set = text;
  std::string fault = SetRequestedLevel(set, ExecutionLevel::HIGHEST_AVAILABLE);
  if (!fault.empty()) {
    Require(set == text);
    return;
  }
  Require(read.unclear.empty() && read.level != ExecutionLevel::NONE);
  ManifestLevel again = ReadManifestLevel(set);
  Require(again.unclear.empty() && again.level == ExecutionLevel::HIGHEST_AVAILABLE);
}

void CheckIconFile(const Bytes& file) {
  std::vector<IconImage> images;
  if (!ReadIconFile(file, images).empty()) return;
  uint64_t bytes = 0;
  for (const IconImage& image : images) bytes += image.data.size();
  Require(!images.empty() && bytes <= file.size());
}

void CheckVersion(const Bytes& data) {
  VersionInfo info;
  if (!ReadVersionInfo(data, info).empty()) return;
  Bytes written;
  if (!WriteVersionInfo(info, written)) return;
  VersionInfo again;
  Require(ReadVersionInfo(written, again).empty());
  Require(again.strings == info.strings && memcmp(again.fixed, info.fixed, sizeof(info.fixed)) == 0);
}

// Brands the image with its own resources as the installer's, rebuilds it
// and reads the result back: the same resources, a stub the rules accept.
void CheckRebuild(const Bytes& image, const PeHeaders& pe, const std::vector<Resource>& resources) {
  std::string note;
  InstallerBranding installer = ReadInstallerBranding(resources, note);
  CheckPrintable(note);
  BrandingOptions options;
  options.versionStrings.push_back({"CompanyName", "Acme"});
  std::vector<Resource> branded = resources;
  if (!ApplyBranding(branded, options, {}, installer, ExecutionLevel::AS_INVOKER, Origin::GIVEN, "out.exe").empty()) {
    return;
  }
  for (const std::string& line : DescribeBranding(branded)) CheckPrintable(line);
  Bytes rebuilt;
  if (!ReplaceResources(image, pe, branded, rebuilt).empty()) return;
  PeHeaders after;
  Require(ReadPeHeaders(rebuilt.data(), rebuilt.size(), after).empty());
  StubTail tail = StubTail::NOTHING;
  Require(StubFault(after, rebuilt.size(), nullptr, tail).empty());
  Require(after.imageEnd == rebuilt.size());
  uint32_t offset = 0, length = 0, rva = 0;
  Require(ResourceSectionRange(after, offset, length, rva));
  Bytes section(rebuilt.begin() + offset, rebuilt.begin() + offset + length);
  std::vector<Resource> read;
  Require(ReadResources(section, rva, read).empty());
  SortResources(branded);
  Require(read == branded);
}

void CheckImage(const Bytes& file) {
  PeHeaders pe;
  if (!ReadPeHeaders(file.data(), file.size() < PE_HEADERS_READ_SIZE ? file.size() : PE_HEADERS_READ_SIZE, pe).empty()) {
    return;
  }
  CheckHeaders(pe);
  CheckPrintable(StartableFault(pe));
  uint32_t offset = 0, length = 0, rva = 0;
  if (!ResourceSectionRange(pe, offset, length, rva) || static_cast<uint64_t>(offset) + length > file.size()) return;
  Bytes section(file.begin() + offset, file.begin() + offset + length);
  std::vector<Resource> resources;
  std::string fault = ReadResources(section, rva, resources);
  CheckPrintable(fault);
  if (!fault.empty()) return;
  CheckResources(section, resources);
  for (const std::string& line : DescribeBranding(resources)) CheckPrintable(line);
  for (const Resource& resource : resources) {
    if (resource.type == ResourceId::Number(RT_VERSION_TYPE)) CheckVersion(resource.data);
    if (resource.type == ResourceId::Number(RT_MANIFEST_TYPE)) {
      CheckManifest(std::string(resource.data.begin(), resource.data.end()));
    }
  }
  StubTail tail = StubTail::NOTHING;
  const unsigned char* footer = file.size() >= FOOTER_SIZE ? file.data() + file.size() - FOOTER_SIZE : nullptr;
  if (!StubFault(pe, file.size(), footer, tail).empty()) return;
  Bytes image(file.begin(), file.begin() + pe.imageEnd);
  CheckRebuild(image, pe, resources);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes file(data, data + size);
  CheckImage(file);
  CheckIconFile(file);
  CheckVersion(file);
  CheckManifest(std::string(file.begin(), file.end()));
  // The escaping on the input's start: its cost grows with the input, its
  // paths do not.
  CheckPrintable(Quoted(std::string(file.begin(), file.begin() + (size < 512 ? size : 512))));
  return 0;
}
