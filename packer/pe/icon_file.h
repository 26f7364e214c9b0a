// Icon files (.ico) and the icon resources made of them: one RT_ICON per
// image and an RT_GROUP_ICON that lists them, as resource compilers write.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "packer/host/byte_buffer.h"
#include "packer/pe/resources.h"

struct IconImage {
  Bytes entry;  // the first 12 bytes of its directory entry: size, colours, planes, bits, length
  Bytes data;   // a BMP image without its file header, or a PNG file
};

// Reads an .ico file. Returns "" with at least one image in `images`, or the
// fault: not an icon (a cursor, another format), no images, a directory or
// an image cut short, beyond the file or inside the directory, images that
// share bytes, an image that is neither a bitmap nor PNG. The images never
// add up to more than the file. `images` unspecified then.
[[nodiscard]] std::string ReadIconFile(const Bytes& file, std::vector<IconImage>& images);

// `resources` with the icon group that Windows shows for the file (the
// first) replaced by `images`: the old group's icons are dropped unless
// another group uses them, the new icons take the lowest free numbers from
// 1, and the group keeps its name and language. Adds group 1 in English
// (United States) where there was none. False when the numbers run out.
[[nodiscard]] bool ReplaceIconGroup(std::vector<Resource>& resources, const std::vector<IconImage>& images);
