/*
 * Moves an icon, version details and an execution level into a launcher's resource list, and turns
 * such a list back into readable lines. ReadFileResources loads a list from an executable, and
 * ReadInstallerBranding picks from one what ApplyBranding can use. ApplyBranding replaces the icon
 * group, rebuilds the version resource and edits the manifest, in that order and in place on one
 * vector. Meanwhile it collects pairs of part and origin, which WriteOrigins turns into a resource
 * of their own. DescribeBranding parses that record with ReadOrigins and labels what it finds in
 * the other resources.
 */
#include "packer/pe/branding.h"

#include <algorithm>
#include <map>
#include <set>

#include "packer/host/display_text.h"
#include "packer/host/utf16.h"

namespace {

// 64 * 1048576 = 67108864 bytes. ReadFileResources compares against this before it allocates its
// buffer, so a length taken from the headers cannot make it reserve up to 4 GiB.
constexpr uint32_t kResourceSectionLimit = 64u << 20;

// Where the parts of a branded launcher came from, kept in the launcher as
// lines "part=origin" in a data resource of this name, which the launcher
// itself never reads.
const char16_t kOriginsName[] = u"BRANDING";
// These names are stored in packed launchers and looked up again by DescribeBranding. If one
// changes, records written with the former name no longer match and the part is listed as the
// stub's.
const char kIconPart[] = "icon";
const char kFileVersionPart[] = "file-version";
const char kProductVersionPart[] = "product-version";
const char kLevelPart[] = "level";
// The prefix keeps version string keys apart from the fixed parts: a string with the key "icon" is
// recorded as "string:icon" and cannot overwrite the origin of the icon.
const char kStringPart[] = "string:";  // followed by the key

// One row for each Origin value. The words are a storage format that ReadOrigins matches exactly,
// while the phrases are only displayed and can be reworded freely. A word must not contain '=' or
// a newline, since those delimit the record.
const struct {
  Origin origin;
  const char* word;    // in the record
  const char* phrase;  // in a listing
} kOrigins[] = {{Origin::STUB, "stub", "from the stub"},
                {Origin::GIVEN, "given", "given"},
                {Origin::INSTALLER, "installer", "from the installer"},
                {Origin::OUTPUT_NAME, "output", "the output's name"},
                {Origin::DEFAULT, "default", "by default"}};

const char* OriginWord(Origin origin) {
  for (const auto& known : kOrigins) {
    if (known.origin == origin) return known.word;
  }
  return "stub";
}

std::string OriginPhrase(Origin origin) {
  for (const auto& known : kOrigins) {
    if (known.origin == origin) return known.phrase;
  }
  return "from the stub";
}

using Origins = std::vector<std::pair<std::string, Origin>>;

ResourceId OriginsType() { return ResourceId::Number(RT_RCDATA_TYPE); }
ResourceId OriginsId() { return {true, 0, kOriginsName}; }

// The language is not compared, so a record in any language is read by ReadOrigins and removed by
// ApplyBranding.
bool IsOriginsRecord(const Resource& resource) {
  return resource.type == OriginsType() && resource.name == OriginsId();
}

Bytes WriteOrigins(const Origins& origins) {
  std::string text;
  for (const auto& part : origins) text += part.first + "=" + OriginWord(part.second) + "\n";
  return Bytes(text.begin(), text.end());
}

// Parts not named in the record, or a launcher without one, are the stub's.
std::map<std::string, Origin> ReadOrigins(const std::vector<Resource>& resources) {
  // Keyed by part name. When a part occurs on several lines, or in several records, the last one
  // read wins.
  std::map<std::string, Origin> origins;
  for (const Resource& resource : resources) {
    if (!IsOriginsRecord(resource)) continue;
    std::string text(resource.data.begin(), resource.data.end());
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      // A last line without a newline still counts; start then moves past the end of the text and
      // stops the loop.
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      // Splits at the last '=' because a version string key may contain one itself, whereas the
      // words do not: "string:a=b=given" gives the part "string:a=b" and the word "given".
      size_t equals = line.rfind('=');
      // A line without '=' or with an unknown word matches no row and is skipped, which leaves its
      // part to the stub default in OriginOf.
      for (const auto& known : kOrigins) {
        if (equals != std::string::npos && line.compare(equals + 1, std::string::npos, known.word) == 0) {
          origins[line.substr(0, equals)] = known.origin;
        }
      }
      start = end + 1;
    }
  }
  return origins;
}

Origin OriginOf(const std::map<std::string, Origin>& origins, const std::string& part) {
  auto found = origins.find(part);
  return found == origins.end() ? Origin::STUB : found->second;
}

// The manifest Windows reads for a program: number 1, in any language.
template <typename List>
auto Manifest(List& resources) -> decltype(&resources[0]) {
  // Being a template, this serves both constant and changeable lists and returns a pointer of the
  // matching kind. The pointer goes into the vector, so it must not be used after resources are
  // added, removed or sorted.
  for (auto& resource : resources) {
    if (resource.type == ResourceId::Number(RT_MANIFEST_TYPE) && resource.name == ResourceId::Number(1)) {
      return &resource;
    }
  }
  return nullptr;
}

// Edits a copy of the manifest text and stores it back only once SetRequestedLevel reports no
// fault, so a failure leaves the manifest as it was. It adds or removes no resource.
std::string SetLevel(std::vector<Resource>& resources, ExecutionLevel level) {
  Resource* manifest = Manifest(resources);
  if (manifest == nullptr) return "the stub carries no application manifest";
  std::string text(manifest->data.begin(), manifest->data.end());
  std::string fault = SetRequestedLevel(text, level);
  if (!fault.empty()) return "the stub's manifest cannot take the level: " + fault;
  manifest->data.assign(text.begin(), text.end());
  return "";
}

// The icon group `group` lists, with the images of `resources`; false when
// an entry is cut, names an icon that is missing, or names one twice (which
// would copy one image any number of times).
bool GroupImages(const Resource& group, const std::vector<Resource>& resources, std::vector<IconImage>& images) {
  size_t count = IconGroupCount(group.data);
  std::vector<IconGroupEntry> entries = IconGroupEntries(group.data);
  // The header's count is compared with the entries that really fit in the data, so a group that
  // claims 5 images but has room for 3 is refused as a whole.
  if (count == 0 || entries.size() < count) return false;
  std::map<uint16_t, const Resource*> icons;
  for (const Resource* icon : ResourcesOfType(resources, RT_ICON_TYPE)) {
    if (icon->name.named) continue;
    auto& slot = icons[icon->name.number];
    // One icon number can exist in several languages. The first one found serves until one in the
    // group's own language turns up, which then takes its place.
    if (slot == nullptr || icon->language == group.language) slot = icon;
  }
  std::set<uint16_t> listed;
  for (const IconGroupEntry& entry : entries) {
    auto icon = icons.find(entry.number);
    if (icon == icons.end() || !listed.insert(entry.number).second || icon->second->data.empty()) return false;
    IconImage image;
    image.entry.assign(entry.entry, entry.entry + ICON_SHARED_ENTRY_SIZE);
    // Bytes 8 to 11 of an entry state the image's size. They are rewritten from the actual data,
    // so that the new group agrees with its images even if the old one did not.
    Store32(&image.entry[8], static_cast<uint32_t>(icon->second->data.size()));
    image.data = icon->second->data;
    images.push_back(std::move(image));
  }
  return true;
}

// Needs at least one string, since it starts from the first. Lengths are those of the UTF-8 text,
// and on a tie the earlier string is named.
std::string FaultOfLongest(const std::vector<std::pair<std::string, std::string>>& strings) {
  const std::pair<std::string, std::string>* longest = &strings[0];
  for (const auto& string : strings) {
    if (string.second.size() > longest->second.size()) longest = &string;
  }
  return "the version strings do not fit in the 65535 bytes of a version resource (the longest is " +
         Escaped(longest->first) + ", of " + std::to_string(longest->second.size()) + " bytes)";
}

// A version resource made afresh: the installer's numbers and strings, then
// the output's names, then the author's; recorded in `origins`.
std::string SetVersion(std::vector<Resource>& resources, const BrandingOptions& options,
                       const InstallerBranding& installer, const std::string& outputName, Origins& origins) {
  Resource* found = nullptr;
  for (Resource& resource : resources) {
    // Keeps the first version resource in the list; later ones are left untouched.
    if (resource.type == ResourceId::Number(RT_VERSION_TYPE)) found = found != nullptr ? found : &resource;
  }
  VersionInfo info = installer.hasVersion ? installer.version : VersionInfo();
  Origin numbers = installer.hasVersion ? Origin::INSTALLER : Origin::DEFAULT;
  std::map<std::u16string, Origin> stringOrigins;
  for (const auto& string : info.strings) stringOrigins[string.first] = Origin::INSTALLER;

  std::vector<std::pair<std::string, std::string>> strings;
  // "setup.v2.exe" gives "setup.v2". With no dot, rfind returns npos and the whole name is the
  // stem.
  std::string stem = outputName.substr(0, outputName.rfind('.'));
  strings.push_back({"OriginalFilename", outputName});
  strings.push_back({"InternalName", stem});
  // Entries before this index come from the output's name, the rest from the author. Order matters
  // in this list: a later entry with the same key overrides the text and also the recorded origin,
  // so an author's own OriginalFilename is recorded as given.
  size_t givenFrom = strings.size();
  if (!options.fileVersion.empty()) strings.push_back({"FileVersion", options.fileVersion});
  if (!options.productVersion.empty()) strings.push_back({"ProductVersion", options.productVersion});
  strings.insert(strings.end(), options.versionStrings.begin(), options.versionStrings.end());
  for (size_t i = 0; i < strings.size(); ++i) {
    std::u16string key, value;
    if (!Utf8ToUtf16(strings[i].first, key) || !Utf8ToUtf16(strings[i].second, value)) {
      return "the version string " + Quoted(strings[i].first + "=" + strings[i].second) + " is not valid UTF-8";
    }
    SetVersionString(info, key, value);
    stringOrigins[key] = i < givenFrom ? Origin::OUTPUT_NAME : Origin::GIVEN;
  }
  // Checked by the command line already.
  if (!options.fileVersion.empty()) {
    (void)ParseDottedVersion(options.fileVersion, info.fixed[FIXED_FILE_VERSION], info.fixed[FIXED_FILE_VERSION + 1]);
  }
  if (!options.productVersion.empty()) {
    (void)ParseDottedVersion(options.productVersion, info.fixed[FIXED_PRODUCT_VERSION],
                             info.fixed[FIXED_PRODUCT_VERSION + 1]);
  }
  // File and product numbers are tracked separately. If the author gives just a file version and
  // the installer has a version resource, the record says "file-version=given" and
  // "product-version=installer".
  origins.push_back({kFileVersionPart, options.fileVersion.empty() ? numbers : Origin::GIVEN});
  origins.push_back({kProductVersionPart, options.productVersion.empty() ? numbers : Origin::GIVEN});
  for (const auto& string : info.strings) {
    origins.push_back({kStringPart + Utf16ToUtf8(string.first), stringOrigins[string.first]});
  }

  // An existing resource passes on its type, name and language, so the new version takes its place
  // in the list; otherwise number 1 in US English is used. The list itself changes only after
  // WriteVersionInfo has succeeded.
  Resource version;
  version.type = ResourceId::Number(RT_VERSION_TYPE);
  version.name = ResourceId::Number(1);
  version.language = LANGUAGE_EN_US;
  if (found != nullptr) version = *found;
  if (!WriteVersionInfo(info, version.data)) {
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto& string : info.strings) all.push_back({Utf16ToUtf8(string.first), Utf16ToUtf8(string.second)});
    return FaultOfLongest(all);
  }
  if (found != nullptr) {
    *found = std::move(version);
  } else {
    resources.push_back(std::move(version));
  }
  return "";
}

// Width and height are single bytes in an icon entry, where 0 stands for 256, so an entry with 0,
// 0 and 32 bits whose data is PNG gives "256x256 32-bit PNG". A null `data` means the icon was not
// found, and the PNG mark is then left out.
std::string ImageLabel(const unsigned char* entry, const Bytes* data) {
  unsigned width = entry[0] == 0 ? 256 : entry[0];
  unsigned height = entry[1] == 0 ? 256 : entry[1];
  unsigned bits = Load16(entry + 6);
  std::string label = std::to_string(width) + "x" + std::to_string(height);
  if (bits != 0) label += " " + std::to_string(bits) + "-bit";
  if (data != nullptr && data->size() >= 4 && (*data)[1] == 'P' && (*data)[2] == 'N' && (*data)[3] == 'G') {
    label += " PNG";
  }
  return label;
}

void DescribeIcon(const std::vector<Resource>& resources, Origin origin, std::vector<std::string>& lines) {
  std::vector<const Resource*> groups = ResourcesOfType(resources, RT_GROUP_ICON_TYPE);
  if (groups.empty()) return lines.push_back("icon: none");
  std::map<uint16_t, const Bytes*> icons;
  for (const Resource* icon : ResourcesOfType(resources, RT_ICON_TYPE)) {
    // emplace keeps the first icon of each number. The map points into `resources`, so nothing is
    // copied.
    if (!icon->name.named) icons.emplace(icon->name.number, &icon->data);
  }
  const Bytes& group = groups[0]->data;
  // The count is the one in the group's header, while labels are made for the entries that fit in
  // its data.
  size_t count = IconGroupCount(group);
  std::string line = "icon: " + std::to_string(count) + (count == 1 ? " image:" : " images:");
  const char* separator = " ";
  for (const IconGroupEntry& entry : IconGroupEntries(group)) {
    auto icon = icons.find(entry.number);
    line += separator + ImageLabel(entry.entry, icon == icons.end() ? nullptr : icon->second);
    separator = ", ";
  }
  lines.push_back(line + " (" + OriginPhrase(origin) + ")");
}

void DescribeVersion(const std::vector<Resource>& resources, const std::map<std::string, Origin>& origins,
                     std::vector<std::string>& lines) {
  std::vector<const Resource*> versions = ResourcesOfType(resources, RT_VERSION_TYPE);
  VersionInfo info;
  if (versions.empty()) return lines.push_back("version: none");
  std::string fault = ReadVersionInfo(versions[0]->data, info);
  if (!fault.empty()) return lines.push_back("version: unreadable (" + fault + ")");
  Origin file = OriginOf(origins, kFileVersionPart);
  Origin product = OriginOf(origins, kProductVersionPart);
  // One phrase covers both numbers when their origins agree; otherwise each is named, as in "file
  // given, product from the installer".
  std::string from = file == product ? OriginPhrase(file)
                                     : "file " + OriginPhrase(file) + ", product " + OriginPhrase(product);
  lines.push_back("version: file " + DottedVersion(info.fixed[0], info.fixed[1]) + ", product " +
                  DottedVersion(info.fixed[2], info.fixed[3]) + " (" + from + ")");
  for (const auto& string : info.strings) {
    // The lookup uses the unescaped key, in the same UTF-8 form that SetVersion recorded; escaping
    // first would miss keys with special characters.
    std::string key = Utf16ToUtf8(string.first);
    lines.push_back("    " + Escaped(key) + ": " + Quoted(Utf16ToUtf8(string.second)) + " (" +
                    OriginPhrase(OriginOf(origins, kStringPart + key)) + ")");
  }
}

void DescribeLevel(const std::vector<Resource>& resources, Origin origin, std::vector<std::string>& lines) {
  const Resource* manifest = Manifest(resources);
  if (manifest == nullptr) return lines.push_back("manifest: none");
  ManifestLevel level = ReadManifestLevel(std::string(manifest->data.begin(), manifest->data.end()));
  // An unclear manifest has to be handled before the level is looked at, so that it is not listed
  // as requesting a definite level or none.
  if (!level.unclear.empty()) {
    return lines.push_back("manifest: unclear, which Windows may read as requireAdministrator: " +
                           level.unclear);
  }
  if (level.level == ExecutionLevel::NONE) return lines.push_back("manifest: requests no execution level");
  lines.push_back(std::string("manifest: requests ") + LevelName(level.level) + " (" + OriginPhrase(origin) + ")");
}

}  // namespace

InstallerBranding ReadInstallerBranding(const std::vector<Resource>& resources, std::string& note) {
  InstallerBranding branding;
  note.clear();
  std::vector<const Resource*> groups = ResourcesOfType(resources, RT_GROUP_ICON_TYPE);
  if (!groups.empty() && !GroupImages(*groups[0], resources, branding.icon)) {
    // GroupImages may have added some images before it failed. They must go, because ApplyBranding
    // takes any non-empty list as the installer's icon.
    branding.icon.clear();
    note = "its icon group cannot be read";
  }
  std::vector<const Resource*> versions = ResourcesOfType(resources, RT_VERSION_TYPE);
  if (!versions.empty()) {
    std::string fault = ReadVersionInfo(versions[0]->data, branding.version);
    // SetVersion looks at `version` only when this is true, so whatever a failed read left there
    // is ignored.
    branding.hasVersion = fault.empty();
    if (!fault.empty()) note = "its version resource cannot be read: " + fault;
  }
  const Resource* manifest = Manifest(resources);
  if (manifest != nullptr) branding.level = ReadManifestLevel(std::string(manifest->data.begin(), manifest->data.end()));
  return branding;
}

ExecutionLevel DefaultLevel(ExecutionLevel installerLevel) {
  return installerLevel == ExecutionLevel::NONE ? ExecutionLevel::REQUIRE_ADMINISTRATOR : installerLevel;
}

Fault ReadFileResources(const InputFile& file, const PeHeaders& pe, std::vector<Resource>& resources) {
  uint32_t offset = 0, length = 0, rva = 0;
  uint64_t size = 0;
  if (!ResourceSectionRange(pe, offset, length, rva)) return "has no resource section";
  if (length > kResourceSectionLimit) return "has a resource section larger than 64 MiB";
  Bytes section(length);
  // The sum is made in 64 bits: an offset of 0xFFFFF000 and a length of 0x2000 would wrap to
  // 0x1000 in 32 bits and pass for a place inside the file.
  if (!file.Size(size) || offset + static_cast<uint64_t>(length) > size ||
      !file.ReadAt(offset, section.data(), length)) {
    return "has a resource section beyond its end";
  }
  // The section's RVA is passed along because resource data entries in a PE file give their
  // positions as RVAs, not as offsets into the section.
  std::string fault = ReadResources(section, rva, resources);
  return fault.empty() ? "" : "has a resource section that cannot be read: " + fault;
}

Fault ApplyBranding(std::vector<Resource>& resources, const BrandingOptions& options,
                    const std::vector<IconImage>& images, const InstallerBranding& installer,
                    ExecutionLevel level, Origin levelOrigin, const std::string& outputName) {
  Origins origins;
  Origin icon = !images.empty() ? Origin::GIVEN : !installer.icon.empty() ? Origin::INSTALLER : Origin::STUB;
  if (icon != Origin::STUB && !ReplaceIconGroup(resources, icon == Origin::GIVEN ? images : installer.icon)) {
    return "the icon has too many images";
  }
  origins.push_back({kIconPart, icon});
  // Any option counts, not just those about the version: an icon alone is enough to have the
  // stub's version resource replaced, since the result is then the author's own launcher.
  bool freshVersion = options.Any() || installer.hasVersion;
  if (freshVersion) {
    std::string fault = SetVersion(resources, options, installer, outputName, origins);
    if (!fault.empty()) return fault;
  }
  const Resource* manifest = Manifest(resources);
  // Copies the bytes, since SetLevel writes into the same resource and the comparison below needs
  // the state before it.
  Bytes stubManifest = manifest != nullptr ? manifest->data : Bytes();
  std::string fault = SetLevel(resources, level);
  if (!fault.empty()) return fault;
  // Manifest cannot return null here, as SetLevel has already failed if there is none.
  bool levelChanged = Manifest(resources)->data != stubManifest;
  // A default level that the stub's manifest already had changes nothing and is recorded as
  // "level=stub"; a level from the author or the installer keeps its origin even when the bytes
  // stay equal.
  origins.push_back({kLevelPart, levelChanged || levelOrigin != Origin::DEFAULT ? levelOrigin : Origin::STUB});

  // A launcher packed with nothing of its own keeps the stub's bytes; a
  // record already there is brought up to date.
  bool hadRecord = false;
  for (const Resource& resource : resources) hadRecord = hadRecord || IsOriginsRecord(resource);
  bool own = icon != Origin::STUB || freshVersion || levelChanged || levelOrigin != Origin::DEFAULT;
  if (own || hadRecord) {
    // Old records are removed first, so that exactly one remains and no outdated line can mix with
    // the new ones.
    resources.erase(std::remove_if(resources.begin(), resources.end(), IsOriginsRecord), resources.end());
    Resource record;
    record.type = OriginsType();
    record.name = OriginsId();
    record.language = 0;
    record.data = WriteOrigins(origins);
    resources.push_back(std::move(record));
  }
  // The record, and perhaps the version resource, were appended at the end, so the order has to be
  // restored last.
  SortResources(resources);
  return "";
}

std::vector<std::string> DescribeBranding(const std::vector<Resource>& resources) {
  // Parsed once and shared by the three parts of the listing, which follow in a fixed order: icon,
  // version, level.
  std::map<std::string, Origin> origins = ReadOrigins(resources);
  std::vector<std::string> lines;
  DescribeIcon(resources, OriginOf(origins, kIconPart), lines);
  DescribeVersion(resources, origins, lines);
  DescribeLevel(resources, OriginOf(origins, kLevelPart), lines);
  return lines;
}
