// A launcher often runs from a downloads folder, where anyone may have left
// a DLL under a system DLL's name; it must take the system's, on the runs
// that load one: advapi32.dll for every scratch directory, user32.dll for
// the failure message.
//
// Wine takes its own builtin DLL wherever a file of the name lies, so for
// the two programs run here the prefix's registry asks it to prefer a file,
// as Windows does for every DLL that is not a known one; a probe that
// searches its own directory shows that the planted copy is then taken there.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/launcher/launcher_case.h"

namespace {

const char kLauncherName[] = "downloaded-setup.exe";
const char kProbeName[] = "library-search-probe.exe";

// Wine's per-program DLL preferences for the programs named `program`,
// removed again with the object.
class ScopedNativeFirst {
 public:
  ScopedNativeFirst(const std::string& program, const std::vector<std::string>& dlls)
      : key("Software\\Wine\\AppDefaults\\" + program) {
    HKEY overrides = nullptr;
    std::string path = key + "\\DllOverrides";
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &overrides,
                        nullptr) != ERROR_SUCCESS) {
      return;
    }
    static const char kNativeFirst[] = "native,builtin";
    set = true;
    for (const std::string& dll : dlls) {
      set = set && RegSetValueExA(overrides, dll.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(kNativeFirst),
                                  sizeof(kNativeFirst)) == ERROR_SUCCESS;
    }
    RegCloseKey(overrides);
  }
  ~ScopedNativeFirst() {
    (void)RegDeleteKeyA(HKEY_CURRENT_USER, (key + "\\DllOverrides").c_str());
    (void)RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
  }
  ScopedNativeFirst(const ScopedNativeFirst&) = delete;
  ScopedNativeFirst& operator=(const ScopedNativeFirst&) = delete;

  bool Set() const { return set; }

 private:
  std::string key;
  bool set = false;
};

class PlantedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    planted = ReadBytes(BuiltProgramPath("PLANTED_LIBRARY"));
    probe = ReadBytes(BuiltProgramPath("LIBRARY_SEARCH_PROBE"));
    ASSERT_FALSE(planted.empty()) << "PLANTED_LIBRARY names no readable file";
    ASSERT_FALSE(probe.empty()) << "LIBRARY_SEARCH_PROBE names no readable file";
    ASSERT_TRUE(launcherPrefers.Set() && probePrefers.Set()) << "cannot write Wine's DLL preferences";
  }

  Bytes planted;
  Bytes probe;
  const std::vector<std::string> dlls = {"advapi32", "user32"};
  ScopedNativeFirst launcherPrefers{kLauncherName, dlls};
  ScopedNativeFirst probePrefers{kProbeName, dlls};
};

TEST_F(PlantedLibrary, IsNeverLoadedByTheLauncher) {
  const struct {
    const char* dll;
    bool payloadIntact;  // false: the run fails and shows its message
  } cases[] = {{"advapi32.dll", true}, {"user32.dll", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dll);
    LauncherCase launcher;
    const std::string dll = launcher.Dir() + c.dll;
    const std::string marker = dll + ".loaded";
    ASSERT_TRUE(WriteBytes(dll, planted));

    // The planted copy is what a plain search from this directory finds.
    const std::string probePath = launcher.Dir() + kProbeName;
    ASSERT_TRUE(WriteBytes(probePath, probe));
    TreeRun probed = RunProcessTree(probePath, "\"" + probePath + "\" " + c.dll, launcher.StartDirectory(), {});
    ASSERT_TRUE(probed.finished && probed.exitCode == 0) << "the probe could not load " << c.dll;
    ASSERT_TRUE(FileExists(marker)) << "a program searching its own directory did not load " << dll
                                    << ": the test cannot tell where the launcher's DLLs come from";
    ASSERT_TRUE(DeleteFileA(marker.c_str()));

    Bytes file = FinishedLauncher(ProbeEntries({"Setup.exe"}));
    if (!c.payloadIntact) file.resize(file.size() - 1);  // no footer: the message
    const std::string launcherPath = launcher.Dir() + kLauncherName;
    ASSERT_TRUE(WriteBytes(launcherPath, file));
    TreeRun run = RunProcessTree(launcherPath, "\"" + launcherPath + "\"", launcher.StartDirectory(),
                                 {{"TMP", launcher.TempDir()},
                                  {"TEMP", launcher.TempDir()},
                                  {"PROBE_RECORD", launcher.RecordPath()}});
    EXPECT_TRUE(run.finished);
    EXPECT_FALSE(FileExists(marker)) << "the launcher loaded the " << c.dll << " planted beside it";
    EXPECT_EQ(c.payloadIntact ? 1u : 0u, launcher.Records().size()) << "the installer's start";
  }
}

}  // namespace
