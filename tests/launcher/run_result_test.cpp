// What a run's end tells its caller and the user: the exit code of each
// result in each mode, and the failure message, which no one is shown on a
// window station no one can see. Wine has only visible window stations, so
// the system's answer about its own is steered at the run-time look-up.
#include "launcher/run_result.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <string.h>

#include "launcher/failure_message.h"
#include "tests/support/steered_lookup.h"

namespace {

TEST(LauncherExitCode, PassesTheInstallersCodeOnOrNamesTheCause) {
  const struct {
    LaunchResult result;
    DWORD waiting;   // RUN_WAIT
    DWORD starting;  // RUN_START
  } cases[] = {
      {LAUNCH_DONE, 3010, 0},
      {LAUNCH_EXTRACTION_FAILED, 1632, 0},
      {LAUNCH_NOT_STARTED, 1619, 0},
      {LAUNCH_LINE_TOO_LONG, 1639, 0},
      {LAUNCH_DECLINED, 1223, 0},
      {LAUNCH_ALREADY_RUNNING, 1618, 0},
      {LAUNCH_SETTINGS_DAMAGED, 1632, 1632},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(c.waiting, LauncherExitCode(RUN_WAIT, c.result, 3010));
    EXPECT_EQ(c.starting, LauncherExitCode(RUN_START, c.result, 3010));
  }
  for (DWORD installer : {0ul, 1ul, 1641ul, 0xC0000005ul, 0xFFFFFFFFul}) {
    EXPECT_EQ(installer, LauncherExitCode(RUN_WAIT, LAUNCH_DONE, installer));
  }
}

TEST(FailureMessage, ReportsTheFailuresNotTheDeliberateEnds) {
  for (LaunchResult shown : {LAUNCH_EXTRACTION_FAILED, LAUNCH_NOT_STARTED, LAUNCH_LINE_TOO_LONG,
                             LAUNCH_SETTINGS_DAMAGED}) {
    EXPECT_TRUE(ShowsFailureMessage(shown)) << shown;
  }
  for (LaunchResult silent : {LAUNCH_DONE, LAUNCH_DECLINED, LAUNCH_ALREADY_RUNNING}) {
    EXPECT_FALSE(ShowsFailureMessage(silent)) << silent;
  }
}

// What the steered look-ups answer and record.
struct Station {
  bool answers = true;  // GetUserObjectInformationW succeeds
  DWORD flags = WSF_VISIBLE;
  int queries = 0;
  int boxes = 0;
  char text[128] = "";
  char caption[32] = "";
  UINT type = 0;
} station;

BOOL WINAPI FakeGetUserObjectInformationW(HANDLE object, int index, void* info, DWORD length, DWORD* needed) {
  ++station.queries;
  if (!station.answers || object == nullptr || index != UOI_FLAGS || length < sizeof(USEROBJECTFLAGS)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  USEROBJECTFLAGS flags = {};
  flags.dwFlags = station.flags;
  memcpy(info, &flags, sizeof(flags));
  if (needed != nullptr) *needed = sizeof(flags);
  return TRUE;
}

int WINAPI FakeMessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  ++station.boxes;
  lstrcpynA(station.text, text, sizeof(station.text));
  lstrcpynA(station.caption, caption, sizeof(station.caption));
  station.type = type;
  return IDOK;
}

TEST(FailureMessage, IsShownOnlyWhereSomeoneCanSeeIt) {
  ScopedLookUpSteer steer({{"GetUserObjectInformationW", reinterpret_cast<void*>(&FakeGetUserObjectInformationW)},
                           {"MessageBoxA", reinterpret_cast<void*>(&FakeMessageBoxA)}});
  ASSERT_TRUE(steer.Hooked());
  const struct {
    const char* description;
    bool answers;
    DWORD flags;
    int boxes;
  } cases[] = {
      {"a visible window station (a user's session)", true, WSF_VISIBLE, 1},
      {"an invisible one (a service, session 0)", true, 0, 0},
      {"one whose flags cannot be had: shown, as before", false, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    station = Station();
    station.answers = c.answers;
    station.flags = c.flags;
    EXPECT_EQ(c.boxes == 1, IsWindowStationVisible());
    ShowFailureMessage();
    EXPECT_EQ(2, station.queries);
    ASSERT_EQ(c.boxes, station.boxes);
    if (c.boxes == 0) continue;
    EXPECT_STREQ("Sorry, the installer was unable to start up. You may be out of hard drive space.", station.text);
    EXPECT_STREQ("Installer", station.caption);
    EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), station.type);
  }
}

// Unsteered, Wine's own window station is a visible one.
TEST(FailureMessage, FindsWinesWindowStationVisible) { EXPECT_TRUE(IsWindowStationVisible()); }

}  // namespace
