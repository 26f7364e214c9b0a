/*
 * Reads .ico files into separate images and puts such images into a resource list as an icon
 * group. In a file, an entry ends with the offset of its image; in a group, it ends with the
 * number of an icon resource, and the bytes before that are the same. ReadIconFile therefore keeps
 * just the shared bytes and the image data, and ReplaceIconGroup adds a number to each when it
 * builds the group. IconGroupCount and IconGroupEntries read existing groups and tolerate ones
 * that are too short.
 */
#include "packer/pe/icon_file.h"

#include <algorithm>
#include <set>

namespace {

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsPng(const Bytes& data) {
  return data.size() >= sizeof(kPngSignature) && std::equal(kPngSignature, kPngSignature + 8, data.begin());
}

// A bitmap image starts with a BITMAPINFOHEADER or one of its larger forms.
bool IsBitmap(const Bytes& data) {
  if (data.size() < 40) return false;
  uint32_t headerSize = Load32(data.data());
  return headerSize == 40 || headerSize == 108 || headerSize == 124;
}

// Writes the reserved 0, the type 1 for icons and the count. The count fits in 16 bits in any
// group that is kept, because ReplaceIconGroup fails once it runs out of 16-bit numbers.
void AppendHeader(Bytes& out, size_t count) {
  Append16(out, 0);
  Append16(out, 1);
  Append16(out, static_cast<uint32_t>(count));
}

}  // namespace

size_t IconGroupCount(const Bytes& group) { return group.size() < ICON_HEADER_SIZE ? 0 : Load16(&group[4]); }

std::vector<IconGroupEntry> IconGroupEntries(const Bytes& group) {
  std::vector<IconGroupEntry> entries;
  size_t count = IconGroupCount(group);
  // Stops at the first entry that does not fit entirely. With a 6-byte header and 14-byte entries,
  // a group of 40 bytes that claims 3 images yields 2, as the third would end at 48. The entries
  // point into `group`, which must outlive them.
  for (size_t i = 0; i < count && ICON_HEADER_SIZE + (i + 1) * ICON_GROUP_ENTRY_SIZE <= group.size(); ++i) {
    const unsigned char* entry = &group[ICON_HEADER_SIZE + i * ICON_GROUP_ENTRY_SIZE];
    entries.push_back({entry, static_cast<uint16_t>(Load16(entry + ICON_SHARED_ENTRY_SIZE))});
  }
  return entries;
}

Fault ReadIconFile(const Bytes& file, std::vector<IconImage>& images) {
  images.clear();
  if (file.size() < ICON_HEADER_SIZE) return "is too short to be an icon file";
  if (Load16(&file[0]) != 0 || Load16(&file[2]) != 1) {
    return Load16(&file[0]) == 0 && Load16(&file[2]) == 2 ? "is a cursor, not an icon" : "is not an icon file";
  }
  size_t count = Load16(&file[4]);
  if (count == 0) return "holds no images";
  size_t directoryEnd = ICON_HEADER_SIZE + count * ICON_FILE_ENTRY_SIZE;
  if (file.size() < directoryEnd) return "is cut short in its directory";
  // Images that share their bytes would let a small file stand for any
  // number of copies; real icon files never share.
  uint64_t imageBytes = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* entry = &file[ICON_HEADER_SIZE + i * ICON_FILE_ENTRY_SIZE];
    uint32_t length = Load32(entry + 8);
    uint32_t offset = Load32(entry + 12);
    std::string which = "image " + std::to_string(i + 1);
    if (length == 0) return which + " is empty";
    // The offset is tested first so that the subtraction cannot wrap. In a file of 100 bytes, an
    // image at 90 with a length of 20 fails because only 10 bytes remain.
    if (offset > file.size() || length > file.size() - offset) return which + " is cut short or lies beyond the file";
    if (offset < directoryEnd) return which + " lies inside the directory";
    imageBytes += length;
    // All images must lie after the directory, so lengths that add up to more than that space
    // prove an overlap: two images of 600 bytes cannot both fit in 1000.
    if (imageBytes > file.size() - directoryEnd) return "has images that share their bytes";
    IconImage image;
    image.entry.assign(entry, entry + ICON_SHARED_ENTRY_SIZE);
    image.data.assign(file.begin() + offset, file.begin() + offset + length);
    if (!IsPng(image.data) && !IsBitmap(image.data)) return which + " is neither a bitmap nor PNG";
    images.push_back(std::move(image));
  }
  return "";
}

bool ReplaceIconGroup(std::vector<Resource>& resources, const std::vector<IconImage>& images) {
  // Sorting decides which group counts as the first below. The new group takes over that one's
  // name and language, or number 1 in US English if there is none.
  SortResources(resources);
  Resource group;
  group.type = ResourceId::Number(RT_GROUP_ICON_TYPE);
  group.name = ResourceId::Number(1);
  group.language = LANGUAGE_EN_US;
  std::set<uint16_t> dropped;
  std::set<uint16_t> kept;
  bool first = true;
  for (const Resource* existing : ResourcesOfType(resources, RT_GROUP_ICON_TYPE)) {
    std::vector<uint16_t> members;
    for (const IconGroupEntry& entry : IconGroupEntries(existing->data)) members.push_back(entry.number);
    if (first) {
      group.name = existing->name;
      group.language = existing->language;
      dropped.insert(members.begin(), members.end());
    } else {
      kept.insert(members.begin(), members.end());
    }
    first = false;
  }
  // Removes the first group and the icons that no other group lists. If it lists 1, 2 and 3 and
  // another group lists 3 and 4, icons 1 and 2 go and 3 stays; three new images then get the
  // numbers 1, 2 and 5.
  auto isOld = [&](const Resource& resource) {
    if (resource.type == ResourceId::Number(RT_GROUP_ICON_TYPE)) {
      return resource.name == group.name && resource.language == group.language;
    }
    return resource.type == ResourceId::Number(RT_ICON_TYPE) && !resource.name.named &&
           dropped.count(resource.name.number) != 0 &&
           kept.count(resource.name.number) == 0;
  };
  resources.erase(std::remove_if(resources.begin(), resources.end(), isOld), resources.end());

  std::set<uint16_t> used;
  // Collected after the removal, so that freed numbers can be used again and the pointers refer to
  // the list as it now stands.
  for (const Resource* icon : ResourcesOfType(resources, RT_ICON_TYPE)) {
    if (!icon->name.named) used.insert(icon->name.number);
  }
  AppendHeader(group.data, images.size());
  // Wider than the 16-bit numbers it hands out, so that running past 0xFFFF is noticed instead of
  // wrapping. By then the old icon is already gone, so after false the list must not be used.
  uint32_t number = 1;
  for (const IconImage& image : images) {
    while (used.count(static_cast<uint16_t>(number)) != 0) ++number;
    if (number > 0xFFFF) return false;
    Resource icon;
    icon.type = ResourceId::Number(RT_ICON_TYPE);
    icon.name = ResourceId::Number(static_cast<uint16_t>(number));
    icon.language = group.language;
    icon.data = image.data;
    resources.push_back(std::move(icon));
    group.data.insert(group.data.end(), image.entry.begin(), image.entry.end());
    Append16(group.data, number++);
  }
  resources.push_back(std::move(group));
  SortResources(resources);
  return true;
}
