/*
 * Turns the raw bytes of a PE resource section into a flat, sorted list of resources, and such a
 * list back into bytes. Reading walks the directory tree recursively from offset 0, with one
 * Reader holding the list and the totals that bound the work, sorts the list and refuses equal
 * neighbours. Writing sorts, groups the resources in nested maps, computes where each region
 * begins, and then appends the regions in that same order, so the two passes must agree on every
 * size and padding. Tables, names and data entries are addressed by section offset, data by image
 * address.
 */
#include "packer/pe/resources.h"

#include <algorithm>
#include <map>
#include <set>

#include "packer/host/display_text.h"
#include "packer/host/utf16.h"

namespace {

constexpr uint32_t kSubdirectory = 0x80000000u;
constexpr uint32_t kNamed = 0x80000000u;
constexpr size_t kTableHeader = 16;
constexpr size_t kEntrySize = 8;
constexpr size_t kDataEntrySize = 16;

// Every count of work is bounded by the section's bytes: a table is read
// once (a shared or looping subtable would let a small section stand for
// billions of entries), entries and data add up to no more than the section
// holds, and names copied into the resources to no more units than it has
// bytes.
struct Reader {
  const Bytes& section;
  uint32_t sectionRva;
  std::vector<Resource>& resources;
  size_t dataBytes = 0;  // data read so far
  size_t entries = 0;    // directory entries read so far
  size_t nameUnits = 0;  // name units read and carried so far
  std::set<uint32_t> tables;

  // Compares `length` with what is left after `offset`, so no sum can wrap: in 100 bytes, Has(98,
  // 4) fails because 4 > 2.
  bool Has(size_t offset, size_t length) const { return offset <= section.size() && length <= section.size() - offset; }

  std::string ReadName(uint32_t offset, ResourceId& id) {
    if (!Has(offset, 2)) return "a resource name lies outside the section";
    size_t units = Load16(&section[offset]);
    if (!Has(offset + 2, units * 2)) return "a resource name runs past the section";
    // Counted before the copy, because many entries may point at one long string and each makes
    // its own copy.
    nameUnits += units;
    if (nameUnits > section.size()) return "the resource names add up to more than the section holds";
    id.named = true;
    for (size_t i = 0; i < units; ++i) id.name.push_back(static_cast<char16_t>(Load16(&section[offset + 2 + i * 2])));
    return "";
  }

  std::string ReadData(uint32_t offset, Resource resource) {
    // Each resource carries its type's and its own name.
    nameUnits += resource.type.name.size() + resource.name.name.size();
    if (nameUnits > section.size()) return "the resource names add up to more than the section holds";
    if (!Has(offset, kDataEntrySize)) return "a resource data entry lies outside the section";
    uint32_t rva = Load32(&section[offset]);
    uint32_t size = Load32(&section[offset + 4]);
    resource.codePage = Load32(&section[offset + 8]);
    // The first test keeps the subtraction from wrapping. With the section at 0x5000, address
    // 0x5120 is offset 0x120.
    if (rva < sectionRva || !Has(rva - sectionRva, size)) {
      return "the data of resource " + DescribeId(resource.type) + "/" + DescribeId(resource.name) +
             " lies outside the section";
    }
    // Resources that share their data would let a small crafted section
    // stand for any amount of data; real ones never share.
    dataBytes += size;
    // The second limit catches empty resources, which add nothing to `dataBytes`: 160 bytes hold
    // at most ten data entries, so an eleventh is refused.
    if (dataBytes > section.size() || resources.size() >= section.size() / kDataEntrySize) {
      return "resources share their data";
    }
    resource.data.assign(section.begin() + (rva - sectionRva), section.begin() + (rva - sectionRva + size));
    resources.push_back(std::move(resource));
    return "";
  }

  // Level 0 holds types, 1 names, 2 languages; the language entries point at data.
  std::string ReadTable(uint32_t offset, int level, const Resource& path) {
    if (!Has(offset, kTableHeader)) return "a resource directory lies outside the section";
    if (!tables.insert(offset).second) return "resource directories are shared or loop";
    // Named and numbered entries follow the header in one run; the loop tells them apart by each
    // key's top bit, not by these counts.
    size_t count = static_cast<size_t>(Load16(&section[offset + 12])) + Load16(&section[offset + 14]);
    if (!Has(offset + kTableHeader, count * kEntrySize)) return "a resource directory runs past the section";
    entries += count;
    // The set catches only equal offsets. Tables at different offsets can still overlap, and this
    // total then limits them: 800 bytes allow 100 entries in all.
    if (entries > section.size() / kEntrySize) return "resource directories overlap";
    for (size_t i = 0; i < count; ++i) {
      const unsigned char* entry = &section[offset + kTableHeader + i * kEntrySize];
      uint32_t key = Load32(entry);
      uint32_t target = Load32(entry + 4);
      Resource resource = path;
      ResourceId id;
      if (key & kNamed) {
        if (level == 2) return "a resource language is a name";
        std::string fault = ReadName(key & ~kNamed, id);
        if (!fault.empty()) return fault;
      } else {
        if (key > 0xFFFF) return "a resource number is larger than 65535";
        id = ResourceId::Number(static_cast<uint16_t>(key));
      }
      if (level == 0) resource.type = id;
      if (level == 1) resource.name = id;
      if (level == 2) resource.language = id.number;
      bool subdirectory = (target & kSubdirectory) != 0;
      // Requires tables at levels 0 and 1 and data at level 2, which also stops the recursion at
      // three tables deep.
      if (subdirectory != (level < 2)) return "the resource tree is not one of types, names and languages";
      std::string fault =
          subdirectory ? ReadTable(target & ~kSubdirectory, level + 1, resource) : ReadData(target, resource);
      if (!fault.empty()) return fault;
    }
    return "";
  }
};

// The tree as the writer lays it out: type -> name -> language -> resource.
using LanguageMap = std::map<uint16_t, const Resource*>;
using NameMap = std::map<ResourceId, LanguageMap>;
using TypeMap = std::map<ResourceId, NameMap>;

size_t TableSize(size_t entries) { return kTableHeader + entries * kEntrySize; }

void AppendTableHeader(Bytes& out, size_t named, size_t numbered) {
  Append32(out, 0);  // characteristics
  Append32(out, 0);  // time stamp: none, so that builds are reproducible
  Append32(out, 0);  // major and minor version
  Append16(out, static_cast<uint32_t>(named));
  Append16(out, static_cast<uint32_t>(numbered));
}

template <typename Map>
size_t NamedCount(const Map& map) {
  size_t named = 0;
  for (const auto& item : map) named += item.first.named ? 1 : 0;
  return named;
}

// Where each name string goes, all of them after the tables.
struct NameStrings {
  std::map<std::u16string, uint32_t> offsets;
  Bytes bytes;

  // A string used by several entries is stored once. Each takes a 16-bit length and its units, so
  // a first name of four units fills 10 bytes and the next starts at offset 10.
  void Add(const ResourceId& id) {
    if (!id.named || offsets.count(id.name) != 0) return;
    offsets[id.name] = static_cast<uint32_t>(bytes.size());
    Append16(bytes, static_cast<uint32_t>(id.name.size()));
    for (char16_t unit : id.name) Append16(bytes, unit);
  }
};

}  // namespace

Fault ReadResources(const Bytes& section, uint32_t sectionRva, std::vector<Resource>& resources) {
  // Must be empty before the walk, since ReadData limits the count by `resources.size()`.
  resources.clear();
  Reader reader{section, sectionRva, resources, 0, 0, 0, {}};
  std::string fault = reader.ReadTable(0, 0, Resource());
  if (!fault.empty()) return fault;
  SortResources(resources);
  // A tree lists each type, name and language once; the writer keeps one.
  for (size_t i = 1; i < resources.size(); ++i) {
    const Resource& a = resources[i - 1];
    const Resource& b = resources[i];
    if (a.type == b.type && a.name == b.name && a.language == b.language) {
      return "resource " + DescribeId(b.type) + "/" + DescribeId(b.name) + " is listed twice";
    }
  }
  return "";
}

// Stability matters: equal ids keep their incoming order, from which WriteResources takes the
// last.
void SortResources(std::vector<Resource>& resources) {
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    if (!(a.type == b.type)) return a.type < b.type;
    if (!(a.name == b.name)) return a.name < b.name;
    return a.language < b.language;
  });
}

Bytes WriteResources(std::vector<Resource> resources, uint32_t sectionRva) {
  SortResources(resources);
  TypeMap tree;
  NameStrings strings;
  for (const Resource& resource : resources) {
    // A later duplicate overwrites the earlier one. The tree points into `resources`, which must
    // not change from here on.
    tree[resource.type][resource.name][resource.language] = &resource;
    strings.Add(resource.type);
    strings.Add(resource.name);
  }

  // Offsets first: tables breadth first, then strings, data entries and data.
  size_t tablesSize = TableSize(tree.size());
  for (const auto& type : tree) {
    tablesSize += TableSize(type.second.size());
    for (const auto& name : type.second) tablesSize += TableSize(name.second.size());
  }
  // One resource with numeric ids needs three tables of 24 bytes, so strings start at 72, its data
  // entry takes 72 to 87 and its data starts at 88.
  uint32_t stringsStart = static_cast<uint32_t>(tablesSize);
  uint32_t entriesStart = AlignUp(static_cast<uint32_t>(stringsStart + strings.bytes.size()), 4);
  size_t leaves = 0;
  for (const auto& type : tree) {
    for (const auto& name : type.second) leaves += name.second.size();
  }
  uint32_t dataStart = AlignUp(static_cast<uint32_t>(entriesStart + leaves * kDataEntrySize), 8);

  Bytes out;
  auto appendEntry = [&](const ResourceId& id, uint32_t target) {
    Append32(out, id.named ? kNamed | (stringsStart + strings.offsets[id.name]) : id.number);
    Append32(out, target);
  };
  // Runs ahead of the output as the offset of the next table not yet written. Two types of one
  // name each give a 32-byte root, type tables at 32 and 56, and language tables from 80.
  uint32_t nextTable = static_cast<uint32_t>(TableSize(tree.size()));
  AppendTableHeader(out, NamedCount(tree), tree.size() - NamedCount(tree));
  for (const auto& type : tree) {
    appendEntry(type.first, kSubdirectory | nextTable);
    nextTable += static_cast<uint32_t>(TableSize(type.second.size()));
  }
  for (const auto& type : tree) {
    AppendTableHeader(out, NamedCount(type.second), type.second.size() - NamedCount(type.second));
    for (const auto& name : type.second) {
      appendEntry(name.first, kSubdirectory | nextTable);
      nextTable += static_cast<uint32_t>(TableSize(name.second.size()));
    }
  }
  uint32_t nextEntry = entriesStart;
  // Keeps the order in which the language entries took their data entries; both loops below must
  // follow it.
  std::vector<const Resource*> order;
  for (const auto& type : tree) {
    for (const auto& name : type.second) {
      AppendTableHeader(out, 0, name.second.size());
      for (const auto& language : name.second) {
        appendEntry(ResourceId::Number(language.first), nextEntry);
        nextEntry += kDataEntrySize;
        order.push_back(language.second);
      }
    }
  }
  out.insert(out.end(), strings.bytes.begin(), strings.bytes.end());
  PadTo(out, 4);
  uint32_t nextData = dataStart;
  for (const Resource* resource : order) {
    Append32(out, sectionRva + nextData);
    Append32(out, static_cast<uint32_t>(resource->data.size()));
    Append32(out, resource->codePage);
    Append32(out, 0);
    // Repeats the padding applied to the data below: 5 bytes at 88 end at 93, so the next resource
    // begins at 96.
    nextData = AlignUp(static_cast<uint32_t>(nextData + resource->data.size()), 8);
  }
  PadTo(out, 8);
  for (const Resource* resource : order) {
    out.insert(out.end(), resource->data.begin(), resource->data.end());
    PadTo(out, 8);
  }
  return out;
}

// The pointers lead into the caller's vector and hold only while it is unchanged. Nothing is
// sorted here; the result has the order of the input.
std::vector<const Resource*> ResourcesOfType(const std::vector<Resource>& resources, uint16_t type) {
  std::vector<const Resource*> found;
  for (const Resource& resource : resources) {
    if (resource.type == ResourceId::Number(type)) found.push_back(&resource);
  }
  return found;
}

std::string DescribeId(const ResourceId& id) {
  return id.named ? Quoted(Utf16ToUtf8(id.name)) : std::to_string(id.number);
}
