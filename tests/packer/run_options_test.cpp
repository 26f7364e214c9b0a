// How the launcher runs its installer, chosen at pack time: the options,
// the resource they leave in the launcher, its listing, and the templates
// refused before anything is written.
#include "packer/commands/run_options.h"

#include <gtest/gtest.h>

#include "packer/host/host_files.h"
#include "packer/pe/branding.h"
#include "packer/pe/pe_image.h"
#include "payload/run_settings.h"
#include "tests/packer/packer_test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Packs a small stub and installer in a scratch directory, then reads the run settings back out of
// the resulting launcher. GoogleTest builds a new fixture for each test, so no test sees another's
// out.exe.
class RunOptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    // An odd length, so the stub's section ends off the 0x200 file alignment.
    WriteFile(dir / "stub.exe", StubImage(1001));
    WriteFile(dir / "setup.exe", ImageWithResources({}));  // a program, which the packer requires
  }

  // Packs setup.exe with the options placed ahead of the paths; an empty `stub` selects the
  // fixture's own. The output is out.exe every time, so a test that packs a launcher again first
  // copies it to another name.
  CommandResult Pack(const std::vector<std::string>& options, const std::string& stub = "") {
    std::vector<std::string> arguments = {"pack"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"--stub", stub.empty() ? dir / "stub.exe" : stub, "-o", dir / "out.exe",
                                       dir / "setup.exe"});
    return RunPacker(arguments);
  }

  // The run settings the launcher at `path` reads; false when it has none.
  bool SettingsOf(const std::string& path, RunSettings& settings) {
    InputFile file;
    std::string error = file.Open(path);
    // EXPECT rather than ASSERT, here and below: ASSERT returns without a value and so needs a
    // void function.
    EXPECT_TRUE(error.empty()) << error;
    Bytes head = ReadFile(path);
    PeHeaders pe;
    EXPECT_EQ("", ReadPeHeaders(head.data(), head.size(), pe));
    std::vector<Resource> resources;
    EXPECT_EQ("", ReadFileResources(file, pe, resources));
    for (const Resource& resource : resources) {
      // Both type and name have to match, and the name must be a string rather than a number;
      // other resources, such as the stub's manifest, are passed over.
      if (resource.type == ResourceId::Number(RUN_SETTINGS_RESOURCE_TYPE) && resource.name.named &&
          resource.name.name == u"RUNSETTINGS") {
        EXPECT_EQ(0, resource.language);
        // A resource that fails to decode marks the test failed but still returns true, since the
        // launcher does carry one.
        EXPECT_TRUE(DecodeRunSettings(resource.data.data(), resource.data.size(), settings));
        return true;
      }
    }
    return false;
  }

  static std::u16string TemplateOf(const RunSettings& settings) {
    // The stored length bounds the copy, so no terminator is relied on.
    return std::u16string(settings.commandTemplate, settings.commandTemplate + settings.templateLength);
  }

  ScratchDir dir;
};

TEST_F(RunOptionsTest, StoresTheModeAndTheTemplateAndListsThem) {
  // The last two bytes are the UTF-8 form of U+00E9. The settings hold it as a single UTF-16 unit,
  // and the listing turns it back into the same two bytes.
  CommandResult packed = Pack({"--run", "wait", "--installer-arguments=/S --path=\"{launcher}\" {arguments} \xC3\xA9"});
  ASSERT_EQ(EXIT_OK, packed.status) << packed.err;
  RunSettings settings;
  ASSERT_TRUE(SettingsOf(dir / "out.exe", settings));
  EXPECT_EQ(RUN_WAIT, settings.mode);
  EXPECT_EQ(u"/S --path=\"{launcher}\" {arguments} \u00e9", TemplateOf(settings));

  CommandResult listed = RunPacker({"list", dir / "out.exe"});
  ASSERT_EQ(EXIT_OK, listed.status) << listed.err;
  EXPECT_TRUE(Contains(listed.out, "run: wait for the installer, exit with its exit code, then remove the unpacked "
                                   "files\n"))
      << listed.out;
  // The listing puts the template in double quotes and a backslash before each quote inside it.
  EXPECT_TRUE(Contains(listed.out, "installer arguments: \"/S --path=\\\"{launcher}\\\" {arguments} \xC3\xA9\"\n"))
      << listed.out;
}

// A launcher packed without them keeps the stub's resources as they were,
// and runs as it always did.
TEST_F(RunOptionsTest, WithoutOptionsAddsNothing) {
  ASSERT_EQ(EXIT_OK, Pack({}).status);
  RunSettings settings;
  EXPECT_FALSE(SettingsOf(dir / "out.exe", settings));
  Bytes stub = ReadFile(dir / "stub.exe");
  Bytes out = ReadFile(dir / "out.exe");
  // Has to hold before the comparison below, because std::equal reads as many bytes from `out` as
  // it takes from `stub`.
  ASSERT_GT(out.size(), stub.size());
  // Compares the stub's bytes from 0x100 to 1001, 745 in all; a change to the headers before that
  // point goes unnoticed here.
  EXPECT_TRUE(std::equal(stub.begin() + 0x100, stub.end(), out.begin() + 0x100)) << "the image past its headers";
  CommandResult listed = RunPacker({"list", dir / "out.exe"});
  EXPECT_TRUE(Contains(listed.out, "run: start the installer and exit at once with exit code 0 (no settings: the "
                                   "defaults)\n"))
      << listed.out;
  // With no settings stored, the listing still shows a template: the default one, not an empty
  // line.
  EXPECT_TRUE(Contains(listed.out, "installer arguments: \"{arguments} --path=\\\"{launcher}\\\"\"\n")) << listed.out;
}

// Packed again, a launcher keeps what no option changes.
TEST_F(RunOptionsTest, PackingAgainChangesOnlyWhatIsGiven) {
  ASSERT_EQ(EXIT_OK, Pack({"--run", "wait"}).status);
  WriteFile(dir / "first.exe", ReadFile(dir / "out.exe"));
  // The empty value is an option that was given, so it replaces the template, while the mode, not
  // given, stays at wait.
  ASSERT_EQ(EXIT_OK, Pack({"--replace-payload", "--installer-arguments", ""}, dir / "first.exe").status);
  RunSettings settings;
  ASSERT_TRUE(SettingsOf(dir / "out.exe", settings));
  EXPECT_EQ(RUN_WAIT, settings.mode);
  EXPECT_EQ(u"", TemplateOf(settings));

  WriteFile(dir / "second.exe", ReadFile(dir / "out.exe"));
  ASSERT_EQ(EXIT_OK, Pack({"--replace-payload", "--run=start"}, dir / "second.exe").status);
  ASSERT_TRUE(SettingsOf(dir / "out.exe", settings));
  EXPECT_EQ(RUN_START, settings.mode);
  // Still empty after a second round, so a stored empty template is kept apart from a missing one
  // and does not fall back to the default.
  EXPECT_EQ(u"", TemplateOf(settings));
}

// Refused on the command line, naming the value, before anything is written.
TEST_F(RunOptionsTest, RefusesWhatTheLauncherCouldNotBuild) {
  // Each message is only a fragment looked for in the error output, so the wording around it may
  // change.
  const struct {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"--run", "later"}, "--run takes start or wait, not \"later\""},
      {{"--installer-arguments", "/S {args}"},
       "the installer arguments \"/S {args}\" cannot be built: it names a field other than {arguments} and "
       "{launcher}"},
      {{"--installer-arguments", "--path={launcher}"}, "{launcher} stands outside double quotes"},
      {{"--installer-arguments", "\"{arguments}\""}, "{arguments} stands inside double quotes"},
      {{"--installer-arguments", "/S {"}, "a { is not closed by its }"},
      {{"--installer-arguments", "/S }"}, "a } closes no field"},
      {{"--installer-arguments", "/S \"x"}, "a double quote is left open at its end"},
      {{"--installer-arguments", "/S\n{arguments}"}, "it holds a control character"},
      {{"--installer-arguments", std::string(1025, 'a')}, "it is longer than 1024 UTF-16 units"},
      {{"--installer-arguments", "\xFF"}, "are not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    CommandResult packed = Pack(c.options);
    EXPECT_EQ(EXIT_USAGE, packed.status);
    EXPECT_TRUE(Contains(packed.err, c.message)) << packed.err;
    // No case here may succeed, so out.exe never appears; if one case did write it, the cases
    // after it would fail here as well.
    EXPECT_FALSE(Exists(dir / "out.exe"));
  }
}

TEST_F(RunOptionsTest, ReadersTakeNoRunOption) {
  // A good launcher has to exist first, so that the option is the only thing left for `list` to
  // refuse.
  ASSERT_EQ(EXIT_OK, Pack({}).status);
  // The values are joined with '=', so the path that follows cannot be taken for an option's
  // value.
  for (const char* option : {"--run=wait", "--installer-arguments={arguments}"}) {
    SCOPED_TRACE(option);
    CommandResult listed = RunPacker({"list", option, dir / "out.exe"});
    EXPECT_EQ(EXIT_USAGE, listed.status);
    EXPECT_TRUE(Contains(listed.err, "list takes no option but --code-page")) << listed.err;
  }
}

// Needs no files, hence no fixture. It looks for the start of each entry in standard output, in
// any order, so the help text can be reworded after those fragments.
TEST(PackerHelp, ListsTheRunOptionsAndTheLauncherExitCodes) {
  CommandResult help = RunPacker({"--help"});
  ASSERT_EQ(EXIT_OK, help.status);
  for (const char* part : {"--run start|wait", "--installer-arguments TEMPLATE", "1632 the files could not be",
                           "1619 the", "1639 its command line", "1223 the user declined", "1618 another copy"}) {
    EXPECT_TRUE(Contains(help.out, part)) << part;
  }
}

}  // namespace
