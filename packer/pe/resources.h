// The resource section of a PE image as a list of resources, and back.
// Reading checks every offset against the section; writing lays the tree out
// in one fixed order, so the same resources always give the same bytes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "packer/host/byte_buffer.h"
#include "packer/host/fault.h"

constexpr uint16_t RT_ICON_TYPE = 3;
constexpr uint16_t RT_RCDATA_TYPE = 10;
constexpr uint16_t RT_GROUP_ICON_TYPE = 14;
constexpr uint16_t RT_VERSION_TYPE = 16;
constexpr uint16_t RT_MANIFEST_TYPE = 24;
constexpr uint16_t LANGUAGE_EN_US = 0x0409;

// A resource type or name: a number, or a string of UTF-16 units.
struct ResourceId {
  bool named = false;
  uint16_t number = 0;
  std::u16string name;

  static ResourceId Number(uint16_t number) { return {false, number, {}}; }
  bool operator==(const ResourceId& other) const {
    return named == other.named && (named ? name == other.name : number == other.number);
  }
  // The order of a resource directory: names first, by their units, then numbers.
  bool operator<(const ResourceId& other) const {
    if (named != other.named) return named;
    return named ? name < other.name : number < other.number;
  }
};

struct Resource {
  ResourceId type;
  ResourceId name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  Bytes data;

  bool operator==(const Resource& other) const {
    return type == other.type && name == other.name && language == other.language && codePage == other.codePage &&
           data == other.data;
  }
};

// Reads the resource tree of `section`, the raw bytes of the section that
// the image maps at `sectionRva`. Returns "" with every resource in
// `resources`, sorted by type, name and language; or the first fault (an
// offset outside the section, a tree deeper than type, name and language,
// data outside the section, shared or looping directories, a resource
// listed twice, names or data adding up to more than the section), with
// `resources` unspecified. The work is bounded by the section's size.
[[nodiscard]] Fault ReadResources(const Bytes& section, uint32_t sectionRva, std::vector<Resource>& resources);

// Lays out a resource section for an image that maps it at `sectionRva`:
// every directory table (breadth first), then the names, the data entries,
// and each resource's data on an 8-byte boundary. Resources are sorted first;
// of two with the same type, name and language the last is kept.
Bytes WriteResources(std::vector<Resource> resources, uint32_t sectionRva);

// Sorts by type, name and language, the order of the tree.
void SortResources(std::vector<Resource>& resources);

// The resources of `type`, in tree order.
std::vector<const Resource*> ResourcesOfType(const std::vector<Resource>& resources, uint16_t type);

// "14", or the name in UTF-8 within quotes, for messages and listings.
std::string DescribeId(const ResourceId& id);
