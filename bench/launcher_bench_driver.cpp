// Times the launcher against its lower bound, against benchmark-only
// variants of itself and against NSIS installers carrying the same files,
// under one warm wineserver, in a seeded random order of the variants in
// every round.
//
// usage: launcher_bench_driver [--summary FILE] RUNS SET_DIR [RUNS SET_DIR]...
//
// Each SET_DIR holds one launcher per variant (the same payload appended to
// each image; see kVariants), nsis.exe and nsis_lzma.exe, and the files in
// files/. The stand-in installer (the payload's Setup.exe) records the
// performance counter at its first instruction in %PROBE_RECORD%
// (tests/support/stand_in_installer.cpp); every figure runs from
// just before CreateProcessA to that moment. The lower bounds come from
// launcher_bench_floor.exe beside this program, built with the launcher's
// inflater, and launcher_bench_floor_zlib.exe, built with zlib's. --summary
// writes one line per set and variant: set, variant, median, minimum and
// maximum in milliseconds, the processors it ran on ("all" or a count) and
// its peak working set in MiB (0 when not sampled), tab-separated. Peak
// memory is sampled for the launcher and the NSIS installers, in a round of
// their own after the timed ones. When a display is present, a window of
// this program holds Wine's desktop open for the whole run, as a real
// Windows desktop always is; otherwise every GUI program would start one.
#include <windows.h>

#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/process_runner.h"
#include "tests/support/stand_in_record.h"

namespace {

const char kScratchPattern[] = "Zanthic Installer Bootstrap - *";
const char kNsisDirectory[] = "nsis-bench";
const char kFloorDirectory[] = "floor-bench";

double Milliseconds(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

std::string TempPath() {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  return temp;
}

std::string ProgramDirectory() {
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, length);
  return path.substr(0, path.find_last_of('\\') + 1);
}

void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((path + "\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      std::string child = path + "\\" + name;
      SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        DeleteFileA(child.c_str());
      }
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }
  RemoveDirectoryA(path.c_str());
}

// Every queued deletion lives in one registry value that each new entry
// rewrites, so the launcher would slow down run after run; a real machine
// empties it at every restart. The benchmark runs in a private prefix.
void ForgetQueuedDeletions() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    return;
  }
  RegDeleteValueA(key, "PendingFileRenameOperations");
  RegCloseKey(key);
}

// The scratch directories under `temp` that earlier runs left.
void RemoveScratchDirectories(const std::string& temp) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((temp + kScratchPattern).c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do RemoveTree(temp + found.cFileName);
    while (FindNextFileA(find, &found));
    FindClose(find);
  }
}

// Every directory left by the previous run, so each run writes afresh: an
// elevated launcher (every one under Wine 8) makes its scratch directory
// under the Windows directory's Temp, the others under the user's.
void ClearTemp() {
  std::string temp = TempPath();
  RemoveScratchDirectories(temp);
  char windows[MAX_PATH];
  UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
  if (length != 0 && length < MAX_PATH) RemoveScratchDirectories(std::string(windows) + "\\Temp\\");
  RemoveTree(temp + kNsisDirectory);
  RemoveTree(temp + kFloorDirectory);
  ForgetQueuedDeletions();
}

// Limits the suspended process `processId` to its first `processors`
// processors; 0 leaves it all of them.
bool LimitProcessors(DWORD processId, DWORD processors) {
  if (processors == 0) return true;
  HANDLE process = OpenProcess(PROCESS_SET_INFORMATION | PROCESS_QUERY_INFORMATION, FALSE, processId);
  if (process == nullptr) return false;
  DWORD_PTR mask = processors >= 32 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << processors) - 1;
  bool limited = SetProcessAffinityMask(process, mask) != 0;
  CloseHandle(process);
  return limited;
}

// The process's peak working set (Wine reports the process's VmHWM), in
// bytes; 0 when it cannot be asked, as once it has exited.
SIZE_T PeakWorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters;
  memset(&counters, 0, sizeof(counters));
  return GetProcessMemoryInfo(process, &counters, sizeof(counters)) ? counters.PeakWorkingSetSize : 0;
}

// Samples the peak working set of `processId` until it exits; the peak is a
// high-water mark, so the last sample before the exit holds it.
SIZE_T SamplePeakUntilExit(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, processId);
  if (process == nullptr) return 0;
  SIZE_T peak = 0;
  do {
    SIZE_T now = PeakWorkingSet(process);
    if (now > peak) peak = now;
  } while (WaitForSingleObject(process, 1) == WAIT_TIMEOUT);
  CloseHandle(process);
  return peak;
}

struct RunOptions {
  DWORD processors = 0;
  SIZE_T* peak = nullptr;  // when set, receives the program's peak working set
};

// Runs `commandLine` in a job and waits for it and everything it started;
// `started` is the performance counter just before it was created.
bool RunToCompletion(const std::string& commandLine, LONGLONG& started, const RunOptions& options = {}) {
  ProcessTree tree;
  if (!tree.Start("", commandLine, "", {}, false)) return false;
  if (!LimitProcessors(tree.ProcessId(), options.processors) || !tree.Resume()) return false;
  started = tree.StartCounter();
  if (options.peak != nullptr) *options.peak = SamplePeakUntilExit(tree.ProcessId());
  tree.Wait(600000);
  return true;
}

LONGLONG FirstRecordedTime(const std::string& record) {
  std::vector<StandInRecord> records = ReadStandInRecords(record);
  return records.empty() ? 0 : static_cast<LONGLONG>(records.front().started);
}

// Milliseconds from CreateProcessA of `commandLine` to the probe's start;
// negative when the probe never started.
double TimeToProbe(const std::string& commandLine, const std::string& record,
                   const RunOptions& options = {}) {
  DeleteFileA(record.c_str());
  LONGLONG started = 0;
  if (!RunToCompletion(commandLine, started, options)) return -1;
  LONGLONG probe = FirstRecordedTime(record);
  return probe != 0 ? Milliseconds(probe - started) : -1;
}

struct FloorFigures {
  double emptyStart, work, spawn;
  double read, inflate, write;  // the parts of `work`
  double Total() const { return emptyStart + work + spawn; }
};

// With `stored`, the floor reads every file as it is from the set's files/
// instead of inflating it.
bool RunFloor(const char* program, const std::string& setDir, const std::string& resultPath,
              bool stored, FloorFigures& figures) {
  DeleteFileA(resultPath.c_str());
  std::string line = "\"" + ProgramDirectory() + program + "\" \"" + setDir +
                     "launcher.exe\" \"" + TempPath() + kFloorDirectory + "\" \"" + setDir +
                     "files\\Setup.exe\" \"" + resultPath + "\"";
  if (stored) line += " \"" + setDir + "files\"";
  LONGLONG started = 0;
  if (!RunToCompletion(line, started)) return false;
  FILE* file = fopen(resultPath.c_str(), "r");
  if (file == nullptr) return false;
  char status[16] = "";
  int fields = fscanf(file, "%15s %lf %lf %lf %lf %lf %lf", status, &figures.emptyStart,
                      &figures.work, &figures.spawn, &figures.read, &figures.inflate, &figures.write);
  fclose(file);
  return fields == 7 && strcmp(status, "ok") == 0;
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

enum Kind { kLaunched, kBound, kIoFloor };

struct VariantSpec {
  const char* label;
  const char* program;  // in the set directory when launched, beside this program when a bound
  Kind kind;
  DWORD processors = 0;  // the processors it may run on; 0: all of them
};

// Every launcher variant is the launcher's own objects linked with another
// inflater, all built with the same flags.
const VariantSpec kVariants[] = {
    {"launcher", "launcher.exe", kLaunched},  // libdeflate -O2, no dispatch
    {"libdeflate -Os", "launcher_libdeflate_os.exe", kLaunched},
    {"libdeflate dispatch", "launcher_libdeflate_dispatch.exe", kLaunched},
    {"dispatch, plain path", "launcher_libdeflate_dispatch_plain.exe", kLaunched},
    {"zlib -Os", "launcher_zlib_os.exe", kLaunched},
    {"zlib -O2", "launcher_zlib_o2.exe", kLaunched},
    {"USER32 imported", "launcher_eager_user32.exe", kLaunched},
    {"lower bound", "launcher_bench_floor.exe", kBound},
    {"bound, zlib", "launcher_bench_floor_zlib.exe", kBound},
    {"NSIS zlib", "nsis.exe", kLaunched},
    {"NSIS LZMA", "nsis_lzma.exe", kLaunched},
    // The same files read and written as they are, nothing inflated: what
    // the disk and the system's file calls cost.
    {"I/O floor", "launcher_bench_floor.exe", kIoFloor},
    {"launcher, 1 processor", "launcher.exe", kLaunched, 1},
    // The same files as zstd frames, packed by the packer's --codec zstd.
    {"zstd launcher", "launcher_zstd.exe", kLaunched},
};
constexpr int kVariantCount = sizeof(kVariants) / sizeof(kVariants[0]);
enum : int {
  kLauncher = 0,
  kZlibOs = 4,
  kEagerUser32 = 6,
  kBoundIndex = 7,
  kBoundZlib = 8,
  kNsis = 9,
  kNsisLzma = 10,
  kIoFloorIndex = 11,
  kLauncherOneProcessor = 12,
  kZstdLauncher = 13,
};
// Peak memory is sampled for these, in rounds of their own.
const int kMemoryVariants[] = {kLauncher, kZstdLauncher, kNsis, kNsisLzma};

struct SetResult {
  std::string name;
  int runs = 0;
  std::vector<double> samples[kVariantCount];
  std::vector<double> emptyStart, work, spawn, read, inflate, write;
  std::vector<double> inflateZlib;
  double peakMiB[kVariantCount] = {};  // 0: not sampled
  int failures = 0;
};

constexpr double kMiB = 1024.0 * 1024.0;

void MeasureOnce(const std::string& setDir, int variant, SetResult& result, bool record) {
  std::string probeRecord = TempPath() + "bench-probe.txt";
  SetEnvironmentVariableA("PROBE_RECORD", probeRecord.c_str());
  double ms = -1;
  FloorFigures floor = {};
  const VariantSpec& chosen = kVariants[variant];
  if (chosen.kind == kLaunched) {
    RunOptions options;
    options.processors = chosen.processors;
    ms = TimeToProbe("\"" + setDir + chosen.program + "\"", probeRecord, options);
  } else if (RunFloor(chosen.program, setDir, TempPath() + "bench-floor.txt", chosen.kind == kIoFloor,
                      floor)) {
    ms = floor.Total();
  }
  ClearTemp();
  if (!record) return;
  if (ms < 0) {
    ++result.failures;
    fprintf(stderr, "%s: %s run failed\n", result.name.c_str(), chosen.label);
    return;
  }
  result.samples[variant].push_back(ms);
  if (variant == kBoundZlib) result.inflateZlib.push_back(floor.inflate);
  if (variant == kBoundIndex) {
    result.emptyStart.push_back(floor.emptyStart);
    result.work.push_back(floor.work);
    result.spawn.push_back(floor.spawn);
    result.read.push_back(floor.read);
    result.inflate.push_back(floor.inflate);
    result.write.push_back(floor.write);
  }
}

// The peak working set of one run of `variant`, in MiB; 0 when unknown.
double MeasurePeak(const std::string& setDir, int variant) {
  std::string probeRecord = TempPath() + "bench-probe.txt";
  SetEnvironmentVariableA("PROBE_RECORD", probeRecord.c_str());
  SIZE_T peak = 0;
  RunOptions options;
  options.peak = &peak;
  (void)TimeToProbe("\"" + setDir + kVariants[variant].program + "\"", probeRecord, options);
  ClearTemp();
  return static_cast<double>(peak) / kMiB;
}

// A run right after another program's is slower or faster depending on
// what that program left behind, so the order of the variants is drawn
// afresh every round, from a fixed seed so that runs can be repeated.
constexpr unsigned kOrderSeed = 20261218;

SetResult MeasureSet(const std::string& setDir, int runs, int warmUpRounds, std::mt19937& order) {
  SetResult result;
  std::string trimmed = setDir.substr(0, setDir.size() - 1);
  result.name = trimmed.substr(trimmed.find_last_of('\\') + 1);
  result.runs = runs;
  ClearTemp();
  std::vector<int> variants;
  for (int v = 0; v < kVariantCount; ++v) variants.push_back(v);
  // Untimed rounds warm the file cache and the wineserver.
  for (int round = 0; round < warmUpRounds; ++round) {
    for (int v : variants) MeasureOnce(setDir, v, result, false);
  }
  for (int run = 0; run < runs; ++run) {
    std::shuffle(variants.begin(), variants.end(), order);
    for (int v : variants) MeasureOnce(setDir, v, result, true);
  }
  // Sampling costs time of its own, so peak memory has a round of its own.
  for (int v : kMemoryVariants) result.peakMiB[v] = MeasurePeak(setDir, v);
  return result;
}

double Minimum(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
}

double Maximum(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

std::string ProcessorsLabel(const VariantSpec& variant) {
  return variant.processors == 0 ? "all" : std::to_string(variant.processors);
}

void Print(const SetResult& r) {
  printf("\nset %s (median of %d runs%s)\n", r.name.c_str(), r.runs,
         r.failures ? ", some runs failed" : "");
  double nsis = Median(r.samples[kNsis]);
  printf("  %-22s %11s %12s %12s %17s %5s %9s\n", "", "median", "min", "max", "", "cpus", "peak");
  for (int v = 0; v < kVariantCount; ++v) {
    const std::vector<double>& s = r.samples[v];
    printf("  %-22s %8.1f ms  min %8.1f  max %8.1f   / NSIS zlib %6.3f  %4s", kVariants[v].label,
           Median(s), Minimum(s), Maximum(s), Median(s) / nsis, ProcessorsLabel(kVariants[v]).c_str());
    if (r.peakMiB[v] > 0) printf("  %6.1f MiB", r.peakMiB[v]);
    printf("\n");
  }
  printf("  lower bound = empty start %.1f + read-inflate-write %.1f + process creation %.1f ms\n",
         Median(r.emptyStart), Median(r.work), Median(r.spawn));
  printf("  read-inflate-write = read %.1f + inflate %.1f + write %.1f ms; inflate with zlib %.1f ms\n",
         Median(r.read), Median(r.inflate), Median(r.write), Median(r.inflateZlib));
  double launcher = Median(r.samples[kLauncher]);
  printf("  launcher / NSIS zlib          %6.3f\n", launcher / nsis);
  printf("  launcher / NSIS LZMA          %6.3f\n", launcher / Median(r.samples[kNsisLzma]));
  double zstd = Median(r.samples[kZstdLauncher]);
  printf("  zstd launcher / NSIS zlib     %6.3f\n", zstd / nsis);
  printf("  zstd launcher / NSIS LZMA     %6.3f\n", zstd / Median(r.samples[kNsisLzma]));
  printf("  launcher / lower bound        %6.3f\n", launcher / Median(r.samples[kBoundIndex]));
  printf("  launcher / I/O floor          %6.3f\n", launcher / Median(r.samples[kIoFloorIndex]));
  printf("  launcher, 1 / all processors  %6.3f\n", Median(r.samples[kLauncherOneProcessor]) / launcher);
  printf("  zlib -Os / bound with zlib    %6.3f\n", Median(r.samples[kZlibOs]) / Median(r.samples[kBoundZlib]));
  printf("  USER32 at start-up costs      %6.1f ms (USER32 imported - launcher)\n",
         Median(r.samples[kEagerUser32]) - launcher);
  fflush(stdout);
}

}  // namespace

// Process start-up under Wine falls into steps tens of milliseconds apart,
// so the medians of the small sets jump between steps; the minimums and
// maximums show the spread beside them.
void PrintSummary(const std::vector<SetResult>& results) {
  printf("\nsummary (medians, ms; ratios of medians; peak working sets, MiB)\n");
  printf("  %-8s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n", "set", "launcher", "bound",
         "NSIS zlib", "NSIS LZMA", "L/bound", "L/I/O", "L/NSISz", "L/NSISl", "zlib/bnd", "L1/L",
         "L peak", "NSISz pk", "NSISl pk", "Z/NSISz", "Z/NSISl", "Z peak");
  for (const SetResult& r : results) {
    double launcher = Median(r.samples[kLauncher]);
    double bound = Median(r.samples[kBoundIndex]);
    double nsis = Median(r.samples[kNsis]);
    double lzma = Median(r.samples[kNsisLzma]);
    double zstd = Median(r.samples[kZstdLauncher]);
    printf("  %-8s %9.1f %9.1f %9.1f %9.1f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.1f %9.1f %9.1f %9.3f %9.3f %9.1f\n",
           r.name.c_str(), launcher, bound, nsis, lzma, launcher / bound,
           launcher / Median(r.samples[kIoFloorIndex]), launcher / nsis, launcher / lzma,
           Median(r.samples[kZlibOs]) / Median(r.samples[kBoundZlib]),
           Median(r.samples[kLauncherOneProcessor]) / launcher, r.peakMiB[kLauncher],
           r.peakMiB[kNsis], r.peakMiB[kNsisLzma], zstd / nsis, zstd / lzma, r.peakMiB[kZstdLauncher]);
  }
}

bool WriteSummary(const char* path, const std::vector<SetResult>& results) {
  FILE* file = fopen(path, "w");
  if (file == nullptr) return false;
  for (const SetResult& r : results) {
    for (int v = 0; v < kVariantCount; ++v) {
      const std::vector<double>& s = r.samples[v];
      fprintf(file, "%s\t%s\t%.2f\t%.2f\t%.2f\t%s\t%.1f\n", r.name.c_str(), kVariants[v].label,
              Median(s), Minimum(s), Maximum(s), ProcessorsLabel(kVariants[v]).c_str(), r.peakMiB[v]);
    }
  }
  return fclose(file) == 0;
}

// Wine's desktop process runs while any program has a window and ends a
// little after the last one goes, so each GUI program measured would pay
// for a new desktop. A window of this program's, on a thread that answers
// its messages (a broadcast to every window must not hang), holds it open.
DWORD WINAPI HoldDesktop(void*) {
  HWND window = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, "STATIC", "launcher bench",
                                WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleA(nullptr),
                                nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOWNOACTIVATE);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

// True when the desktop is held open: only where a display is present.
bool HoldDesktopWhereDisplayed() {
  char display[256];
  DWORD length = GetEnvironmentVariableA("DISPLAY", display, sizeof(display));
  if (length == 0 || length >= sizeof(display)) return false;
  HANDLE thread = CreateThread(nullptr, 0, HoldDesktop, nullptr, 0, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  return true;
}

int main(int argc, char** argv) {
  const char* summary = nullptr;
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "--summary") == 0) {
    summary = argv[2];
    first = 3;
  }
  if (argc - first < 2 || (argc - first) % 2 != 0) {
    fprintf(stderr, "usage: %s [--summary FILE] RUNS SET_DIR [RUNS SET_DIR]...\n", argv[0]);
    return 2;
  }
  printf("variant order: drawn per round, seed %u\n", kOrderSeed);
  printf("Wine's desktop: %s\n", HoldDesktopWhereDisplayed() ? "held open by a window of the driver"
                                                              : "no display, none held open");
  std::mt19937 order(kOrderSeed);
  int failures = 0;
  std::vector<SetResult> results;
  for (int i = first; i + 1 < argc; i += 2) {
    std::string setDir = argv[i + 1];
    if (setDir.back() != '\\') setDir += '\\';
    // The first set also takes the wineserver and the prefix from cold.
    results.push_back(MeasureSet(setDir, atoi(argv[i]), results.empty() ? 3 : 1, order));
    Print(results.back());
    failures += results.back().failures;
  }
  PrintSummary(results);
  if (summary != nullptr && !WriteSummary(summary, results)) {
    fprintf(stderr, "cannot write %s\n", summary);
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
