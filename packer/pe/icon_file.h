// Icon files (.ico) and the icon resources made of them: one RT_ICON per
// image and an RT_GROUP_ICON that lists them, as resource compilers write.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "packer/host/byte_buffer.h"
#include "packer/host/fault.h"
#include "packer/pe/resources.h"

// An .ico file and an icon group (RT_GROUP_ICON) share their layout: a
// 6-byte header (0, the type 1, the image count), then one entry per image
// that starts with the same 12 bytes (size, colours, planes, bits, length).
// The file's 16-byte entry goes on with the image's offset in the file, the
// group's 14-byte entry with the 16-bit number of the RT_ICON holding it.
constexpr size_t ICON_HEADER_SIZE = 6;
constexpr size_t ICON_SHARED_ENTRY_SIZE = 12;
constexpr size_t ICON_FILE_ENTRY_SIZE = 16;
constexpr size_t ICON_GROUP_ENTRY_SIZE = 14;

struct IconImage {
  Bytes entry;  // the ICON_SHARED_ENTRY_SIZE bytes of its entry
  Bytes data;   // a BMP image without its file header, or a PNG file
};

struct IconGroupEntry {
  const unsigned char* entry;  // its ICON_SHARED_ENTRY_SIZE bytes, within the group
  uint16_t number;             // of the RT_ICON that holds the image
};

// The image count the group's header gives; 0 for a group shorter than its
// header.
size_t IconGroupCount(const Bytes& group);

// The entries of `group` that lie wholly within it, at most IconGroupCount
// of them; they point into `group`.
std::vector<IconGroupEntry> IconGroupEntries(const Bytes& group);

// Reads an .ico file. Returns "" with at least one image in `images`, or the
// fault: not an icon (a cursor, another format), no images, a directory or
// an image cut short, beyond the file or inside the directory, images that
// share bytes, an image that is neither a bitmap nor PNG. The images never
// add up to more than the file. `images` unspecified then.
[[nodiscard]] Fault ReadIconFile(const Bytes& file, std::vector<IconImage>& images);

// `resources` with the icon group that Windows shows for the file (the
// first) replaced by `images`: the old group's icons are dropped unless
// another group uses them, the new icons take the lowest free numbers from
// 1, and the group keeps its name and language. Adds group 1 in English
// (United States) where there was none. False when the numbers run out.
[[nodiscard]] bool ReplaceIconGroup(std::vector<Resource>& resources, const std::vector<IconImage>& images);
