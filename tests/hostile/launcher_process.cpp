#include "tests/hostile/launcher_process.h"

#include <tlhelp32.h>

#include <stdlib.h>
#include <string.h>

#include <sstream>

#include "tests/support/test_files.h"

namespace {

bool SameVariable(const char* entry, const std::string& name) {
  return _strnicmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

ULONGLONG ToUnits(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

std::string EnvironmentBlock(const EnvironmentOverrides& overrides) {
  std::string block;
  char* strings = GetEnvironmentStringsA();
  for (const char* entry = strings; *entry != '\0'; entry += strlen(entry) + 1) {
    bool replaced = false;
    for (const auto& variable : overrides) replaced = replaced || SameVariable(entry, variable.first);
    if (!replaced) block.append(entry).push_back('\0');
  }
  FreeEnvironmentStringsA(strings);
  for (const auto& variable : overrides) {
    block.append(variable.first).append("=").append(variable.second).push_back('\0');
  }
  block.push_back('\0');
  return block;
}

std::string WindowsPath(const std::string& hostPath) {
  if (hostPath.size() >= 2 && hostPath[1] == ':') return hostPath;
  std::string path = "Z:" + hostPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string LauncherImagePath() {
  const char* path = getenv("HOSTILE_LAUNCHER");
  return path != nullptr ? WindowsPath(path) : std::string();
}

std::string ProbeImagePath() {
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, length);
  return path.substr(0, path.find_last_of('\\') + 1) + "hostile_probe.exe";
}

JobProcess::JobProcess(const std::string& commandLine, const std::string& environment,
                       const std::string& currentDirectory) {
  job = CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return;
  std::string line = commandLine;
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info;
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                      const_cast<char*>(environment.c_str()), currentDirectory.c_str(), &startup,
                      &info)) {
    return;
  }
  process = info.hProcess;
  thread = info.hThread;
  if (!AssignProcessToJobObject(job, process)) {
    TerminateProcess(process, 1);
    CloseHandle(thread);
    CloseHandle(process);
    process = thread = nullptr;
  }
}

JobProcess::~JobProcess() {
  if (job != nullptr) {
    TerminateJobObject(job, 1);
    CloseHandle(job);
  }
  if (thread != nullptr) CloseHandle(thread);
  if (process != nullptr) CloseHandle(process);
}

void JobProcess::Resume() {
  if (thread != nullptr) ResumeThread(thread);
}

bool JobProcess::WaitForExit(DWORD milliseconds) {
  return process != nullptr && WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
}

DWORD JobProcess::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  if (process != nullptr) GetExitCodeProcess(process, &code);
  return code;
}

// Wine starts its desktop process for the first program that asks for a
// window; without a display it gives up after about a second. It is not
// something the launcher started, so it is not waited for.
int JobProcess::RunningOtherThanDesktop() const {
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[63];
  } ids;
  memset(&ids, 0, sizeof(ids));
  ids.list.NumberOfAssignedProcesses = 64;
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof(ids), nullptr)) {
    return -1;
  }
  if (ids.list.NumberOfProcessIdsInList == 0) return 0;
  int running = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
      if (ids.list.ProcessIdList[i] == entry.th32ProcessID && _stricmp(entry.szExeFile, "explorer.exe") != 0) {
        ++running;
      }
    }
  }
  CloseHandle(snapshot);
  return running;
}

bool JobProcess::WaitForJobToEmpty(DWORD milliseconds) {
  for (DWORD waited = 0;; waited += 10) {
    int running = RunningOtherThanDesktop();
    if (running <= 0) return running == 0;
    if (waited >= milliseconds) return false;
    Sleep(10);
  }
}

ULONGLONG JobProcess::CreationTime() const {
  FILETIME created, exited, kernel, user;
  return process != nullptr && GetProcessTimes(process, &created, &exited, &kernel, &user)
             ? ToUnits(created)
             : 0;
}

ULONGLONG JobProcess::ExitTime() const {
  FILETIME created, exited, kernel, user;
  return process != nullptr && GetProcessTimes(process, &created, &exited, &kernel, &user)
             ? ToUnits(exited)
             : 0;
}

std::vector<std::string> ReadProbeRecord(const std::string& recordPath) {
  std::vector<std::string> lines;
  std::istringstream text(ReadText(recordPath));
  std::string line;
  while (std::getline(text, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}
