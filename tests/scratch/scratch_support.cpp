#include "tests/scratch/scratch_support.h"

#include <string.h>

#include "tests/support/pending_renames.h"
#include "tests/support/test_files.h"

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

std::vector<std::string> QueuedBeneath(const std::string& dir) {
  std::vector<std::string> queued = PendingDeletionsUnder(dir);
  std::string shortDir = ShortPath(dir);
  if (shortDir.empty() || _stricmp(shortDir.c_str(), dir.c_str()) == 0) return queued;
  std::vector<std::string> queuedShort = PendingDeletionsUnder(shortDir);
  queued.insert(queued.end(), queuedShort.begin(), queuedShort.end());
  return queued;
}

