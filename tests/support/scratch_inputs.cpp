#include "tests/support/scratch_inputs.h"

namespace {

std::string reportedTemp;
PathReport reportMode = PathReport::Reported;
DWORD fixedTick = 0;

DWORD WINAPI FakeGetTempPathA(DWORD size, LPSTR buffer) {
  return ReportPath(reportedTemp, reportMode, buffer, size);
}

DWORD WINAPI FakeGetTickCount() { return fixedTick; }

}  // namespace

ScopedScratchInputs::ScopedScratchInputs(const std::string& temp, DWORD tick, PathReport mode)
    : tempPath("KERNEL32.dll", "GetTempPathA", reinterpret_cast<void*>(FakeGetTempPathA)),
      tickCount("KERNEL32.dll", "GetTickCount", reinterpret_cast<void*>(FakeGetTickCount)) {
  reportedTemp = temp;
  reportMode = mode;
  fixedTick = tick;
}

std::string ScratchName(const std::string& temp, const std::string& hexDigits) {
  return temp + "Zanthic Installer Bootstrap - " + hexDigits + "\\";
}
