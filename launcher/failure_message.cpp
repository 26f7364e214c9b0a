#include "launcher/failure_message.h"

#include <windows.h>

#include "fs/system_library.h"

namespace {

const char kUser32[] = "user32.dll";
const char kFailureText[] =
    "Sorry, the installer was unable to start up. You may be out of hard drive space.";
const char kFailureCaption[] = "Installer";

}  // namespace

bool IsWindowStationVisible() {
  typedef HWINSTA(WINAPI * GetProcessWindowStationFn)();
  typedef BOOL(WINAPI * GetUserObjectInformationFn)(HANDLE, int, void*, DWORD, DWORD*);
  auto station = SystemFunction<GetProcessWindowStationFn>(kUser32, "GetProcessWindowStation");
  auto information = SystemFunction<GetUserObjectInformationFn>(kUser32, "GetUserObjectInformationW");
  if (station == nullptr || information == nullptr) return true;
  HWINSTA handle = station();  // not to be closed: the process's own
  USEROBJECTFLAGS flags = {};
  DWORD length = 0;
  if (handle == nullptr || !information(handle, UOI_FLAGS, &flags, sizeof(flags), &length)) return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// USER32 is loaded only here, for the one message: importing it would cost
// every run its start-up (tens of milliseconds), though most never show it.
void ShowFailureMessage() {
  if (!IsWindowStationVisible()) return;
  typedef int(WINAPI * MessageBoxFn)(HWND, LPCSTR, LPCSTR, UINT);
  auto messageBox = SystemFunction<MessageBoxFn>(kUser32, "MessageBoxA");
  if (messageBox != nullptr) (void)messageBox(nullptr, kFailureText, kFailureCaption, MB_OK | MB_ICONERROR);
}
