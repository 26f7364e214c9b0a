// A file planted in the fresh scratch directory between its creation and the
// extraction: the race is simulated at CreateDirectoryA, which here plants
// the file right after creating the directory. The scratch directory is made
// once per process, so this case has an executable of its own.
#include <windows.h>

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/launcher/driver_run.h"
#include "tests/support/import_hook.h"
#include "tests/support/test_entries.h"

namespace {

const char kPlanted[] = "planted by someone else";
ScopedImportHook* createDirectoryHook = nullptr;
char plantedPath[MAX_PATH] = "";  // no heap: the driver's blocks are counted

BOOL WINAPI CreateDirectoryThenPlant(LPCSTR path, LPSECURITY_ATTRIBUTES attributes) {
  BOOL created = createDirectoryHook->Original<decltype(&CreateDirectoryA)>()(path, attributes);
  if (created && strlen(path) + sizeof("Setup.exe") <= sizeof(plantedPath)) {
    strcpy(plantedPath, path);
    strcat(plantedPath, "Setup.exe");
    WriteText(plantedPath, kPlanted);
  }
  return created;
}

// The launcher never writes into, nor starts, a file it did not create.
TEST(PlantedFile, FailsTheRunWithNothingStarted) {
  ScopedTempDir base("pf");
  const std::string temp = base / "temp\\";
  ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
  SetEnvironmentVariableA("TMP", temp.c_str());
  SetEnvironmentVariableA("TEMP", temp.c_str());
  const std::string launcherFile = base / "launcher.exe";
  ASSERT_TRUE(
      WriteBytes(launcherFile, DriverLauncher({FileEntry("first.dll", PatternBytes(300, 1)),
                                               FileEntry("Setup.exe", PatternBytes(300, 2))})));
  DriverRun run;
  {
    ScopedImportHook hook("KERNEL32.dll", "CreateDirectoryA",
                          reinterpret_cast<void*>(&CreateDirectoryThenPlant));
    ASSERT_TRUE(hook.Hooked());
    createDirectoryHook = &hook;
    run = RunDriver(launcherFile, "x");
    createDirectoryHook = nullptr;
  }

  ExpectNothingLeft(run);
  EXPECT_EQ(1, run.directoriesHeld);
  ASSERT_STRNE("", plantedPath) << "no scratch directory was created";
  EXPECT_FALSE(run.result);
  EXPECT_EQ(kPlanted, ReadText(plantedPath));
  EXPECT_EQ(0, run.processStarts);
  // The file written before the planted one stays queued; the planted one is not.
  ASSERT_EQ(1u, run.queued.size());
  EXPECT_EQ(std::string::npos, run.queued[0].find("Setup"));
}

}  // namespace
