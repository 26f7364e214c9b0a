// Times the launcher against its lower bound and against an NSIS installer
// carrying the same files, interleaved, under one warm wineserver.
//
// usage: launcher_bench_driver RUNS SET_DIR [RUNS SET_DIR]...
//
// Each SET_DIR holds launcher.exe, launcher_eager_user32.exe (the same
// payload on a benchmark-only variant that imports USER32, so it is loaded
// at start-up), launcher_o2.exe (the launcher with zlib's inflater built at
// -O2 instead of -Os), nsis.exe, and the files in files/. The probe (the payload's Setup.exe) appends the
// performance counter at its first instruction to %PROBE_RECORD%; every
// figure runs from just before CreateProcessA to that moment. The lower
// bound comes from launcher_bench_floor.exe beside this program, built with
// the launcher's inflater, and launcher_bench_floor_o2.exe with the -O2 one.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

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

// Every directory left by the previous run, so each run writes afresh.
void ClearTemp() {
  std::string temp = TempPath();
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((temp + kScratchPattern).c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do RemoveTree(temp + found.cFileName);
    while (FindNextFileA(find, &found));
    FindClose(find);
  }
  RemoveTree(temp + kNsisDirectory);
  RemoveTree(temp + kFloorDirectory);
  ForgetQueuedDeletions();
}

// Runs `commandLine` in a job and waits for it and everything it started.
bool RunToCompletion(const std::string& commandLine, LONGLONG& started) {
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  std::string line = commandLine;
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  started = now.QuadPart;
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                      &startup, &process)) {
    CloseHandle(job);
    return false;
  }
  AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  WaitForSingleObject(process.hProcess, 600000);
  for (int waited = 0; waited < 600000; waited += 5) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info;
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof(info),
                                   nullptr) ||
        info.ActiveProcesses == 0) {
      break;
    }
    Sleep(5);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(job);
  return true;
}

LONGLONG FirstRecordedTime(const std::string& record) {
  FILE* file = fopen(record.c_str(), "rb");
  if (file == nullptr) return 0;
  long long value = 0;
  if (fscanf(file, "%lld", &value) != 1) value = 0;
  fclose(file);
  return value;
}

// Milliseconds from CreateProcessA of `commandLine` to the probe's start;
// negative when the probe never started.
double TimeToProbe(const std::string& commandLine, const std::string& record) {
  DeleteFileA(record.c_str());
  LONGLONG started = 0;
  if (!RunToCompletion(commandLine, started)) return -1;
  LONGLONG probe = FirstRecordedTime(record);
  return probe != 0 ? Milliseconds(probe - started) : -1;
}

struct FloorFigures {
  double emptyStart, work, spawn;
  double read, inflate, write;  // the parts of `work`
  double Total() const { return emptyStart + work + spawn; }
};

bool RunFloor(const char* program, const std::string& setDir, const std::string& resultPath,
              FloorFigures& figures) {
  DeleteFileA(resultPath.c_str());
  std::string line = "\"" + ProgramDirectory() + program + "\" \"" + setDir +
                     "launcher.exe\" \"" + TempPath() + kFloorDirectory + "\" \"" + setDir +
                     "files\\Setup.exe\" \"" + resultPath + "\"";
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

enum Variant { kLauncher, kEagerUser32, kLauncherO2, kFloor, kFloorO2, kNsis, kVariants };
const char* const kVariantNames[] = {"launcher",    "USER32 imported", "-O2 zlib",
                                     "lower bound", "bound -O2 zlib", "NSIS"};

struct SetResult {
  std::string name;
  int runs = 0;
  std::vector<double> samples[kVariants];
  std::vector<double> emptyStart, work, spawn, read, inflate, write;
  std::vector<double> inflateO2;
  int failures = 0;
};

void MeasureOnce(const std::string& setDir, int variant, SetResult& result, bool record) {
  std::string probeRecord = TempPath() + "bench-probe.txt";
  SetEnvironmentVariableA("PROBE_RECORD", probeRecord.c_str());
  double ms = -1;
  FloorFigures floor = {};
  switch (variant) {
    case kLauncher:
      ms = TimeToProbe("\"" + setDir + "launcher.exe\"", probeRecord);
      break;
    case kEagerUser32:
      ms = TimeToProbe("\"" + setDir + "launcher_eager_user32.exe\"", probeRecord);
      break;
    case kLauncherO2:
      ms = TimeToProbe("\"" + setDir + "launcher_o2.exe\"", probeRecord);
      break;
    case kNsis:
      ms = TimeToProbe("\"" + setDir + "nsis.exe\"", probeRecord);
      break;
    case kFloor:
      if (RunFloor("launcher_bench_floor.exe", setDir, TempPath() + "bench-floor.txt", floor)) {
        ms = floor.Total();
      }
      break;
    case kFloorO2:
      if (RunFloor("launcher_bench_floor_o2.exe", setDir, TempPath() + "bench-floor.txt", floor)) {
        ms = floor.Total();
      }
      break;
  }
  ClearTemp();
  if (!record) return;
  if (ms < 0) {
    ++result.failures;
    fprintf(stderr, "%s: %s run failed\n", result.name.c_str(), kVariantNames[variant]);
    return;
  }
  result.samples[variant].push_back(ms);
  if (variant == kFloorO2) result.inflateO2.push_back(floor.inflate);
  if (variant == kFloor) {
    result.emptyStart.push_back(floor.emptyStart);
    result.work.push_back(floor.work);
    result.spawn.push_back(floor.spawn);
    result.read.push_back(floor.read);
    result.inflate.push_back(floor.inflate);
    result.write.push_back(floor.write);
  }
}

SetResult MeasureSet(const std::string& setDir, int runs, int warmUpRounds) {
  SetResult result;
  std::string trimmed = setDir.substr(0, setDir.size() - 1);
  result.name = trimmed.substr(trimmed.find_last_of('\\') + 1);
  result.runs = runs;
  ClearTemp();
  // Untimed rounds warm the file cache and the wineserver.
  for (int round = 0; round < warmUpRounds; ++round) {
    for (int v = 0; v < kVariants; ++v) MeasureOnce(setDir, v, result, false);
  }
  for (int run = 0; run < runs; ++run) {
    // Each round starts with another variant, so none always runs first.
    for (int i = 0; i < kVariants; ++i) MeasureOnce(setDir, (run + i) % kVariants, result, true);
  }
  return result;
}

void Print(const SetResult& r) {
  double launcher = Median(r.samples[kLauncher]);
  double eager = Median(r.samples[kEagerUser32]);
  double floor = Median(r.samples[kFloor]);
  double nsis = Median(r.samples[kNsis]);
  printf("\nset %s (median of %d runs%s)\n", r.name.c_str(), r.runs,
         r.failures ? ", some runs failed" : "");
  for (int v = 0; v < kVariants; ++v) {
    const std::vector<double>& s = r.samples[v];
    double low = s.empty() ? -1 : *std::min_element(s.begin(), s.end());
    double high = s.empty() ? -1 : *std::max_element(s.begin(), s.end());
    printf("  %-16s %8.1f ms   (min %.1f, max %.1f; sorted:", kVariantNames[v], Median(s), low, high);
    std::vector<double> sorted = s;
    std::sort(sorted.begin(), sorted.end());
    for (double sample : sorted) printf(" %.0f", sample);
    printf(")\n");
  }
  printf("  lower bound = empty start %.1f + read-inflate-write %.1f + process creation %.1f ms\n",
         Median(r.emptyStart), Median(r.work), Median(r.spawn));
  printf("  read-inflate-write = read %.1f + inflate %.1f + write %.1f ms; inflate at -O2 %.1f ms\n",
         Median(r.read), Median(r.inflate), Median(r.write), Median(r.inflateO2));
  printf("  launcher / lower bound    %6.3f\n", launcher / floor);
  printf("  launcher / NSIS           %6.3f\n", launcher / nsis);
  printf("  USER32 imported / lower bound %6.3f\n", eager / floor);
  printf("  -O2 zlib / NSIS               %6.3f\n", Median(r.samples[kLauncherO2]) / nsis);
  printf("  USER32 at start-up costs      %6.1f ms (USER32 imported - launcher)\n", eager - launcher);
  fflush(stdout);
}

}  // namespace

double Minimum(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
}

// Process start-up under Wine falls into steps tens of milliseconds apart,
// so the medians of the small sets jump between steps; the minimums show
// each program's best case beside them.
void PrintSummary(const std::vector<SetResult>& results, const char* title,
                  double (*pick)(std::vector<double>)) {
  printf("\nsummary (%s, ms)\n", title);
  printf("  %-8s %9s %9s %9s %9s %8s %8s %8s %8s %8s %8s\n", "set", "launcher", "U32-imp",
         "lower", "NSIS", "L/lower", "L/NSIS", "U/lower", "U/NSIS", "O2/lo2", "O2/NSIS");
  for (const SetResult& r : results) {
    double launcher = pick(r.samples[kLauncher]);
    double eager = pick(r.samples[kEagerUser32]);
    double floor = pick(r.samples[kFloor]);
    double nsis = pick(r.samples[kNsis]);
    double launcherO2 = pick(r.samples[kLauncherO2]);
    double floorO2 = pick(r.samples[kFloorO2]);
    printf("  %-8s %9.1f %9.1f %9.1f %9.1f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f\n", r.name.c_str(),
           launcher, eager, floor, nsis, launcher / floor, launcher / nsis, eager / floor, eager / nsis,
           launcherO2 / floorO2, launcherO2 / nsis);
  }
}

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 != 1) {
    fprintf(stderr, "usage: %s RUNS SET_DIR [RUNS SET_DIR]...\n", argv[0]);
    return 2;
  }
  int failures = 0;
  std::vector<SetResult> results;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string setDir = argv[i + 1];
    if (setDir.back() != '\\') setDir += '\\';
    // The first set also takes the wineserver and the prefix from cold.
    results.push_back(MeasureSet(setDir, atoi(argv[i]), results.empty() ? 3 : 1));
    Print(results.back());
    failures += results.back().failures;
  }
  PrintSummary(results, "medians", Median);
  PrintSummary(results, "minimums", [](std::vector<double> values) { return Minimum(values); });
  return failures == 0 ? 0 : 1;
}
