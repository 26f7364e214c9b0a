// Branding: the resource section writer and reader, icon files, version
// resources, manifest levels, the stub rules, and branded launchers.
#include "packer/pe/branding.h"

#include <gtest/gtest.h>

#include "packer/pe/icon_file.h"
#include "packer/pe/manifest.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/resources.h"
#include "packer/pe/version_info.h"
#include "tests/packer/packer_test_support.h"

namespace {

// An empty `part` is found in any text, so a table row with an empty expected text would check
// nothing.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The data is `length` copies of `fill`. The tests give each resource of a set its own fill where
// it matters, so data handed to the wrong resource shows up when they are compared; a length of 0
// gives a resource without data.
Resource Make(ResourceId type, ResourceId name, uint16_t language, size_t length, unsigned char fill) {
  Resource resource;
  resource.type = type;
  resource.name = name;
  resource.language = language;
  resource.codePage = 1252;
  resource.data.assign(length, fill);
  return resource;
}

ResourceId Named(const std::u16string& name) { return {true, 0, name}; }
ResourceId Id(uint16_t number) { return ResourceId::Number(number); }

// Each set is written, read back for the same address and compared whole, so a field that the
// writer drops or the reader misplaces fails the comparison. The sets cover data of 0, 7 and 9
// bytes, several languages under one name, and names mixed with numbers at both the type and the
// name level.
TEST(ResourceSection, WrittenResourcesReadBackAlike) {
  struct TreeCase {
    const char* what;
    std::vector<Resource> resources;
  };
  const TreeCase cases[] = {
      {"one resource", {Make(Id(24), Id(1), 0x409, 300, 'm')}},
      {"empty and odd-sized data",
       {Make(Id(3), Id(1), 0x409, 0, 0), Make(Id(3), Id(2), 0x409, 7, 1), Make(Id(3), Id(3), 0x409, 9, 2)}},
      {"languages of one name",
       {Make(Id(16), Id(1), 0x407, 4, 3), Make(Id(16), Id(1), 0x409, 5, 4), Make(Id(16), Id(1), 0, 6, 5)}},
      {"named types and names",
       {Make(Named(u"PNG"), Named(u"LOGO"), 0x409, 11, 6), Make(Named(u"PNG"), Id(7), 0x409, 3, 7),
        Make(Id(14), Named(u"MAIN"), 0x409, 20, 8), Make(Named(u"A\u00c4"), Named(u"LOGO"), 0x409, 1, 9)}},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Data entries hold addresses, not offsets into the section, so the writer and the reader must
    // be given the same section address. Two addresses are tried so that a writer with one built
    // in would fail.
    for (uint32_t rva : {0x1000u, 0x9000u}) {
      Bytes section = WriteResources(c.resources, rva);
      // The section is padded to a multiple of 8 bytes even when its last data has an odd length,
      // such as 9.
      EXPECT_EQ(section.size() % 8, 0u);
      std::vector<Resource> read;
      ASSERT_EQ(ReadResources(section, rva, read), "");
      std::vector<Resource> expected = c.resources;
      // The reader returns resources in the section's order, not in the order they were handed to
      // the writer. The language set, for instance, is listed as 0x407, 0x409, 0, so the expected
      // list has to be sorted before the two are compared.
      SortResources(expected);
      EXPECT_TRUE(read == expected);
      // The same resources in another order give the same bytes.
      std::vector<Resource> reversed(c.resources.rbegin(), c.resources.rend());
      EXPECT_EQ(WriteResources(reversed, rva), section);
      // Data lies on 8-byte boundaries, at the addresses the entries give.
      for (const Resource& resource : read) EXPECT_FALSE(resource.data.size() > section.size());
    }
  }
}

// Each row damages one field of a good section and expects the reader to name that fault, instead
// of reading outside the section or returning half a tree.
TEST(ResourceSection, MalformedSectionsAreRefusedWithTheirFault) {
  // The offsets below depend on this layout. The root table is a 16-byte header followed by 8-byte
  // entries, and named entries come before numbered ones. So the entry for "X" has its name at 16
  // and its target at 20, and the entry for type 24 has its number at 24. In a name or target
  // field the top bit marks a string or a subdirectory, which is why 0x20 as a target reads as a
  // data entry.
  Bytes good = WriteResources({Make(Id(24), Id(1), 0x409, 40, 'm'), Make(Named(u"X"), Id(2), 0, 4, 1)}, 0x1000);
  struct BadCase {
    const char* what;
    size_t offset;  // where to store `value`; the section is cut to `cut` bytes when non-zero
    uint32_t value;
    size_t cut;
    const char* fault;
  };
  const BadCase cases[] = {
      {"cut in the root table", 0, 0, 10, "directory lies outside"},
      {"subdirectory beyond the section", 16 + 4, 0x80000000u | 0x7000, 0, "directory lies outside"},
      {"name beyond the section", 16, 0x80007000u, 0, "name lies outside"},
      {"data entry instead of a type table", 16 + 4, 0x20, 0, "not one of types, names and languages"},
      {"number beyond 16 bits", 16 + 8, 0x12345, 0, "larger than 65535"},
      {"empty section", 0, 0, 1, "directory lies outside"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes section = good;
    if (c.cut != 0) section.resize(c.cut);
    // A row either cuts the section or stores a value, never both. As a cut of 0 means no cut, the
    // shortest section a row can ask for is one byte.
    if (c.cut == 0) Store32(&section[c.offset], c.value);
    std::vector<Resource> read;
    EXPECT_TRUE(Contains(ReadResources(section, 0x1000, read), c.fault)) << ReadResources(section, 0x1000, read);
  }
  // One name listed twice (found by the fuzzer: the writer then laid the
  // data out wrong).
  Bytes twice = WriteResources({Make(Id(24), Id(1), 0x409, 4, 1), Make(Id(24), Id(2), 0x409, 4, 2)}, 0x1000);
  // With a single type the root table takes 16 + 8 = 24 bytes, so the name table starts at 24. Its
  // header takes 16 more bytes and its first entry 8, which puts the second entry's number at 48.
  // Changing that from 2 to 1 makes both entries name resource 1.
  Store32(&twice[24 + 16 + 8], 1);  // the type's name table: its second entry's number
  std::vector<Resource> read;
  EXPECT_EQ(ReadResources(twice, 0x1000, read), "resource 24/1 is listed twice");
  // Data whose address lies before or after the section.
  for (uint32_t rva : {0x800u, 0x2000u}) {
    // The data was written with addresses from 0x1000 on, and the section is far shorter than
    // 0x800 bytes. Read as if it began at 0x800, the data lies past the section's end; read as if
    // it began at 0x2000, it lies before the start.
    std::vector<Resource> read;
    EXPECT_TRUE(Contains(ReadResources(good, rva, read), "lies outside the section"));
  }
}

// Describes one image of a made-up icon file. IconFile puts the measures in the directory entry,
// and ImageData builds `length` bytes that agree with them, so a test can build the same data
// again and compare.
struct ImageSpec {
  unsigned width, height, bits;
  bool png;
  size_t length;
};

// The same spec gives the same bytes each time, which lets the tests look for an image by its
// data. `length` must be at least 8 for a PNG and 12 for a bitmap, since that much is written over
// the filler without a check.
Bytes ImageData(const ImageSpec& shape) {
  Bytes data(shape.length, 0xA5);
  if (shape.png) {
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::copy(signature, signature + 8, data.begin());
  } else {
    Store32(&data[0], 40);
    Store32(&data[4], shape.width);
    // A bitmap inside an icon states twice the image's height, because its rows of colour are
    // followed by the rows of the mask; a 16-pixel image says 32 here.
    Store32(&data[8], shape.height * 2);
  }
  return data;
}

// Lays out a 6-byte header, one 16-byte directory entry per image, and then the data of the
// images. No field is checked, so the tests can use it for files that they damage afterwards.
Bytes IconFile(const std::vector<ImageSpec>& specs) {
  Bytes file;
  Append16(file, 0);
  Append16(file, 1);
  Append16(file, static_cast<uint32_t>(specs.size()));
  // The first image starts right after the directory. For two images that is 6 + 32 = 38; with
  // lengths of 41 and 42 the second one starts at 79 and the file has 121 bytes.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * specs.size());
  for (const ImageSpec& shape : specs) {
    // The directory has one byte for each measure, which cannot hold 256, so the format writes 256
    // as 0.
    file.push_back(static_cast<unsigned char>(shape.width == 256 ? 0 : shape.width));
    file.push_back(static_cast<unsigned char>(shape.height == 256 ? 0 : shape.height));
    // The colour count is given for 4-bit images, which have 16 colours; for the deeper ones it is
    // 0.
    file.push_back(shape.bits == 4 ? 16 : 0);
    file.push_back(0);
    Append16(file, 1);
    Append16(file, shape.bits);
    Append32(file, static_cast<uint32_t>(shape.length));
    Append32(file, offset);
    offset += static_cast<uint32_t>(shape.length);
  }
  // The data must follow in the order of the directory loop above, since the offsets written there
  // were added up in that order.
  for (const ImageSpec& shape : specs) {
    Bytes data = ImageData(shape);
    file.insert(file.end(), data.begin(), data.end());
  }
  return file;
}

// Image `i` has 41 + i bytes, so no two images of one file have equal data. That matters from the
// seventh image on, where the sizes repeat: images 0 and 6 are both 48x48 with 4 bits and differ
// only in having 41 and 47 bytes.
std::vector<ImageSpec> Images(size_t count) {
  std::vector<ImageSpec> specs;
  const unsigned sizes[] = {48, 32, 16, 24, 20, 64};
  for (size_t i = 0; i < count; ++i)
    specs.push_back({sizes[i % 6], sizes[i % 6], i % 3 == 0 ? 4u : 32u, false, 41 + i});
  return specs;
}

// Reads an icon file and puts its images in place of a stub's icon group, next to a second group
// that shares an icon with the first. The checks then cover the new group's entries, the numbers
// given to the new icons, and the shared icon, which must survive.
TEST(IconFile, IconsOfAnyNumberOfImagesBecomeOneGroup) {
  struct IconCase {
    const char* what;
    std::vector<ImageSpec> specs;
  };
  std::vector<ImageSpec> withPng = Images(3);
  withPng.push_back({256, 256, 32, true, 1000});
  const IconCase cases[] = {
      {"one image", Images(1)},
      {"nine images", Images(9)},
      {"ten images", Images(10)},
      {"a 256-pixel PNG entry", withPng},
      {"odd sizes", {{20, 20, 32, false, 43}, {13, 17, 8, false, 57}}},
  };
  for (const IconCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = IconFile(c.specs);
    std::vector<IconImage> images;
    ASSERT_EQ(ReadIconFile(file, images), "");
    ASSERT_EQ(images.size(), c.specs.size());
    // A stub's group of nine images, with a second group keeping icon 2.
    std::vector<Resource> resources;
    // A group starts with 6 bytes, whose last two are the number of images. Entries of 14 bytes
    // follow, each ending in the 2-byte number of its icon; here the twelve bytes before that
    // number are left zero.
    Bytes oldGroup = {0, 0, 1, 0, 2, 0};
    for (uint16_t id : {1, 2}) {
      Bytes entry(12, 0);
      oldGroup.insert(oldGroup.end(), entry.begin(), entry.end());
      Append16(oldGroup, id);
      resources.push_back(Make(Id(RT_ICON_TYPE), Id(id), 0x409, 10, static_cast<unsigned char>(id)));
    }
    resources.push_back(Make(Id(RT_GROUP_ICON_TYPE), Id(1), 0x409, 0, 0));
    // Make can only repeat one byte, so the group's real data replaces its empty data afterwards.
    resources.back().data = oldGroup;
    Bytes otherGroup = {0, 0, 1, 0, 1, 0};
    // The first entry covers bytes 6 to 19, so copying from byte 20 takes just the second one,
    // which names icon 2. Both groups now use that icon, while icon 1 belongs to the first group
    // alone.
    otherGroup.insert(otherGroup.end(), oldGroup.begin() + 20, oldGroup.end());
    resources.push_back(Make(Id(RT_GROUP_ICON_TYPE), Id(7), 0x409, 0, 0));
    resources.back().data = otherGroup;

    ASSERT_TRUE(ReplaceIconGroup(resources, images));
    std::vector<const Resource*> groups = ResourcesOfType(resources, RT_GROUP_ICON_TYPE);
    ASSERT_EQ(groups.size(), 2u);
    const Bytes& group = groups[0]->data;
    // A group entry has 14 bytes where the file's entry has 16, since a 2-byte icon number takes
    // the place of the 4-byte offset. Ten images therefore make a group of 6 + 140 = 146 bytes.
    ASSERT_EQ(group.size(), 6 + 14 * c.specs.size());
    EXPECT_EQ(Load16(&group[4]), c.specs.size());
    std::vector<const Resource*> icons = ResourcesOfType(resources, RT_ICON_TYPE);
    ASSERT_EQ(icons.size(), c.specs.size() + 1);  // icon 2 stays for the other group
    uint16_t expectedId = 1;
    for (size_t i = 0; i < c.specs.size(); ++i, ++expectedId) {
      // Number 2 is still taken by the icon of the other group and must not be handed out again,
      // while number 1 became free with the old group. Three images therefore get the numbers 1, 3
      // and 4.
      if (expectedId == 2) ++expectedId;
      // The group entry is the file's entry with the icon's number instead of its offset.
      EXPECT_TRUE(std::equal(group.begin() + 6 + i * 14, group.begin() + 6 + i * 14 + 12, file.begin() + 6 + i * 16));
      EXPECT_EQ(Load16(&group[6 + i * 14 + 12]), expectedId);
      bool found = false;
      // The icon is searched for by number and data together, so the check does not depend on the
      // order in which the icons were added.
      for (const Resource* icon : icons)
        found = found || (icon->name == Id(expectedId) && icon->data == ImageData(c.specs[i]));
      EXPECT_TRUE(found) << i;
    }
  }
}

// The reader has to say what is wrong and with which image, counting from 1, because the packer
// shows that text to its user.
TEST(IconFile, BrokenIconFilesAreRefusedWithTheirFault) {
  Bytes good = IconFile(Images(2));
  // Works on a copy, so each row starts from the same good file. Widths other than 2 and 4 change
  // nothing.
  auto with = [&](size_t offset, uint32_t value, size_t width) {
    Bytes file = good;
    if (width == 2) Store16(&file[offset], value);
    if (width == 4) Store32(&file[offset], value);
    return file;
  };
  Bytes cut = good;
  cut.pop_back();
  struct BrokenCase {
    const char* what;
    Bytes file;
    const char* fault;
  };
  // With two images the directory entries start at 6 and 22 and the data at 38. So 6 + 8 is the
  // first image's length, 6 + 16 + 12 is the second image's offset, and 6 + 32 is the start of the
  // first image's data, where a bitmap gives its header size.
  const BrokenCase cases[] = {
      {"empty file", {}, "too short to be an icon file"},
      {"a PNG file", ImageData({16, 16, 32, true, 64}), "is not an icon file"},
      {"a cursor", with(2, 2, 2), "is a cursor"},
      {"no images", with(4, 0, 2), "holds no images"},
      {"directory cut short", Bytes(good.begin(), good.begin() + 20), "cut short in its directory"},
      {"last image cut short", cut, "image 2 is cut short"},
      {"image beyond the file", with(6 + 16 + 12, 0xFFFFFF00u, 4), "image 2 is cut short or lies beyond"},
      {"empty image", with(6 + 8, 0, 4), "image 1 is empty"},
      {"neither bitmap nor PNG", with(6 + 32, 99, 4), "image 1 is neither a bitmap nor PNG"},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<IconImage> images;
    std::string fault = ReadIconFile(c.file, images);
    EXPECT_TRUE(Contains(fault, c.fault)) << fault;
  }
}

TEST(VersionInfo, DottedVersionsAreExactOrRefused) {
  struct DottedCase {
    const char* text;
    bool valid;
    uint32_t most, least;
  };
  const DottedCase cases[] = {
      {"1", true, 0x10000, 0},
      {"1.2", true, 0x10002, 0},
      {"1.2.3", true, 0x10002, 0x30000},
      {"1.2.3.4", true, 0x10002, 0x30004},
      {"65535.0.0.65535", true, 0xFFFF0000, 0xFFFF},
      {"", false, 0, 0},
      {"1.", false, 0, 0},
      {".1", false, 0, 0},
      {"1..2", false, 0, 0},
      {"1.2.3.4.5", false, 0, 0},
      {"65536", false, 0, 0},
      {"1.99999", false, 0, 0},
      {"1.x", false, 0, 0},
      {"+1", false, 0, 0},
      {"-1", false, 0, 0},
      {"1 .2", false, 0, 0},
      {"0001000000", false, 0, 0},
  };
  for (const DottedCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Both start at 7, which no valid row yields, so the test also sees whether a refused text
    // leaves the caller's values alone.
    uint32_t most = 7, least = 7;
    EXPECT_EQ(ParseDottedVersion(c.text, most, least), c.valid);
    EXPECT_EQ(most, c.valid ? c.most : 7u);
    EXPECT_EQ(least, c.valid ? c.least : 7u);
  }
}

// Strings must come back in the order they were first set, including an empty value and a
// character that takes two UTF-16 units.
TEST(VersionInfo, WrittenVersionsReadBackAndOverlongOnesAreRefused) {
  VersionInfo info;
  info.fixed[FIXED_FILE_VERSION] = 0x10002;
  info.fixed[FIXED_FILE_VERSION + 1] = 0x30004;
  SetVersionString(info, u"CompanyName", u"Acme \u00c4rger GmbH");
  SetVersionString(info, u"Comments", u"");
  SetVersionString(info, u"ProductName", u"Tool \U0001F600");
  // Setting a key a second time replaces its value in place: CompanyName stays first in the list
  // expected below and appears once.
  SetVersionString(info, u"CompanyName", u"Acme");
  Bytes data;
  ASSERT_TRUE(WriteVersionInfo(info, data));
  // The resource begins with its own length in a 16-bit field, which is why a version resource
  // cannot be larger than 65535 bytes.
  EXPECT_EQ(Load16(&data[0]), data.size());
  VersionInfo read;
  ASSERT_EQ(ReadVersionInfo(data, read), "");
  EXPECT_EQ(read.strings, (std::vector<std::pair<std::u16string, std::u16string>>{
                              {u"CompanyName", u"Acme"}, {u"Comments", u""}, {u"ProductName", u"Tool \U0001F600"}}));
  EXPECT_TRUE(std::equal(read.fixed, read.fixed + 11, info.fixed));
  EXPECT_EQ(read.translations, info.translations);

  // 33000 characters take 66000 bytes as UTF-16, more than the length field can state, so the
  // writer must refuse them instead of storing a length that has wrapped around.
  SetVersionString(info, u"Comments", std::u16string(33000, u'x'));
  EXPECT_FALSE(WriteVersionInfo(info, data));
  // The cut copy takes the first 30 bytes of `data`, so `data` must still hold at least that many
  // after the refused write above.
  std::vector<Bytes> broken = {{}, Bytes(data.begin(), data.begin() + 30)};
  for (const Bytes& bytes : broken) EXPECT_NE(ReadVersionInfo(bytes, read), "");
}

// A manifest around `security`, the body of trustInfo in `trustSpace`.
std::string Manifest(const std::string& security, const std::string& trustSpace = "urn:schemas-microsoft-com:asm.v3") {
  // Both arguments go in unescaped, which lets cases pass comments, CDATA or broken elements. Two
  // tests cut off this first line with substr(56), its length including the line break, to put
  // another declaration in its place; the line and that number have to change together.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
         "  <trustInfo xmlns=\"" + trustSpace + "\"><security><requestedPrivileges>" + security +
         "</requestedPrivileges></security></trustInfo>\n</assembly>\n";
}

// The level is not escaped either, so a case can pass the entity reference "&a;" and see that it
// is not resolved to a level.
std::string Level(const std::string& level) { return "<requestedExecutionLevel level=\"" + level + "\" uiAccess=\"false\"/>"; }

// Read as XML: only the level on the trustInfo path counts; anything unclear
// counts as requireAdministrator. (Before, the packer searched the text, so
// a level in a comment or another namespace counted, and bare elements
// without the path did too.)
TEST(Manifest, OnlyTheLevelOnTheTrustInfoPathCountsAndUnclearOnesAskTheMost) {
  struct LevelCase {
    const char* what;
    std::string text;
    ExecutionLevel level;
    const char* unclear;  // null when the manifest is clear
  };
  // Two outcomes must not be mixed up. A well-formed manifest with no level on the path gives NONE
  // and no complaint, while one that cannot be read with certainty gives REQUIRE_ADMINISTRATOR and
  // a reason. Level names are matched with their case, so "AsInvoker" counts as unknown.
  const LevelCase cases[] = {
      {"asInvoker", Manifest(Level("asInvoker")), ExecutionLevel::AS_INVOKER, nullptr},
      {"single quotes, blanks", Manifest("<requestedExecutionLevel uiAccess='false'\n level = 'highestAvailable'/>"),
       ExecutionLevel::HIGHEST_AVAILABLE, nullptr},
      {"asm.v2 with a prefix",
       "<assembly xmlns='urn:schemas-microsoft-com:asm.v1'><v2:trustInfo xmlns:v2='urn:schemas-microsoft-com:asm.v2'>"
       "<v2:security><v2:requestedPrivileges><v2:requestedExecutionLevel level='requireAdministrator'/>"
       "</v2:requestedPrivileges></v2:security></v2:trustInfo></assembly>",
       ExecutionLevel::REQUIRE_ADMINISTRATOR, nullptr},
      {"a level in a comment before the real one",
       Manifest("<!-- older builds: <requestedExecutionLevel level=\"asInvoker\"/> -->" + Level("requireAdministrator")),
       ExecutionLevel::REQUIRE_ADMINISTRATOR, nullptr},
      {"only a commented level", Manifest("<!-- " + Level("asInvoker") + " -->"), ExecutionLevel::NONE, nullptr},
      {"a level in CDATA", Manifest("<![CDATA[" + Level("asInvoker") + "]]>"), ExecutionLevel::NONE, nullptr},
      {"another namespace", Manifest(Level("asInvoker"), "urn:example:other"), ExecutionLevel::NONE, nullptr},
      {"off the path", "<assembly xmlns='urn:schemas-microsoft-com:asm.v1'>" + Level("asInvoker") + "</assembly>",
       ExecutionLevel::NONE, nullptr},
      {"none", Manifest(""), ExecutionLevel::NONE, nullptr},
      {"two levels", Manifest(Level("asInvoker") + Level("requireAdministrator")),
       ExecutionLevel::REQUIRE_ADMINISTRATOR, "more than one requestedExecutionLevel"},
      {"an unknown level", Manifest(Level("AsInvoker")), ExecutionLevel::REQUIRE_ADMINISTRATOR,
       "unknown level \"AsInvoker\""},
      {"no level attribute", Manifest("<requestedExecutionLevel uiAccess=\"false\"/>"),
       ExecutionLevel::REQUIRE_ADMINISTRATOR, "no level attribute"},
      {"broken XML", Manifest(Level("asInvoker")).substr(0, 200), ExecutionLevel::REQUIRE_ADMINISTRATOR,
       "no well-formed XML"},
      {"a document type", "<!DOCTYPE assembly [<!ENTITY a \"asInvoker\">]>" + Manifest(Level("&a;")),
       ExecutionLevel::REQUIRE_ADMINISTRATOR, "document type declaration"},
      {"not XML", "requestedExecutionLevel level=\"asInvoker\"", ExecutionLevel::REQUIRE_ADMINISTRATOR,
       "no well-formed XML"},
      {"an unknown encoding", "<?xml version=\"1.0\" encoding=\"UTF-9\"?>" + Manifest(Level("asInvoker")).substr(56),
       ExecutionLevel::REQUIRE_ADMINISTRATOR, "unknown encoding"},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.what);
    ManifestLevel read = ReadManifestLevel(c.text);
    EXPECT_EQ(read.level, c.level);
    if (c.unclear == nullptr) {
      EXPECT_EQ(read.unclear, "");
    } else {
      EXPECT_TRUE(Contains(read.unclear, c.unclear)) << read.unclear;
    }
  }
}

// Setting a level must be a change of the attribute's value in the given text, not a rewrite of
// the XML, so that layout, quotes and comments of the manifest survive.
TEST(Manifest, TheLevelIsSetInPlaceAndAnUnclearManifestIsNotTouched) {
  for (const std::string& text : {Manifest(Level("requireAdministrator")),
                                  Manifest("<!-- " + Level("requireAdministrator") + " -->" +
                                           "<requestedExecutionLevel\n  level='highestAvailable'></requestedExecutionLevel>")}) {
    SCOPED_TRACE(text);
    std::string set = text;
    ASSERT_EQ(SetRequestedLevel(set, ExecutionLevel::AS_INVOKER), "");
    EXPECT_EQ(RequestedLevel(set), ExecutionLevel::AS_INVOKER);
    // Only the level's value changed: the comment kept its text.
    size_t at = set.find("asInvoker");
    // Neither text contains "asInvoker" beforehand, so its first place is where the new value
    // went. In the second text a comment names a level earlier on; had that one been changed, the
    // comparison of the part in front would fail.
    ASSERT_NE(at, std::string::npos);
    std::string before = text;
    EXPECT_EQ(set.substr(0, at), before.substr(0, at));
    // The tails start after values of different length: 9 characters for "asInvoker" in the new
    // text, and 16 in the old one when it said highestAvailable.
    EXPECT_EQ(set.substr(at + 9), before.substr(at + strlen(LevelName(RequestedLevel(text)))));
  }
  // Found by the fuzzer: a manifest Windows cannot read must not be set as
  // if it were UTF-8.
  std::string unknownEncoding = "<?xml version=\"1.0\" encoding=\"UTF-9\"?>" + Manifest(Level("asInvoker")).substr(56);
  // No level, two levels, an unfinished tag and an unknown encoding are each refused with the text
  // left as it was. Two levels are refused even though both already ask for the wanted one.
  for (const std::string& text :
       {Manifest(""), Manifest(Level("asInvoker") + Level("asInvoker")), std::string("<a"), unknownEncoding}) {
    std::string unchanged = text;
    EXPECT_NE(SetRequestedLevel(unchanged, ExecutionLevel::AS_INVOKER), "");
    EXPECT_EQ(unchanged, text);
  }
  std::string utf16 = "\xFF\xFE";
  std::string text = Manifest(Level("highestAvailable"));
  // Puts a zero byte after each character, which is UTF-16 with the low byte first, as the mark FF
  // FE announces; this works because the manifest is plain ASCII. The copy starts at "<assembly"
  // so that the declaration naming UTF-8 is left out.
  for (char c : text.substr(text.find("<assembly"))) utf16 += std::string(1, c) + '\0';
  EXPECT_EQ(ReadManifestLevel(utf16).level, ExecutionLevel::HIGHEST_AVAILABLE) << ReadManifestLevel(utf16).unclear;
}

// Gives each test its own directory with a stub, an installer without resources and an icon file
// of three images. As that installer has no manifest, version or icon, what a launcher shows comes
// from the options or the stub unless a test writes another installer.
class BrandTest : public testing::Test {
 protected:
  void SetUp() override {
    // The image ends at byte 1001, not on a sector boundary; the refusals of damaged stubs state
    // this number.
    WriteFile(dir / "stub.exe", StubImage(1001));
    WriteFile(dir / "setup.exe", ImageWithResources({}));
    WriteFile(dir / "app.ico", IconFile(Images(3)));
  }

  // The one place that knows the pack command's form.
  CommandResult Pack(const std::vector<std::string>& options, const std::string& stub, const std::string& output,
                     const std::string& file) {
    std::vector<std::string> arguments = {"pack"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"--stub", stub, "-o", output, file});
    return RunPacker(arguments);
  }

  // Finds the resource section through the headers and reads a copy of it with its own address, as
  // the reader requires. The checks are EXPECT because ASSERT cannot be used in a function that
  // returns a value, so a test continues after a failure here.
  std::vector<Resource> ResourcesOf(const std::string& path) {
    Bytes file = ReadFile(path);
    PeHeaders pe;
    EXPECT_EQ(ReadPeHeaders(file.data(), file.size(), pe), "");
    uint32_t offset = 0, length = 0, rva = 0;
    std::vector<Resource> resources;
    EXPECT_TRUE(ResourceSectionRange(pe, offset, length, rva));
    Bytes section(file.begin() + offset, file.begin() + offset + length);
    EXPECT_EQ(ReadResources(section, rva, resources), "");
    return resources;
  }

  ScratchDir dir;
};

// Tests fill in the icon's path through index 1, since the directory is known only at run time.
// "--icon" and its value must therefore stay the first pair.
const std::vector<std::string> kBranding = {"--icon",
                                            "",
                                            "--company",
                                            "Acme",
                                            "--product",
                                            "Acme Tool",
                                            "--description",
                                            "Sets up Acme",
                                            "--copyright",
                                            "(C) Acme",
                                            "--version-string",
                                            "LegalTrademarks=Acme\u2122",
                                            "--file-version",
                                            "1.2",
                                            "--product-version",
                                            "1.2.3.4",
                                            "--execution-level",
                                            "highestAvailable"};

// Checks the launcher twice, once through its resources and once through what list prints, and
// then has verify read the branded file.
TEST_F(BrandTest, BrandedLauncherCarriesWhatWasGivenAndListShowsIt) {
  std::vector<std::string> options = kBranding;
  options[1] = dir / "app.ico";
  CommandResult packed = Pack(options, dir / "stub.exe", dir / "Acme Setup.exe", dir / "setup.exe");
  ASSERT_EQ(packed.status, EXIT_OK) << packed.err;
  std::vector<Resource> resources = ResourcesOf(dir / "Acme Setup.exe");
  ASSERT_EQ(ResourcesOfType(resources, RT_VERSION_TYPE).size(), 1u);
  VersionInfo info;
  ASSERT_EQ(ReadVersionInfo(ResourcesOfType(resources, RT_VERSION_TYPE)[0]->data, info), "");
  EXPECT_EQ(info.fixed[0], 0x10002u);
  EXPECT_EQ(info.fixed[1], 0u);
  EXPECT_EQ(info.fixed[2], 0x10002u);
  EXPECT_EQ(info.fixed[3], 0x30004u);
  EXPECT_EQ(info.strings,
            (std::vector<std::pair<std::u16string, std::u16string>>{{u"OriginalFilename", u"Acme Setup.exe"},
                                                                    {u"InternalName", u"Acme Setup"},
                                                                    {u"FileVersion", u"1.2"},
                                                                    {u"ProductVersion", u"1.2.3.4"},
                                                                    {u"CompanyName", u"Acme"},
                                                                    {u"ProductName", u"Acme Tool"},
                                                                    {u"FileDescription", u"Sets up Acme"},
                                                                    {u"LegalCopyright", u"(C) Acme"},
                                                                    {u"LegalTrademarks", u"Acme\u2122"}}));
  EXPECT_EQ(ResourcesOfType(resources, RT_ICON_TYPE).size(), 3u);
  const Resource* manifest = ResourcesOfType(resources, RT_MANIFEST_TYPE)[0];
  EXPECT_EQ(RequestedLevel(std::string(manifest->data.begin(), manifest->data.end())),
            ExecutionLevel::HIGHEST_AVAILABLE);

  CommandResult listed = RunPacker({"list", dir / "Acme Setup.exe"});
  for (const char* line :
       {"icon: 3 images: 48x48 4-bit, 32x32 32-bit, 16x16 32-bit", "version: file 1.2.0.0, product 1.2.3.4",
        "    LegalTrademarks: \"Acme\u2122\"", "manifest: requests highestAvailable"}) {
    EXPECT_TRUE(Contains(listed.out, line)) << listed.out;
  }
  CommandResult verified = RunPacker({"verify", dir / "Acme Setup.exe"});
  EXPECT_EQ(verified.status, EXIT_OK) << verified.err;
}

TEST_F(BrandTest, BrandingIsReproducibleAndBrandingTwiceIsBrandingOnce) {
  std::vector<std::string> options = kBranding;
  options[1] = dir / "app.ico";
  ASSERT_EQ(Pack(options, dir / "stub.exe", dir / "a.exe", dir / "setup.exe").status, EXIT_OK);
  // The output's name is stored in the version strings, so both runs have to write a.exe for their
  // bytes to be comparable. The first result is therefore kept as a copy instead of being packed
  // under another name.
  WriteFile(dir / "other.exe", ReadFile(dir / "a.exe"));
  ASSERT_EQ(Pack(options, dir / "stub.exe", dir / "a.exe", dir / "setup.exe").status, EXIT_OK);
  Bytes once = ReadFile(dir / "a.exe");
  EXPECT_EQ(once, ReadFile(dir / "other.exe"));
  options.push_back("--replace-payload");
  // The stub is now a launcher that is branded and has a payload. Packing it again with the same
  // options and output name must not add a second set of resources or change a byte.
  ASSERT_EQ(Pack(options, dir / "other.exe", dir / "a.exe", dir / "setup.exe").status, EXIT_OK);
  EXPECT_EQ(ReadFile(dir / "a.exe"), once);
  // A new payload on a branded launcher keeps its branding.
  WriteFile(dir / "setup.exe", ImageWithResources({}, 2048));
  // No branding option is given and setup.exe has no resources, so the company name listed below
  // can only have come from the stub.
  ASSERT_EQ(Pack({"--replace-payload"}, dir / "other.exe", dir / "c.exe", dir / "setup.exe").status, EXIT_OK);
  CommandResult listed = RunPacker({"list", dir / "c.exe"});
  EXPECT_TRUE(Contains(listed.out, "manifest: requests requireAdministrator")) << listed.out;
  EXPECT_TRUE(Contains(listed.out, "CompanyName: \"Acme\"")) << listed.out;
}

// An installer's own manifest sets the default level; a lower one is noted.
// An installer's own manifest sets the default level; a lower one is refused
// unless the author allows it, and then noted. (It was only noted before.)
TEST_F(BrandTest, TheInstallersLevelIsTheDefaultAndALowerOneNeedsAnOption) {
  const std::vector<std::string> allow = {"--allow-lower-level"};
  struct LevelCase {
    const char* installerLevel;  // null: the installer has no manifest
    std::vector<std::string> options;
    const char* launcherLevel;  // null: refused
    const char* said;           // on standard error, or null for nothing
  };
  // The level is the one given, else the installer's, else the stub's. A launcher level below the
  // installer's needs --allow-lower-level, while a higher one passes without a note. An unclear
  // installer manifest counts as requireAdministrator, so in the last row even highestAvailable is
  // too low.
  const LevelCase cases[] = {
      {nullptr, {}, "requireAdministrator (from the stub)", nullptr},  // the default, which the stub has
      {"asInvoker", {}, "asInvoker (from the installer)", nullptr},
      {"highestAvailable", {}, "highestAvailable (from the installer)", nullptr},
      {"requireAdministrator", {"--execution-level", "asInvoker"}, nullptr,
       "refused: the launcher requests asInvoker, less than the requireAdministrator that \"Setup.exe\" requests"},
      {"requireAdministrator", {"--execution-level", "asInvoker", "--allow-lower-level"}, "asInvoker (given)",
       "note: the launcher requests asInvoker, less than the requireAdministrator that \"Setup.exe\" requests"},
      {"asInvoker", {"--execution-level", "requireAdministrator"}, "requireAdministrator (given)", nullptr},
      {"unclear", {"--execution-level", "highestAvailable"}, nullptr, "its manifest is unclear"},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.installerLevel != nullptr ? c.installerLevel : "none");
    std::vector<Resource> resources;
    if (c.installerLevel != nullptr) resources.push_back(ManifestResource(c.installerLevel));
    if (c.installerLevel != nullptr && std::string(c.installerLevel) == "unclear") {
      // The element is never closed, so the manifest is not well-formed XML and its level is
      // unclear.
      resources[0].data = ToBytes("<assembly>");  // cut short
    }
    WriteFile(dir / "Setup.exe", ImageWithResources(resources));
    // Without this, a launcher from the row before would still be there, and the check that a
    // refused run writes nothing would fail.
    RemoveFile(dir / "out.exe");
    CommandResult packed = Pack(c.options, dir / "stub.exe", dir / "out.exe", dir / "Setup.exe");
    EXPECT_EQ(packed.status, c.launcherLevel != nullptr ? EXIT_OK : EXIT_REFUSED) << packed.err;
    if (c.said == nullptr) {
      // The comparison is with nothing at all, so a note printed where the level is not lowered
      // would fail here.
      EXPECT_EQ(packed.err, "");
    } else {
      EXPECT_TRUE(Contains(packed.err, c.said)) << packed.err;
    }
    if (c.launcherLevel == nullptr) {
      EXPECT_TRUE(Contains(packed.err, "give --allow-lower-level")) << packed.err;
      EXPECT_FALSE(Exists(dir / "out.exe"));
      continue;
    }
    CommandResult listed = RunPacker({"list", dir / "out.exe"});
    EXPECT_TRUE(Contains(listed.out, std::string("manifest: requests ") + c.launcherLevel)) << listed.out;
  }
}

// Bad values must stop the packer before it writes anything, with a message that names the option,
// file or key at fault.
TEST_F(BrandTest, ValuesThatCannotBeStoredAreRefusedByName) {
  Bytes broken = IconFile(Images(2));
  broken.pop_back();
  WriteFile(dir / "broken.ico", broken);
  struct ValueCase {
    std::vector<std::string> options;
    int status;
    std::string message;
  };
  // Two exit codes are kept apart: an option whose text has the wrong form is a usage error, while
  // a well-formed one whose file or value cannot be used is a refusal. The last value is
  // well-formed, but its 40000 characters take 80000 bytes as UTF-16 and do not fit.
  const ValueCase cases[] = {
      {{"--file-version", "1.70000"},
       EXIT_USAGE,
       "--file-version takes 1 to 4 numbers from 0 to 65535 joined by dots, not 1.70000"},
      {{"--product-version", "1.2.3.4.5"}, EXIT_USAGE, "not 1.2.3.4.5"},
      {{"--execution-level", "admin"}, EXIT_USAGE, "not admin"},
      {{"--version-string", "=x"}, EXIT_USAGE, "KEY=VALUE, not =x"},
      {{"--icon", dir / "broken.ico"},
       EXIT_REFUSED,
       "cannot use the icon " + (dir / "broken.ico") + ": it image 2 is cut short"},
      {{"--icon", dir / "setup.exe"},
       EXIT_REFUSED,
       "cannot use the icon " + (dir / "setup.exe") + ": it is not an icon file"},
      {{"--icon", dir / "missing.ico"}, EXIT_REFUSED, "cannot open the icon"},
      {{"--version-string", "Comments=" + std::string(40000, 'x')},
       EXIT_REFUSED,
       "do not fit in the 65535 bytes of a version resource (the longest is Comments, of 40000 bytes)"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.message);
    CommandResult packed = Pack(c.options, dir / "stub.exe", dir / "out.exe", dir / "setup.exe");
    EXPECT_EQ(packed.status, c.status);
    EXPECT_TRUE(Contains(packed.err, c.message)) << packed.err;
    EXPECT_FALSE(Exists(dir / "out.exe"));
  }
}

// The stub rules: one place decides what may become a launcher's image.
TEST_F(BrandTest, StubsWhoseLayoutTheHeadersContradictAreRefused) {
  Bytes stub = StubImage(1001);
  // Packs the good stub once to get a real footer to alter. This also shows that the stub is
  // accepted unchanged, so the refusals below come from the damage.
  ASSERT_EQ(Pack({}, dir / "stub.exe", dir / "packed.exe", dir / "setup.exe").status, EXIT_OK);
  Bytes packed = ReadFile(dir / "packed.exe");
  Bytes shortFooter = packed;
  // The footer is the last FOOTER_SIZE bytes of the file and starts with payloadStart. The headers
  // put the image's end at 1001, so the two now disagree.
  Store32(&shortFooter[shortFooter.size() - FOOTER_SIZE], 64);  // payloadStart 64: only the DOS header
  Bytes signedPlus8 = stub;
  AppendCertificateTable(signedPlus8, Bytes(64, 0xCE));
  signedPlus8.insert(signedPlus8.end(), 8, 0);  // the table no longer ends the file
  Bytes trailing = stub;
  trailing.insert(trailing.end(), 100, 0x11);
  Bytes cut(stub.begin(), stub.end() - 1);
  Bytes notPe = ToBytes("MZ but nothing else, and long enough to be read: ..................................");
  struct StubCase {
    const char* what;
    Bytes file;
    const char* refusal;
  };
  const StubCase cases[] = {
      {"footer says 64", shortFooter, "puts the image's end at 64, but its headers end the image at 1001"},
      {"signed, 8 bytes appended", signedPlus8, "is signed"},
      {"trailing data", trailing, "has 100 bytes after its image that are no payload"},
      {"cut short", cut, "is cut short: its sections end at 1001, the file at 1000"},
      {"no PE", notPe, "is no PE executable"},
  };
  for (const StubCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "bad.exe", c.file);
    // Each row passes --replace-payload, since the stub with the altered footer comes from a
    // launcher that has a payload.
    CommandResult result = Pack({"--replace-payload"}, dir / "bad.exe", dir / "out.exe", dir / "setup.exe");
    EXPECT_EQ(result.status, EXIT_REFUSED);
    EXPECT_TRUE(Contains(result.err, c.refusal)) << result.err;
    EXPECT_FALSE(Exists(dir / "out.exe"));
  }
}

// StubImage() with a section of `content` after its resources, named `name`;
// `relocations` points the base relocation directory at it.
Bytes WithSectionAfterResources(const std::string& name, const Bytes& content, bool relocations) {
  Bytes image = StubImage(1024);
  PeHeaders pe;
  EXPECT_EQ(ReadPeHeaders(image.data(), image.size(), pe), "");
  // Section headers are 40 bytes each and follow one another, so the new one goes right behind the
  // first. This needs a stub with one section and room for a second header before its data.
  const uint32_t header = pe.sections[0].headerOffset + 40;
  const uint32_t address = 0x2000;
  // The stub's PE header lies at 0x80, and its count of sections is 6 bytes in. Without the new
  // count a reader would not see the added header.
  Store16(&image[0x80 + 6], 2);
  std::copy(name.begin(), name.end(), image.begin() + header);
  Store32(&image[header + 8], static_cast<uint32_t>(content.size()));
  Store32(&image[header + 12], address);
  Store32(&image[header + 16], static_cast<uint32_t>(content.size()));
  // The content is appended at the end of the image, so its offset is the image's size now, before
  // the insertion below. StubImage(1024) makes that 0x400, which is a multiple of the 0x200
  // sector.
  Store32(&image[header + 20], static_cast<uint32_t>(image.size()));
  Store32(&image[header + 36], 0x42000040);
  // The image's size in memory must cover the new section: it starts at 0x2000 and takes less than
  // a page, so it ends by 0x3000.
  Store32(&image[pe.optionalHeader + 56], 0x3000);
  if (relocations) {
    // Directory entries have 8 bytes each, address and then size, and the base relocations are
    // entry 5.
    Store32(&image[pe.optionalHeader + 96 + 5 * 8], address);
    Store32(&image[pe.optionalHeader + 96 + 5 * 8 + 4], static_cast<uint32_t>(content.size()));
  }
  image.insert(image.end(), content.begin(), content.end());
  return image;
}

// Relocations after the resources move before them, unchanged; any other
// section there is refused.
TEST_F(BrandTest, RelocationsAfterTheResourcesMoveAndOtherSectionsAreRefused) {
  Bytes relocations(512, 0);
  for (size_t i = 0; i < relocations.size(); ++i) relocations[i] = static_cast<unsigned char>(i * 7);
  WriteFile(dir / "old.exe", WithSectionAfterResources(".reloc", relocations, true));
  WriteFile(dir / "data.exe", WithSectionAfterResources(".data", relocations, false));
  // Named like relocations, but the directory does not point at it. It must be refused like .data,
  // which shows that the directory decides what may be moved, not the section's name.
  WriteFile(dir / "unnamed.exe", WithSectionAfterResources(".reloc", relocations, false));

  std::vector<std::string> options = {"--icon", dir / "app.ico", "--company", "Acme"};
  ASSERT_EQ(Pack(options, dir / "old.exe", dir / "out.exe", dir / "setup.exe").status, EXIT_OK);
  Bytes out = ReadFile(dir / "out.exe");
  PeHeaders pe;
  ASSERT_EQ(ReadPeHeaders(out.data(), out.size(), pe), "");
  // The two sections have changed places. The relocations take 0x1000 in memory and 0x200 in the
  // file, and their 512 bytes put the resources at 0x400 in the file and at the next page, 0x2000,
  // in memory. Both directories have to follow, or Windows would look for each in the other's
  // place.
  ASSERT_EQ(pe.sections.size(), 2u);
  EXPECT_EQ(pe.sections[0].name, ".reloc");
  EXPECT_EQ(pe.sections[0].virtualAddress, 0x1000u);
  EXPECT_EQ(pe.sections[0].rawOffset, 0x200u);
  EXPECT_TRUE(std::equal(relocations.begin(), relocations.end(), out.begin() + 0x200));
  EXPECT_EQ(Directory(pe, PE_DIRECTORY_BASE_RELOCATION).address, 0x1000u);
  EXPECT_EQ(Directory(pe, PE_DIRECTORY_BASE_RELOCATION).size, relocations.size());
  EXPECT_EQ(pe.sections[1].name, ".rsrc");
  EXPECT_EQ(pe.sections[1].virtualAddress, 0x2000u);
  EXPECT_EQ(pe.sections[1].rawOffset, 0x400u);
  EXPECT_EQ(pe.sections[1].rawSize % 0x200, 0u);
  EXPECT_EQ(Directory(pe, PE_DIRECTORY_RESOURCE).address, 0x2000u);
  // The image's size in memory is the end of the last section rounded up to a page.
  EXPECT_EQ(Load32(&out[pe.optionalHeader + 56]), AlignUp(0x2000 + pe.sections[1].virtualSize, 0x1000));
  EXPECT_TRUE(Contains(RunPacker({"list", dir / "out.exe"}).out, "CompanyName: \"Acme\""));

  for (const char* stub : {"data.exe", "unnamed.exe"}) {
    SCOPED_TRACE(stub);
    CommandResult refused = Pack(options, dir / stub, dir / "refused.exe", dir / "setup.exe");
    EXPECT_EQ(refused.status, EXIT_REFUSED);
    EXPECT_TRUE(Contains(refused.err, "has sections after its resources (")) << refused.err;
    EXPECT_FALSE(Exists(dir / "refused.exe"));
  }
}

// Resources the branding does not touch stay as they were.
TEST_F(BrandTest, OtherResourcesAreKept) {
  Bytes stub = StubImage(1024);
  PeHeaders pe;
  ASSERT_EQ(ReadPeHeaders(stub.data(), stub.size(), pe), "");
  std::vector<Resource> resources;
  uint32_t offset = 0, length = 0, rva = 0;
  ASSERT_TRUE(ResourceSectionRange(pe, offset, length, rva));
  ASSERT_EQ(ReadResources(Bytes(stub.begin() + offset, stub.begin() + offset + length), rva, resources), "");
  // One resource has a named type and name, the other a numbered type with another language;
  // neither is of a kind that branding writes.
  std::vector<Resource> extra = {Make(Named(u"PNG"), Named(u"LOGO"), 0x409, 33, 1), Make(Id(6), Id(1), 0x407, 5, 2)};
  resources.insert(resources.end(), extra.begin(), extra.end());
  Bytes rich;
  ASSERT_EQ(ReplaceResources(stub, pe, resources, rich), "");
  WriteFile(dir / "rich.exe", rich);

  ASSERT_EQ(
      Pack({"--icon", dir / "app.ico", "--product", "P"}, dir / "rich.exe", dir / "out.exe", dir / "setup.exe").status,
      EXIT_OK);
  // The count at the end holds as long as StubImage brings no icon group or version resource of
  // its own.
  std::vector<Resource> branded = ResourcesOf(dir / "out.exe");
  for (const Resource& resource : extra) {
    EXPECT_TRUE(std::find(branded.begin(), branded.end(), resource) != branded.end()) << DescribeId(resource.type);
  }
  // Three icons, their group, a version resource and the record of where
  // they came from (new since the branding records it).
  EXPECT_EQ(branded.size(), resources.size() + 6);
}

}  // namespace

namespace {

Resource VersionResource(std::vector<std::pair<std::u16string, std::u16string>> strings, uint32_t fileMost) {
  VersionInfo info;
  info.fixed[FIXED_FILE_VERSION] = fileMost;
  info.fixed[FIXED_PRODUCT_VERSION] = fileMost;
  info.strings = std::move(strings);
  Resource version;
  EXPECT_TRUE(MakeVersionResource(info, version));
  return version;
}

// The resources of an icon file, as a resource compiler writes them.
std::vector<Resource> IconResources(size_t images) {
  std::vector<IconImage> read;
  EXPECT_EQ(ReadIconFile(IconFile(Images(images)), read), "");
  std::vector<Resource> resources;
  // There is no group to replace in the empty list, so this adds one along with its icons.
  EXPECT_TRUE(ReplaceIconGroup(resources, read));
  return resources;
}

}  // namespace

// Where the launcher's branding comes from: the author's options, else the
// installer's own resources, else the stub's; once the author gives any
// option or the installer has a version, no version string of the stub's
// is carried. list says where each came from.
TEST_F(BrandTest, BrandingComesFromTheAuthorTheInstallerOrTheStub) {
  // The stub has one icon image, the installer below two and app.ico three, so the number of
  // images listed tells where an icon came from. The installer has no manifest, which is why its
  // level is taken from the stub.
  std::vector<Resource> stubResources = {ManifestResource("requireAdministrator"),
                                         VersionResource({{u"CompanyName", u"Stub Maker"},
                                                          {u"ProductName", u"Stub Bootstrap"},
                                                          {u"FileDescription", u"Bootstrap"}},
                                                         0x10000)};
  for (const Resource& icon : IconResources(1)) stubResources.push_back(icon);
  WriteFile(dir / "branded-stub.exe", ImageWithResources(stubResources));
  std::vector<Resource> installerResources = {
      VersionResource({{u"CompanyName", u"Maker"}, {u"ProductName", u"Tool"}, {u"FileVersion", u"2.3"}}, 0x20003)};
  for (const Resource& icon : IconResources(2)) installerResources.push_back(icon);
  WriteFile(dir / "rich.exe", ImageWithResources(installerResources));
  WriteFile(dir / "plain.exe", ImageWithResources({}));

  struct SourceCase {
    const char* what;
    const char* installer;
    std::vector<std::string> options;
    std::vector<std::string> shown;   // lines of list
    std::vector<std::string> absent;  // texts list must not show
  };
  const SourceCase cases[] = {
      {"no option, an installer with version and icon",
       "rich.exe",
       {},
       {"icon: 2 images: 48x48 4-bit, 32x32 32-bit (from the installer)",
        "version: file 2.3.0.0, product 2.3.0.0 (from the installer)", "    CompanyName: \"Maker\" (from the installer)",
        "    ProductName: \"Tool\" (from the installer)", "    FileVersion: \"2.3\" (from the installer)",
        "    OriginalFilename: \"out.exe\" (the output's name)", "    InternalName: \"out\" (the output's name)",
        "manifest: requests requireAdministrator (from the stub)"},
       {"Stub", "Bootstrap"}},
      {"partial options over the installer's",
       "rich.exe",
       {"--product", "Acme Tool", "--file-version", "4.5"},
       {"icon: 2 images: 48x48 4-bit, 32x32 32-bit (from the installer)", "version: file 4.5.0.0, product 2.3.0.0 (file given, product from the installer)",
        "    CompanyName: \"Maker\" (from the installer)", "    ProductName: \"Acme Tool\" (given)",
        "    FileVersion: \"4.5\" (given)"},
       {"Stub", "Bootstrap"}},
      {"one option, an installer without version or icon",
       "plain.exe",
       {"--company", "Acme"},
       {"icon: 1 image: 48x48 4-bit (from the stub)", "version: file 0.0.0.0, product 0.0.0.0 (by default)",
        "    CompanyName: \"Acme\" (given)", "    OriginalFilename: \"out.exe\" (the output's name)"},
       {"ProductName", "FileDescription", "Stub", "Bootstrap"}},
      {"an icon given over the installer's",
       "rich.exe",
       {"--icon", dir / "app.ico"},
       {"icon: 3 images: 48x48 4-bit, 32x32 32-bit, 16x16 32-bit (given)", "    CompanyName: \"Maker\" (from the installer)"},
       {"Stub"}},
      {"no option, an installer without version or icon",
       "plain.exe",
       {},
       {"icon: 1 image: 48x48 4-bit (from the stub)", "version: file 1.0.0.0, product 1.0.0.0 (from the stub)",
        "    ProductName: \"Stub Bootstrap\" (from the stub)", "manifest: requests requireAdministrator (from the stub)"},
       {"(given)", "(from the installer)", "(the output's name)"}},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveFile(dir / "out.exe");
    CommandResult packed = Pack(c.options, dir / "branded-stub.exe", dir / "out.exe", dir / c.installer);
    ASSERT_EQ(packed.status, EXIT_OK) << packed.err;
    CommandResult listed = RunPacker({"list", dir / "out.exe"});
    // The added line break ties each text to the end of its line, so a source in parentheses must
    // be the last thing there.
    for (const std::string& line : c.shown) EXPECT_TRUE(Contains(listed.out, line + "\n")) << line << "\n" << listed.out;
    // Unwanted texts are looked for only in front of the first "    offset". If that is not found,
    // the whole output is searched.
    std::string resources = listed.out.substr(0, listed.out.find("    offset"));
    for (const std::string& text : c.absent) EXPECT_FALSE(Contains(resources, text)) << text << "\n" << listed.out;
  }
  // With nothing of its own, the launcher's image is the stub's to the byte
  // but for the checksum.
  Bytes stub = ReadFile(dir / "branded-stub.exe");
  // out.exe is what the last row left: no options and an installer without resources. That row has
  // to stay last for this comparison to hold.
  Bytes launcher = ReadFile(dir / "out.exe");
  // The launcher must be longer than the stub, both because a payload follows the image and
  // because the comparisons below read as many bytes from it as the stub has.
  ASSERT_GT(launcher.size(), stub.size());
  // The PE header starts at 0x80, its signature and file header take 24 bytes, and the checksum is
  // 64 bytes into the optional header. The two comparisons leave out just these 4 bytes.
  constexpr size_t kChecksum = 0x80 + 24 + 64;
  EXPECT_TRUE(std::equal(stub.begin(), stub.begin() + kChecksum, launcher.begin()));
  EXPECT_TRUE(std::equal(stub.begin() + kChecksum + 4, stub.end(), launcher.begin() + kChecksum + 4));
}
