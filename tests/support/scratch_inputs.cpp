/*
 * Replaces the system calls that supply directories and random bytes with answers a test chooses.
 * The fakes are plain functions without an object, so their answers live in the variables below,
 * which the constructor resets and the setters change. All objects share that state, so only one
 * should be in use at a time.
 */
#include "tests/support/scratch_inputs.h"

#include <string.h>

#include "tests/support/wide_text.h"

namespace {

std::wstring reportedTemp;
PathReport reportMode = PathReport::Reported;
std::string reportedWindows;  // "": the system's
PathReport windowsMode = PathReport::Reported;
std::string reportedSystemTemp;
bool systemTempOffered = false;
DWORD nextName = 0;
bool randomFails = false;
decltype(&GetSystemWindowsDirectoryA) realWindowsDirectory = nullptr;
decltype(&GetProcAddress) realGetProcAddress = nullptr;

DWORD WINAPI FakeGetTempPathW(DWORD size, LPWSTR buffer) {
  return ReportPath(reportedTemp, reportMode, buffer, size);
}

UINT WINAPI FakeGetSystemWindowsDirectoryA(LPSTR buffer, UINT size) {
  // With no directory set the call goes through to the system, and `windowsMode` has no effect.
  if (reportedWindows.empty()) return realWindowsDirectory(buffer, size);
  return ReportPath(reportedWindows, windowsMode, buffer, size);
}

DWORD WINAPI FakeGetTempPath2A(DWORD size, LPSTR buffer) {
  return ReportPath(reportedSystemTemp, PathReport::Reported, buffer, size);
}

// Serves only requests of exactly four bytes. The values count up, so a first name of 7 gives 7,
// 8, 9 and a test can predict each one.
BOOLEAN WINAPI FakeGenRandom(PVOID buffer, ULONG length) {
  if (randomFails || length != sizeof(nextName)) return FALSE;
  memcpy(buffer, &nextName, sizeof(nextName));
  ++nextName;
  return TRUE;
}

FARPROC WINAPI SteeredGetProcAddress(HMODULE module, LPCSTR name) {
  // A name with no high word is an ordinal, not a pointer, and must not reach strcmp.
  if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0) {
    if (strcmp(name, "SystemFunction036") == 0) {
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeGenRandom));
    }
    if (strcmp(name, "GetTempPath2A") == 0) {
      // Null makes the function look absent, as on a system without it.
      return systemTempOffered ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeGetTempPath2A))
                               : nullptr;
    }
  }
  return realGetProcAddress(module, name);
}

}  // namespace

ScopedScratchInputs::ScopedScratchInputs(const std::string& temp, DWORD firstName, PathReport mode)
    : ScopedScratchInputs(Widen(temp), firstName, mode) {}

ScopedScratchInputs::ScopedScratchInputs(const std::wstring& temp, DWORD firstName, PathReport mode)
    : tempPath("KERNEL32.dll", "GetTempPathW", reinterpret_cast<void*>(FakeGetTempPathW)),
      windowsPath("KERNEL32.dll", "GetSystemWindowsDirectoryA",
                  reinterpret_cast<void*>(FakeGetSystemWindowsDirectoryA)),
      procAddress("KERNEL32.dll", "GetProcAddress", reinterpret_cast<void*>(SteeredGetProcAddress)) {
  // The hooks are already in place here, but the fakes can forward only once these pointers are
  // set, so no hooked call may come in between.
  realWindowsDirectory = windowsPath.Original<decltype(&GetSystemWindowsDirectoryA)>();
  realGetProcAddress = procAddress.Original<decltype(&GetProcAddress)>();
  reportedTemp = temp;
  reportMode = mode;
  // Clears what an earlier object's setters left behind.
  reportedWindows.clear();
  windowsMode = PathReport::Reported;
  systemTempOffered = false;
  nextName = firstName;
  randomFails = false;
}

void ScopedScratchInputs::SetWindowsDirectory(const std::string& windows, PathReport mode) {
  reportedWindows = windows;
  windowsMode = mode;
}

// Has to come before the code under test looks the function up, since the offer is checked at the
// lookup.
void ScopedScratchInputs::OfferSystemProcessTemp(const std::string& systemTemp) {
  reportedSystemTemp = systemTemp;
  systemTempOffered = true;
}

// Lasts until another object is constructed.
void ScopedScratchInputs::FailRandomSource() { randomFails = true; }

// `temp` must already end in a backslash, as none is added.
std::string ScratchName(const std::string& temp, const std::string& hexDigits) {
  return temp + "Zanthic Installer Bootstrap - " + hexDigits + "\\";
}
