// Names from outside run for real under Wine, in code page 1252 and, with the
// Japanese locale, in 932: the launcher's own folder and the temporary
// directory named with characters outside the code page, arguments holding
// characters that a best fit turns into quotes or blanks, and entry names,
// judged alike by the launcher and by the packer's list. Every case is
// checked through the stand-in installer's UTF-16 record of its command line.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/launcher/launcher_case.h"
#include "tests/launcher/run_expectations.h"
#include "tests/support/pending_renames.h"
#include "tests/support/process_runner.h"
#include "tests/support/wide_text.h"

namespace {

bool IsJapanese() { return GetACP() == 932; }

// A folder name and whether the running code page holds it exactly.
struct FolderName {
  const wchar_t* name;
  bool in1252;
  bool in932;
  bool InThisCodePage() const { return IsJapanese() ? in932 : in1252; }
};

const FolderName kFolderNames[] = {
    {L"\u0141ukasz", false, false},                                   // Polish
    {L"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03B1", false, true},  // Greek, no tonos
    {L"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC", false, false},  // with one
    {L"\u65E5\u672C\u8A9E", false, true},                             // CJK
    {L"\xD83D\xDE00 smile", false, false},                            // an emoji
    {L"plain", true, true},
};

// A launcher file beneath a fresh directory, started by its exact UTF-16
// command line with TMP and TEMP given in UTF-16.
class WideLauncher {
 public:
  // The launcher lies in `folder` and the temporary directory is `tempLeaf`
  // inside `tempFolder`, each beneath the fresh directory.
  WideLauncher(const std::wstring& folder, const std::wstring& tempFolder)
      : base(Widen(dir.Path())),
        launcherFolder(base + folder + L"\\"),
        temp(base + tempFolder + L"\\temp\\") {
    CreateDirectoryW(launcherFolder.c_str(), nullptr);
    CreateDirectoryW((base + tempFolder).c_str(), nullptr);
    CreateDirectoryW(temp.c_str(), nullptr);
  }

  std::wstring LauncherPath() const { return launcherFolder + L"Setup.exe"; }
  const std::wstring& Temp() const { return temp; }

  bool Write(const std::vector<TestEntry>& entries) {
    return WriteBytes(LauncherPath(), FinishedLauncher(entries));
  }

  bool Run(const std::wstring& arguments) {
    ProcessTree tree;
    std::wstring commandLine = L"\"" + LauncherPath() + L"\" " + arguments;
    if (!tree.Start(commandLine, launcherFolder,
                    {{L"TMP", temp}, {L"TEMP", temp}, {L"PROBE_RECORD", Widen(RecordPath())}})) {
      return false;
    }
    return EndedCleanly(tree.Wait());
  }

  std::vector<StandInRecord> Records() const { return ReadStandInRecords(RecordPath()); }

  // Names in the temporary directory, in UTF-16.
  std::vector<std::wstring> ItemsInTemp() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((temp + L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
  }

 private:
  std::string RecordPath() const { return dir / "record.txt"; }

  ScopedTempDir dir{"on"};
  std::wstring base;
  std::wstring launcherFolder;
  std::wstring temp;
};

std::wstring ExpectedCommandLine(const std::string& installer, const std::wstring& arguments,
                                 const std::wstring& launcher) {
  return L"\"" + Widen(installer) + L"\" " + arguments + L" --path=\"" + launcher + L"\"";
}

class OutsideNames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BuiltLauncherImage().empty()) << "LAUNCHER_IMAGE names no readable file";
    ASSERT_FALSE(ProbeInstallerImage().empty()) << "PROBE_INSTALLER names no readable file";
  }
};

// The launcher opens its own file by its exact name, wherever it lies, and
// hands that name on with --path=. (Through the ANSI form it opened a
// best-fitted name, such as Lukasz for Łukasz, and failed.)
TEST_F(OutsideNames, LauncherRunsFromAFolderNamedOutsideTheCodePage) {
  for (const FolderName& folder : kFolderNames) {
    SCOPED_TRACE(Printable(folder.name));
    WideLauncher launcher(folder.name, L"t");
    ASSERT_TRUE(launcher.Write({FileEntry("Installer.exe", ProbeInstallerImage())}));
    ASSERT_TRUE(launcher.Run(L"/S x"));
    std::vector<StandInRecord> records = launcher.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(Printable(ExpectedCommandLine(records[0].module, L"/S x", launcher.LauncherPath())),
              Printable(records[0].wideCommandLine));
    EXPECT_NE(std::string::npos, records[0].module.find("\\Zanthic Installer Bootstrap - "));
  }
}

// Arguments reach the installer unit for unit: a fullwidth quotation mark
// stays one (its best fit is '"', which split one argument into several and
// injected a --path=), and so do other look-alikes and lone surrogates.
TEST_F(OutsideNames, ArgumentsReachTheInstallerUnitForUnit) {
  const wchar_t* const cases[] = {
      L"/name=x\uFF02 --path=\uFF02C:\\evil.exe",
      L"\u201Dquoted\u201D \u201Cand\u201D",
      L"a\u00A0b\u00A0--path=c",
      L"lone \xD800 high",
      L"lone \xDC00 low, and \xDFFF\xD800 reversed",
      L"\xD83D\xDE00 \u0141\u03A9\u65E5",
      L"\u3000ideographic\u3000space \uFF3C\uFFE5",
  };
  for (const wchar_t* arguments : cases) {
    SCOPED_TRACE(Printable(arguments));
    WideLauncher launcher(L"plain", L"t");
    ASSERT_TRUE(launcher.Write({FileEntry("Installer.exe", ProbeInstallerImage())}));
    ASSERT_TRUE(launcher.Run(arguments));
    std::vector<StandInRecord> records = launcher.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(Printable(ExpectedCommandLine(records[0].module, arguments, launcher.LauncherPath())),
              Printable(records[0].wideCommandLine));
  }
}

// A temporary directory outside the code page is used in its short form,
// which names it exactly; one inside it as it is. The scratch directory is
// made in that very directory, never in a best-fitted namesake.
TEST_F(OutsideNames, TemporaryDirectoryOutsideTheCodePageIsUsedInItsShortForm) {
  for (const FolderName& folder : kFolderNames) {
    SCOPED_TRACE(Printable(folder.name));
    WideLauncher launcher(L"plain", folder.name);
    ASSERT_TRUE(launcher.Write({FileEntry("first.dll", PatternBytes(500, 1)),
                                FileEntry("Installer.exe", ProbeInstallerImage())}));
    ASSERT_TRUE(launcher.Run(L"x"));
    std::vector<std::wstring> items = launcher.ItemsInTemp();
    ASSERT_EQ(1u, items.size());
    EXPECT_TRUE(IsScratchDirectoryName(Narrow(items[0]))) << Printable(items[0]);

    std::wstring temp = folder.InThisCodePage() ? launcher.Temp() : ShortPath(launcher.Temp());
    ASSERT_FALSE(temp.empty()) << "no short form";
    std::string scratch = Narrow(temp) + Narrow(items[0]) + "\\";
    // The installer's own ANSI view of its module name is best-fitted; the
    // command line it was started with is not.
    std::vector<StandInRecord> records = launcher.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(Printable(ExpectedCommandLine(scratch + "Installer.exe", L"x", launcher.LauncherPath())),
              Printable(records[0].wideCommandLine));
    EXPECT_EQ(PatternBytes(500, 1), ReadBytes(scratch + "first.dll"));
    EXPECT_EQ(QueueOfRun(scratch, {"first.dll", "Installer.exe"}), PendingDeletionsBeneath(scratch));
  }
}

// What `command` (a console program and its arguments) writes to its
// standard output; its exit code in `exitCode`.
std::string OutputOf(const std::string& command, DWORD& exitCode) {
  ScopedTempDir dir("ol");
  const std::string outputPath = dir / "out.txt";
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return "";
  exitCode = STILL_ACTIVE;
  {
    ProcessTree tree;
    tree.SendOutputTo(output);
    if (tree.Start("", command, "", {})) {
      (void)tree.WaitForExit(kTreeWaitMilliseconds);
      exitCode = tree.ExitCode();
    }
  }
  CloseHandle(output);
  return ReadText(outputPath);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Entry names, in the bytes of the archive, and whether the launcher writes
// them in each code page. The launcher and the packer's list must agree on
// every one: a refused name fails the run before anything is written (a
// crafted NUL used to be written to the null device and the run went on),
// and list says the launcher fails on it.
TEST_F(OutsideNames, LauncherAndListAgreeOnEveryEntryName) {
  struct NameCase {
    std::string bytes;
    bool accepted1252;
    bool accepted932;
  };
  const NameCase cases[] = {
      {"readme.txt", true, true},
      {"a..b.dll", true, true},
      {".hidden", true, true},
      {" leading blank.txt", true, true},
      {"COM10.txt", true, true},
      {"CONSOLE.txt", true, true},
      {"NULL", true, true},
      {"\xC4rger.txt", true, true},   // 1252: Ä; 932: a half-width katakana
      {"\x95\x5C.dll", false, true},  // 1252: a bullet and a backslash; 932: one character
      {"COM\xB9.txt", false, true},   // 1252: superscript one; 932: a half-width katakana
      {"a\x81.txt", false, false},    // 1252: a C1 control; 932: a lead byte without its trail
      {"NUL", false, false},
      {"nul.txt", false, false},
      {"CON", false, false},
      {"Aux.tar.gz", false, false},
      {"COM1.dll", false, false},
      {"lpt9", false, false},
      {"NUL .txt", false, false},
      {"setup.", false, false},
      {"setup ", false, false},
      {"..", false, false},
      {"a*b", false, false},
      {"a?b", false, false},
      {"a\"b", false, false},
      {"a<b", false, false},
      {"a>b", false, false},
      {"a|b", false, false},
      {"a:b", false, false},
      {"sub\\a.dll", false, false},
      {"sub/a.dll", false, false},
      {"tab\there", false, false},
  };
  const std::string packer = BuiltProgramPath("PACKER_IMAGE");
  ASSERT_FALSE(packer.empty()) << "PACKER_IMAGE names no file";
  const std::string codePage = std::to_string(GetACP());
  for (const NameCase& c : cases) {
    SCOPED_TRACE(Printable(Widen(c.bytes)) + " in code page " + codePage);
    const bool accepted = IsJapanese() ? c.accepted932 : c.accepted1252;
    LauncherCase launcher;
    const Bytes content = PatternBytes(300, 4);
    ASSERT_TRUE(launcher.WriteLauncher(
        {FileEntry(c.bytes, content), FileEntry("Setup.exe", ProbeInstallerImage())}));
    ASSERT_TRUE(EndedCleanly(launcher.Run("x")));
    std::string scratch = launcher.ScratchDirectory();
    if (accepted) {
      ASSERT_FALSE(scratch.empty());
      EXPECT_EQ(content, ReadBytes(scratch + c.bytes));
      EXPECT_EQ(1u, launcher.Records().size());
    } else {
      EXPECT_TRUE(launcher.ItemsInTemp().empty()) << "written before it was refused";
      EXPECT_TRUE(launcher.Records().empty());
      EXPECT_TRUE(launcher.Queued().empty());
    }

    DWORD exitCode = 0;
    std::string listed = OutputOf(
        "\"" + packer + "\" list --code-page " + codePage + " \"" + launcher.LauncherPath() + "\"", exitCode);
    EXPECT_EQ(0u, exitCode) << listed;
    EXPECT_EQ(accepted ? 0u : 1u, Count(listed, "the launcher fails on this entry")) << listed;
  }
}

}  // namespace
