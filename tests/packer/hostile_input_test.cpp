// Crafted stubs, installers, icons and resources: each refused in bounded
// time, with no output left behind and the fault named; and what list prints
// from such files reaches the terminal escaped.
#include <gtest/gtest.h>

#include <chrono>

#include "packer/host/host_files.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/resources.h"
#include "packer/pe/version_info.h"
#include "tests/packer/packer_test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr size_t kOptionalHeader = TestPeHeaders().OptionalHeaderAt();
constexpr size_t kSectionHeader = kOptionalHeader + 224;
constexpr double kBoundSeconds = 5;  // each case takes milliseconds; a missing bound takes hours

Bytes With32(Bytes image, size_t offset, uint32_t value) {
  Store32(&image[offset], value);
  return image;
}

Bytes With16(Bytes image, size_t offset, uint32_t value) {
  Store16(&image[offset], value);
  return image;
}

// A resource section of shared subtables: every one of 65,535 named types
// leads to one table of 65,535 named entries, all leading to one empty
// language table and all named by one string. Some 1 MB standing for 4
// billion entries.
Bytes SharedSubtables() {
  constexpr uint32_t kCount = 0xFFFF;
  const uint32_t names = 16 + kCount * 8;
  const uint32_t languages = names + 16 + kCount * 8;
  const uint32_t string = languages + 16;
  Bytes section;
  for (uint32_t table : {0u, names}) {
    section.resize(table + 16, 0);
    Store16(&section[table + 12], kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
      Append32(section, 0x80000000u | string);
      Append32(section, 0x80000000u | (table == 0 ? names : languages));
    }
  }
  section.resize(string, 0);
  Append16(section, 1);
  Append16(section, 'A');
  return section;
}

// An icon file of 65,535 entries, every one pointing at the same 1 MiB image.
Bytes SharedIconImages() {
  constexpr uint32_t kCount = 0xFFFF;
  constexpr uint32_t kImage = 1u << 20;
  Bytes file;
  Append16(file, 0);
  Append16(file, 1);
  Append16(file, kCount);
  const uint32_t offset = 6 + kCount * 16;
  for (uint32_t i = 0; i < kCount; ++i) {
    Append32(file, 0x00010101);  // 1x1, one colour
    Append16(file, 1);
    Append16(file, 32);
    Append32(file, kImage);
    Append32(file, offset);
  }
  file.resize(offset + kImage, 0);
  Store32(&file[offset], 40);  // a bitmap header
  return file;
}

// The entry a launcher starts, for archives built here.
TestEntry Installer() {
  TestEntry entry;
  entry.name = "setup.exe";
  entry.content = ToBytes("x");
  return entry;
}

class HostileInputTest : public testing::Test {
 protected:
  void SetUp() override { WriteFile(dir / "setup.exe", ImageWithResources({})); }

  CommandResult Pack(const std::string& stub, const std::vector<std::string>& options,
                     const std::string& installer = "setup.exe") {
    std::vector<std::string> arguments = {"pack", "--stub", stub, "-o", dir / "out.exe"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(dir / installer);
    return RunPacker(arguments);
  }

  ScratchDir dir;
};

TEST_F(HostileInputTest, HostileStubsAndIconsAreRefusedInBoundedTime) {
  WriteFile(dir / "shared.ico", SharedIconImages());
  const Bytes stub = StubImage(1024);
  struct HostileCase {
    const char* what;
    Bytes stub;
    std::vector<std::string> options;
    std::string fault;
  };
  const HostileCase cases[] = {
      {"resources' data inside the headers", With32(With32(stub, kSectionHeader + 20, 0x100), kSectionHeader + 16, 0x300),
       {"--execution-level", "asInvoker"},
       "has section data inside its headers (.rsrc at 256, the headers end at 512)"},
      {"resources' data at offset 0", With32(With32(stub, kSectionHeader + 20, 0), kSectionHeader + 16, 0x400),
       {"--execution-level", "asInvoker"},
       "has section data inside its headers (.rsrc at 0"},
      {"shared subtables", ImageWithSection(SharedSubtables()), {},
       "resource directories are shared or loop"},
      {"file alignment 0xFFFF0000", With32(stub, kOptionalHeader + 36, 0xFFFF0000u), {"--company", "Acme"},
       "has alignments the PE format does not allow (file 0xFFFF0000, section 0x1000)"},
      {"section alignment 3", With32(stub, kOptionalHeader + 32, 3), {},
       "has alignments the PE format does not allow"},
      {"file alignment 256 with pages", With32(stub, kOptionalHeader + 36, 0x100), {},
       "has alignments the PE format does not allow"},
      {"a section beyond 4 GiB in memory", With32(stub, kSectionHeader + 12, 0xFFFFFF00u), {},
       "has a section beyond 4 GiB in memory"},
      {"an icon of one image 65,535 times", stub, {"--icon", dir / "shared.ico"},
       "cannot use the icon " + (dir / "shared.ico") + ": it has images that share their bytes"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "stub.exe", c.stub);
    auto start = std::chrono::steady_clock::now();
    CommandResult packed = Pack(dir / "stub.exe", c.options);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), kBoundSeconds);
    EXPECT_EQ(packed.status, EXIT_REFUSED);
    EXPECT_TRUE(Contains(packed.err, c.fault)) << packed.err;
    EXPECT_EQ(Names(dir.Root().u8string()), (std::vector<std::string>{"setup.exe", "shared.ico", "stub.exe"}));
  }
}

// A launcher whose image carries the hostile tree is listed in bounded
// time, its resources reported as unreadable, its entries as they are.
TEST_F(HostileInputTest, ListingALauncherWithAHostileTreeIsBounded) {
  TestArchive archive;
  archive.image = ImageWithSection(SharedSubtables());
  archive.entries.push_back(Installer());
  WriteFile(dir / "hostile.exe", BuildArchive(archive));
  auto start = std::chrono::steady_clock::now();
  CommandResult listed = RunPacker({"list", dir / "hostile.exe"});
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took.count(), kBoundSeconds);
  EXPECT_EQ(listed.status, EXIT_OK) << listed.err;
  EXPECT_TRUE(Contains(listed.out, "resources: none readable (the image has a resource section that cannot be read: "
                                   "resource directories are shared or loop)"))
      << listed.out;
  EXPECT_TRUE(Contains(listed.out, "the launcher will start \"setup.exe\"")) << listed.out;
}

// The launcher starts its installer as a program; anything else is refused
// by name unless the author insists.
TEST_F(HostileInputTest, AnInstallerThatIsNoProgramIsRefusedUnlessAllowed) {
  WriteFile(dir / "stub.exe", StubImage());
  const Bytes program = ImageWithResources({});
  const size_t machine = 0x80 + 4;
  const size_t characteristics = 0x80 + 22;
  Bytes x64 = With16(With16(program, machine, 0x8664), kOptionalHeader, 0x20B);
  Store32(&x64[kOptionalHeader + 108], 0);  // no data directories in this shape
  struct InstallerCase {
    const char* what;
    Bytes file;
    const char* fault;  // null: packed
  };
  const InstallerCase cases[] = {
      {"an x86 program", program, nullptr},
      {"an x64 program", x64, nullptr},
      {"an empty file", {}, "it is empty"},
      {"a text file", ToBytes("echo this is no program\r\n"), "it is no Windows executable (no MZ header)"},
      {"a DLL", With16(program, characteristics, 0x2102), "it is a DLL, not a program"},
      {"an object file", With16(program, characteristics, 0x0100), "it is no executable image (an object file)"},
      {"an ARM64 program", With16(program, machine, 0xAA64), "it is no program for x86 or x64 (machine 0xAA64)"},
      {"x86 with a 64-bit header", With16(program, kOptionalHeader, 0x20B), "it is no program for x86 or x64 (machine 0x14C)"},
  };
  for (const InstallerCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "Setup.exe", c.file);
    RemoveFile(dir / "out.exe");
    CommandResult packed = Pack(dir / "stub.exe", {}, "Setup.exe");
    if (c.fault == nullptr) {
      EXPECT_EQ(packed.status, EXIT_OK) << packed.err;
      continue;
    }
    EXPECT_EQ(packed.status, EXIT_REFUSED);
    EXPECT_TRUE(Contains(packed.err, "cannot pack " + (dir / "Setup.exe") + " as the installer the launcher starts: " +
                                         c.fault + "; give --allow-non-executable to pack it anyway"))
        << packed.err;
    EXPECT_FALSE(Exists(dir / "out.exe"));
    CommandResult allowed = Pack(dir / "stub.exe", {"--allow-non-executable"}, "Setup.exe");
    EXPECT_EQ(allowed.status, EXIT_OK) << allowed.err;
    EXPECT_TRUE(Contains(allowed.out, "the launcher will start \"Setup.exe\"")) << allowed.out;
  }
}

// Version strings, their keys and resource names reach the terminal through
// the one escaping function, as entry names do.
TEST_F(HostileInputTest, ListEscapesEverythingItPrintsFromTheFile) {
  VersionInfo info;
  info.strings = {{u"CompanyName", u"Evil\x1B[2J\a Corp \"quoted\" \\ \x202E" u"gnp.exe"},
                  {u"Key\x1B]0;title\a", u"value"}};
  Resource version;
  ASSERT_TRUE(MakeVersionResource(info, version));
  TestArchive archive;
  archive.image = ImageWithResources({ManifestResource("requireAdministrator"), version});
  archive.entries.push_back(Installer());
  WriteFile(dir / "launcher.exe", BuildArchive(archive));
  CommandResult listed = RunPacker({"list", dir / "launcher.exe"});
  ASSERT_EQ(listed.status, EXIT_OK) << listed.err;
  EXPECT_TRUE(Contains(listed.out,
                       "    CompanyName: \"Evil\\x1B[2J\\x07 Corp \\\"quoted\\\" \\\\ \\u{202E}gnp.exe\" (from the stub)"))
      << listed.out;
  EXPECT_TRUE(Contains(listed.out, "    Key\\x1B]0;title\\x07: \"value\"")) << listed.out;
  for (char c : listed.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
}

}  // namespace

namespace {

// An installer is outside input too: its hostile resources brand nothing,
// in bounded time, and the pack says so.
TEST_F(HostileInputTest, AnInstallersUnreadableResourcesBrandNothing) {
  WriteFile(dir / "stub.exe", StubImage());
  Resource version;
  version.type = ResourceId::Number(RT_VERSION_TYPE);
  version.name = ResourceId::Number(1);
  version.data = ToBytes("no version block");
  struct InstallerCase {
    const char* what;
    Bytes file;
    const char* note;
  };
  const InstallerCase cases[] = {
      {"shared subtables", ImageWithSection(SharedSubtables()),
       "it has a resource section that cannot be read: resource directories are shared or loop"},
      {"a broken version resource", ImageWithResources({version}),
       "its version resource cannot be read: a block's length runs past its parent"},
  };
  for (const InstallerCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "Setup.exe", c.file);
    RemoveFile(dir / "out.exe");
    auto start = std::chrono::steady_clock::now();
    CommandResult packed = Pack(dir / "stub.exe", {}, "Setup.exe");
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), kBoundSeconds);
    EXPECT_EQ(packed.status, EXIT_OK) << packed.err;
    EXPECT_TRUE(Contains(packed.err, "note: " + (dir / "Setup.exe") + ": " + c.note + "; the launcher does not take it"))
        << packed.err;
    CommandResult listed = RunPacker({"list", dir / "out.exe"});
    EXPECT_TRUE(Contains(listed.out, "version: none")) << listed.out;
  }
}

}  // namespace
