// The installer's command line built from the author's template: where the
// launcher's arguments and path go, fixed arguments, none at all, and the
// limit that refuses rather than cuts.
#include "launcher/installer_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only the template differs from the defaults, so a case's result depends on its template alone.
// The units go in without a terminator, and templateLength alone marks where the template ends.
// Units beyond it keep what the defaults put there. The text has to fit commandTemplate.
RunSettings WithTemplate(const std::wstring& text) {
  RunSettings settings;
  DefaultRunSettings(settings);
  settings.templateLength = static_cast<uint32_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i) settings.commandTemplate[i] = static_cast<uint16_t>(text[i]);
  return settings;
}

// Both paths contain blanks, so an expected line is right only with each of them inside quotes.
const wchar_t kInstaller[] = L"C:\\Temp\\Zanthic Installer Bootstrap - 0000abcd\\Setup.exe";
const wchar_t kLauncher[] = L"C:\\Downloads\\My Setup.exe";

// Each case gives the whole expected line, so a blank too many or too few fails it. An empty
// template still yields the quoted installer, which leaves an empty `line` free to mean refusal.
TEST(InstallerCommandLine, PutsEachPartWhereTheTemplateSays) {
  const struct {
    const char* description;
    std::wstring commandTemplate;
    std::wstring arguments;
    std::wstring line;  // empty: refused
  } cases[] = {
      {"the default", L"{arguments} --path=\"{launcher}\"", L"/S /D=C:\\Target",
       L"\"" + std::wstring(kInstaller) + L"\" /S /D=C:\\Target --path=\"C:\\Downloads\\My Setup.exe\""},
      {"the default without arguments leaves two blanks", L"{arguments} --path=\"{launcher}\"", L"",
       L"\"" + std::wstring(kInstaller) + L"\"  --path=\"C:\\Downloads\\My Setup.exe\""},
      {"the path first, so /D= stays last", L"--path=\"{launcher}\" {arguments}", L"/S /D=C:\\Target",
       L"\"" + std::wstring(kInstaller) + L"\" --path=\"C:\\Downloads\\My Setup.exe\" /S /D=C:\\Target"},
      {"a fixed argument first", L"/S {arguments}", L"/D=C:\\Target",
       L"\"" + std::wstring(kInstaller) + L"\" /S /D=C:\\Target"},
      {"no path at all", L"{arguments}", L"a \"b c\"", L"\"" + std::wstring(kInstaller) + L"\" a \"b c\""},
      {"nothing but the installer", L"", L"ignored", L"\"" + std::wstring(kInstaller) + L"\""},
      {"fields twice, braces doubled", L"{arguments} {{x}} {arguments}", L"a", L"\"" + std::wstring(kInstaller) + L"\" a {x} a"},
      {"characters beyond the code page", L"/LANG=\u65e5\u672c {arguments}", L"\u00e9",
       L"\"" + std::wstring(kInstaller) + L"\" /LANG=\u65e5\u672c \u00e9"},
      {"a template that cannot be built", L"{args}", L"a", L""},
      {"the launcher outside quotes", L"--path={launcher}", L"a", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // The filler makes a refusal prove itself: unless the builder writes a terminator at the
    // start, the comparison with the empty line fails. The odd start value of `parameters`
    // likewise shows that a successful build sets it.
    std::vector<wchar_t> out(INSTALLER_COMMAND_LINE_LIMIT, L'#');
    size_t parameters = 12345;
    RunSettings settings = WithTemplate(c.commandTemplate);
    bool built = BuildInstallerCommandLine(settings, kInstaller, c.arguments.c_str(), kLauncher, out.data(),
                                           out.size(), parameters);
    EXPECT_EQ(!c.line.empty(), built);
    EXPECT_EQ(c.line, std::wstring(out.data()));
    if (!built) continue;
    // What the shell is given when the installer must run elevated.
    size_t prefix = wcslen(kInstaller) + 2 + (c.commandTemplate.empty() ? 0 : 1);
    // The offset skips the quoted installer and the blank after it. kInstaller has 56 units, so
    // the parameters start at 56 + 2 + 1 = 59. With an empty template there is no blank, and 58 is
    // the end of the line.
    EXPECT_EQ(prefix, parameters);
  }
}

// Whole or nothing: a line that fits its buffer with its terminator is
// built; one unit more is refused and leaves the buffer empty.
TEST(InstallerCommandLine, RefusesALineThatWouldNotFitWhole) {
  RunSettings settings;
  DefaultRunSettings(settings);
  // This is the default template's line with empty arguments, 94 units long, so each unit of
  // arguments adds exactly one to it.
  const std::wstring fixed = L"\"" + std::wstring(kInstaller) + L"\"  --path=\"" + kLauncher + L"\"";
  // The small buffer shows that the size passed in decides, the large one tests the limit itself.
  // For the small one, 94 + 40 = 134 units hold 39 of arguments, a line of 133 and its terminator.
  // With 40 the line alone fills the buffer and must be refused.
  for (size_t capacity : {fixed.size() + 40, static_cast<size_t>(INSTALLER_COMMAND_LINE_LIMIT)}) {
    for (size_t extra : {0u, 1u}) {
      std::wstring arguments(capacity - 1 - fixed.size() + extra, L'a');
      SCOPED_TRACE(std::to_string(capacity) + " units, " + std::to_string(arguments.size()) + " of arguments");
      std::vector<wchar_t> out(capacity, L'#');
      size_t parameters = 0;
      bool built = BuildInstallerCommandLine(settings, kInstaller, arguments.c_str(), kLauncher, out.data(),
                                             out.size(), parameters);
      EXPECT_EQ(extra == 0, built);
      // The length tells a whole line from a cut one, which the returned flag alone would not.
      EXPECT_EQ(extra == 0 ? capacity - 1 : 0u, wcslen(out.data()));
    }
  }
}

}  // namespace
