/*
 * Carries the author's branding into a list of resources held in memory, and tells what such a
 * list holds. ApplyBranding changes a stub's list in place: the icon, the version, then the
 * manifest's level, with one sort at the end so that the earlier steps may append.
 * ReadFileResources loads a list from an executable, and InstallerLevel builds on it to learn
 * which level an installer requests. Faults are returned as text, empty on success.
 */
#include "packer/branding.h"

#include "packer/utf16.h"
#include "packer/version_info.h"

namespace {

constexpr uint32_t kResourceSectionLimit = 64u << 20;

// The manifest Windows reads for a program: number 1, in any language.
template <typename List>
auto Manifest(List& resources) -> decltype(&resources[0]) {
  // The return type follows the list, so a const list yields a const pointer. The pointer leads
  // into the list itself: adding or sorting resources ends its use.
  for (auto& resource : resources) {
    if (resource.type == ResourceId::Number(RT_MANIFEST_TYPE) && resource.name == ResourceId::Number(1)) {
      return &resource;
    }
  }
  return nullptr;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The manifest is edited as text and put back whole, so its length may change. A stub without a
// manifest, or whose manifest has no requestedExecutionLevel, is refused rather than given one.
std::string SetLevel(std::vector<Resource>& resources, ExecutionLevel level) {
  Resource* manifest = Manifest(resources);
  if (manifest == nullptr) return "the stub carries no application manifest";
  std::string text(manifest->data.begin(), manifest->data.end());
  if (!SetRequestedLevel(text, level)) return "the stub's manifest names no requestedExecutionLevel";
  manifest->data.assign(text.begin(), text.end());
  return "";
}

std::string SetVersion(std::vector<Resource>& resources, const BrandingOptions& options,
                       const std::string& outputName) {
  Resource* found = nullptr;
  for (Resource& resource : resources) {
    // With several version resources the first is the one rewritten; the others stay as they are.
    if (resource.type == ResourceId::Number(RT_VERSION_TYPE)) found = found != nullptr ? found : &resource;
  }
  VersionInfo info;
  if (found != nullptr) {
    std::string fault = ReadVersionInfo(found->data, info);
    if (!fault.empty()) return "the stub's version resource cannot be read: " + fault;
  }
  std::vector<std::pair<std::string, std::string>> strings;
  // "setup.v2.exe" gives the stem "setup.v2". For a name without a dot rfind returns npos, and
  // substr then takes the whole name.
  std::string stem = outputName.substr(0, outputName.rfind('.'));
  // The order is a ranking, because a later value replaces an earlier one of the same key: the
  // names taken from the output are defaults, and a FileVersion string the author spells out
  // outranks the one made from fileVersion.
  strings.push_back({"OriginalFilename", outputName});
  strings.push_back({"InternalName", stem});
  if (!options.fileVersion.empty()) strings.push_back({"FileVersion", options.fileVersion});
  if (!options.productVersion.empty()) strings.push_back({"ProductVersion", options.productVersion});
  strings.insert(strings.end(), options.versionStrings.begin(), options.versionStrings.end());
  for (const auto& string : strings) {
    std::u16string key, value;
    if (!Utf8ToUtf16(string.first, key) || !Utf8ToUtf16(string.second, value)) {
      return "the version string " + Quoted(string.first + "=" + string.second) + " is not valid UTF-8";
    }
    SetVersionString(info, key, value);
  }
  // The result can be dropped because ParseBrandingOption refuses a version that does not parse
  // before it reaches the options. The number fills two consecutive elements of info.fixed.
  if (!options.fileVersion.empty()) {
    (void)ParseDottedVersion(options.fileVersion, info.fixed[FIXED_FILE_VERSION], info.fixed[FIXED_FILE_VERSION + 1]);
  }
  if (!options.productVersion.empty()) {
    (void)ParseDottedVersion(options.productVersion, info.fixed[FIXED_PRODUCT_VERSION],
                             info.fixed[FIXED_PRODUCT_VERSION + 1]);
  }
  Resource version;
  version.type = ResourceId::Number(RT_VERSION_TYPE);
  version.name = ResourceId::Number(1);
  version.language = LANGUAGE_EN_US;
  // Copying the resource found keeps its name and language for the replacement; the values set
  // above serve a stub that has none.
  if (found != nullptr) version = *found;
  if (!WriteVersionInfo(info, version.data)) {
    // The two names pushed above guarantee that strings[0] exists.
    const std::pair<std::string, std::string>* longest = &strings[0];
    for (const auto& string : strings) {
      if (string.second.size() > longest->second.size()) longest = &string;
    }
    return "the version strings do not fit in the 65535 bytes of a version resource (the longest is " + longest->first +
           ", of " + std::to_string(longest->second.size()) + " bytes)";
  }
  if (found != nullptr) {
    *found = std::move(version);
  } else {
    resources.push_back(std::move(version));
  }
  return "";
}

std::string ImageLabel(const Bytes& entry, const Bytes& data) {
  // Width and height are single bytes in an icon directory, where 0 stands for 256. The bit count
  // is read from bytes 6 and 7, so the caller must pass at least 8 bytes.
  unsigned width = entry[0] == 0 ? 256 : entry[0];
  unsigned height = entry[1] == 0 ? 256 : entry[1];
  unsigned bits = Load16(&entry[6]);
  std::string label = std::to_string(width) + "x" + std::to_string(height);
  if (bits != 0) label += " " + std::to_string(bits) + "-bit";
  if (data.size() >= 4 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G') label += " PNG";
  return label;
}

void DescribeIcon(const std::vector<Resource>& resources, std::vector<std::string>& lines) {
  std::vector<const Resource*> groups = ResourcesOfType(resources, RT_GROUP_ICON_TYPE);
  if (groups.empty()) return lines.push_back("icon: none");
  const Bytes& group = groups[0]->data;
  // A group starts with a 6-byte header that holds the image count at offset 4. Records of 14
  // bytes follow, and the last two bytes of each are the number of the RT_ICON resource with the
  // image.
  size_t count = group.size() >= 6 ? Load16(&group[4]) : 0;
  std::string line = "icon: " + std::to_string(count) + (count == 1 ? " image:" : " images:");
  // A group cut short shows fewer images than its count announces: with 34 bytes and a count of 3,
  // the first two records end at 20 and 34, while the third would need 48.
  for (size_t i = 0; i < count && 6 + (i + 1) * 14 <= group.size(); ++i) {
    Bytes entry(group.begin() + 6 + i * 14, group.begin() + 6 + i * 14 + 12);
    Bytes data;
    for (const Resource* icon : ResourcesOfType(resources, RT_ICON_TYPE)) {
      if (icon->name == ResourceId::Number(Load16(&group[6 + i * 14 + 12]))) data = icon->data;
    }
    line += (i == 0 ? " " : ", ") + ImageLabel(entry, data);
  }
  lines.push_back(line);
}

void DescribeVersion(const std::vector<Resource>& resources, std::vector<std::string>& lines) {
  std::vector<const Resource*> versions = ResourcesOfType(resources, RT_VERSION_TYPE);
  VersionInfo info;
  if (versions.empty()) return lines.push_back("version: none");
  std::string fault = ReadVersionInfo(versions[0]->data, info);
  if (!fault.empty()) return lines.push_back("version: unreadable (" + fault + ")");
  lines.push_back("version: file " + DottedVersion(info.fixed[0], info.fixed[1]) + ", product " +
                  DottedVersion(info.fixed[2], info.fixed[3]));
  for (const auto& string : info.strings) {
    lines.push_back("    " + Utf16ToUtf8(string.first) + ": " + Quoted(Utf16ToUtf8(string.second)));
  }
}

}  // namespace

ExecutionLevel DefaultLevel(ExecutionLevel installerLevel) {
  return installerLevel == ExecutionLevel::NONE ? ExecutionLevel::REQUIRE_ADMINISTRATOR : installerLevel;
}

std::string ReadFileResources(const InputFile& file, const PeHeaders& pe, std::vector<Resource>& resources) {
  uint32_t offset = 0, length = 0, rva = 0;
  uint64_t size = 0;
  if (!ResourceSectionRange(pe, offset, length, rva)) return "has no resource section";
  // Bounds the buffer allocated next, whose length comes from the file's own headers.
  if (length > kResourceSectionLimit) return "has a resource section larger than 64 MiB";
  Bytes section(length);
  // The sum is made in 64 bits: in 32, an offset of 0xFFFFFF00 and a length of 0x200 would wrap to
  // 0x100 and pass.
  if (!file.Size(size) || offset + static_cast<uint64_t>(length) > size ||
      !file.ReadAt(offset, section.data(), length)) {
    return "has a resource section beyond its end";
  }
  return ReadResources(section, rva, resources);
}

ExecutionLevel InstallerLevel(const InputFile& file, uint64_t size) {
  Bytes head(size < PE_HEADERS_READ_SIZE ? static_cast<size_t>(size) : PE_HEADERS_READ_SIZE);
  PeHeaders pe;
  std::vector<Resource> resources;
  // The order of these tests matters: the headers are parsed once their bytes are read, and the
  // resources are looked up once pe is filled.
  if (!file.ReadAt(0, head.data(), head.size()) || !ReadPeHeaders(head.data(), head.size(), pe).empty() ||
      !ReadFileResources(file, pe, resources).empty()) {
    return ExecutionLevel::NONE;
  }
  const Resource* manifest = Manifest(resources);
  return manifest == nullptr ? ExecutionLevel::NONE
                             : RequestedLevel(std::string(manifest->data.begin(), manifest->data.end()));
}

std::string ApplyBranding(std::vector<Resource>& resources, const BrandingOptions& options,
                          const std::vector<IconImage>& images, ExecutionLevel level, const std::string& outputName) {
  // An empty image list leaves the stub's icon alone.
  if (!images.empty() && !ReplaceIconGroup(resources, images)) return "the icon has too many images";
  if (options.ChangesVersion()) {
    std::string fault = SetVersion(resources, options, outputName);
    if (!fault.empty()) return fault;
  }
  std::string fault = SetLevel(resources, level);
  SortResources(resources);
  return fault;
}

std::vector<std::string> DescribeBranding(const std::vector<Resource>& resources) {
  std::vector<std::string> lines;
  DescribeIcon(resources, lines);
  DescribeVersion(resources, lines);
  const Resource* manifest = Manifest(resources);
  ExecutionLevel level = ExecutionLevel::NONE;
  if (manifest != nullptr) level = RequestedLevel(std::string(manifest->data.begin(), manifest->data.end()));
  lines.push_back(manifest == nullptr             ? std::string("manifest: none")
                  : level == ExecutionLevel::NONE ? std::string("manifest: requests no execution level")
                                                  : std::string("manifest: requests ") + LevelName(level));
  return lines;
}
