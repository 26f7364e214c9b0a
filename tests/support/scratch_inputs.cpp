#include "tests/support/scratch_inputs.h"

#include "tests/support/wide_text.h"

namespace {

std::wstring reportedTemp;
PathReport reportMode = PathReport::Reported;
DWORD fixedTick = 0;

DWORD WINAPI FakeGetTempPathW(DWORD size, LPWSTR buffer) {
  return ReportPath(reportedTemp, reportMode, buffer, size);
}

DWORD WINAPI FakeGetTickCount() { return fixedTick; }

}  // namespace

ScopedScratchInputs::ScopedScratchInputs(const std::string& temp, DWORD tick, PathReport mode)
    : ScopedScratchInputs(Widen(temp), tick, mode) {}

ScopedScratchInputs::ScopedScratchInputs(const std::wstring& temp, DWORD tick, PathReport mode)
    : tempPath("KERNEL32.dll", "GetTempPathW", reinterpret_cast<void*>(FakeGetTempPathW)),
      tickCount("KERNEL32.dll", "GetTickCount", reinterpret_cast<void*>(FakeGetTickCount)) {
  reportedTemp = temp;
  reportMode = mode;
  fixedTick = tick;
}

std::string ScratchName(const std::string& temp, const std::string& hexDigits) {
  return temp + "Zanthic Installer Bootstrap - " + hexDigits + "\\";
}
