/*
 * Starts a program suspended, puts it into a job and only then lets it run, so that the job can
 * answer for the whole tree. Both Start forms build an environment block, create the process and
 * hand it to Adopt, which takes over its handles. Wait then watches the program itself and, after
 * that, the job until it is empty. A ProcessTree serves one Start only, and its destructor ends
 * whatever the job still holds.
 */
#include "tests/support/process_runner.h"

#include <tlhelp32.h>

#include <string.h>
#include <wchar.h>

namespace {

// The `=` right after the name is what keeps TEMP from matching TEMPDIR=x. It is looked at only
// once the whole name has matched, so the index stays within the entry.
bool SameVariable(const char* entry, const std::string& name) {
  return _strnicmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

// A FILETIME is two 32-bit halves; joined, they can be compared and subtracted.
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
    // append() leaves out the entry's terminator, which the block needs between its strings.
    if (!replaced) block.append(entry).push_back('\0');
  }
  FreeEnvironmentStringsA(strings);
  for (const auto& variable : overrides) {
    block.append(variable.first).append("=").append(variable.second).push_back('\0');
  }
  block.push_back('\0');
  return block;
}

// The job goes first, since ending it also reaches children that outlived the program. Each handle
// is tested because Start can stop halfway, and `thread` is still open when the program was never
// resumed.
ProcessTree::~ProcessTree() {
  if (job != nullptr) {
    TerminateJobObject(job, 1);
    CloseHandle(job);
  }
  if (process != nullptr) CloseHandle(process);
  if (thread != nullptr) CloseHandle(thread);
}

bool ProcessTree::Start(const std::string& program, const std::string& commandLine,
                        const std::string& currentDirectory, const EnvironmentOverrides& overrides,
                        bool resume) {
  // A job left by an earlier Start, even a failed one, rules out another.
  if (job != nullptr) return false;
  job = CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return false;
  std::string environment = EnvironmentBlock(overrides);
  // CreateProcess takes a writable command line, hence the copy.
  std::string line = commandLine;
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  if (output != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
  }
  PROCESS_INFORMATION info;
  memset(&info, 0, sizeof(info));
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Read before the creation, so that time measured from here includes the cost of creating the
  // process.
  startCounter = now.QuadPart;
  // Suspended until it is in the job, so that whatever it starts joins too.
  if (!CreateProcessA(program.empty() ? nullptr : program.c_str(), &line[0], nullptr, nullptr,
                      output != nullptr, CREATE_SUSPENDED, &environment[0],
                      currentDirectory.empty() ? nullptr : currentDirectory.c_str(), &startup,
                      &info)) {
    return false;
  }
  return Adopt(info, resume);
}

bool ProcessTree::Adopt(const PROCESS_INFORMATION& info, bool resume) {
  // The handles are stored before anything can fail, so the destructor closes them in every case.
  process = info.hProcess;
  processId = info.dwProcessId;
  thread = info.hThread;
  if (!AssignProcessToJobObject(job, process) || (resume && !Resume())) {
    // A process that did not get into the job is out of the destructor's reach, so it has to be
    // ended here.
    TerminateProcess(process, 1);
    return false;
  }
  return true;
}

// Follows the same steps as the ANSI form, but always resumes the program.
bool ProcessTree::Start(const std::wstring& commandLine, const std::wstring& currentDirectory,
                        const std::vector<std::pair<std::wstring, std::wstring>>& overrides) {
  if (job != nullptr) return false;
  job = CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return false;
  std::wstring environment;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    bool replaced = false;
    for (const auto& variable : overrides) {
      replaced = replaced || (_wcsnicmp(entry, variable.first.c_str(), variable.first.size()) == 0 &&
                              entry[variable.first.size()] == L'=');
    }
    if (!replaced) environment.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& variable : overrides) {
    environment.append(variable.first).append(L"=").append(variable.second).push_back(L'\0');
  }
  environment.push_back(L'\0');
  std::wstring line = commandLine;
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info;
  memset(&info, 0, sizeof(info));
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  startCounter = now.QuadPart;
  // Without CREATE_UNICODE_ENVIRONMENT the block would be read as ANSI text.
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, &environment[0],
                      currentDirectory.empty() ? nullptr : currentDirectory.c_str(), &startup, &info)) {
    return false;
  }
  return Adopt(info, true);
}

bool ProcessTree::Resume() {
  // The thread handle is given up after one attempt, successful or not, so a second call returns
  // false.
  if (thread == nullptr) return false;
  bool resumed = ResumeThread(thread) != static_cast<DWORD>(-1);
  CloseHandle(thread);
  thread = nullptr;
  return resumed;
}

bool ProcessTree::WaitForExit(DWORD milliseconds) {
  return process != nullptr && WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
}

// STILL_ACTIVE is an ordinary number, 259, so a program that exits with it looks as if it were
// still running.
DWORD ProcessTree::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  if (process != nullptr) GetExitCodeProcess(process, &code);
  return code;
}

// Wine starts its desktop process for the first program that asks for a
// window; without a display it gives up after about a second. It is not
// something the program started, so it is not waited for.
int ProcessTree::RunningOtherThanDesktop() const {
  // The system's structure ends in an array of one id; the 63 behind it make room for 64.
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[63];
  } ids;
  memset(&ids, 0, sizeof(ids));
  ids.list.NumberOfAssignedProcesses = 64;
  if (job == nullptr ||
      !QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof(ids), nullptr)) {
    return -1;
  }
  if (ids.list.NumberOfProcessIdsInList == 0) return 0;
  int running = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof(entry);
  // The job gives only ids, so the snapshot supplies the names. A process that ended between the
  // two queries is not in the snapshot and so not counted.
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
      if (ids.list.ProcessIdList[i] == entry.th32ProcessID &&
          _stricmp(entry.szExeFile, "explorer.exe") != 0) {
        ++running;
      }
    }
  }
  CloseHandle(snapshot);
  return running;
}

// Polls every 5 ms, and asks at least once even when `milliseconds` is 0. A job that cannot be
// asked (-1) ends the wait at once with false.
bool ProcessTree::WaitForEmptyJob(DWORD milliseconds) {
  DWORD deadline = GetTickCount() + milliseconds;
  for (;;) {
    int running = RunningOtherThanDesktop();
    if (running <= 0) return running == 0;
    // The signed difference survives the tick counter's wrap: with a deadline of 5 and a count of
    // 0xFFFFFFFA it is -11, so the wait goes on.
    if (static_cast<LONG>(GetTickCount() - deadline) >= 0) return false;
    Sleep(5);
  }
}

ULONGLONG ProcessTree::CreationTime() const {
  FILETIME created, exited, kernel, user;
  return process != nullptr && GetProcessTimes(process, &created, &exited, &kernel, &user)
             ? ToUnits(created)
             : 0;
}

// Meaningful only once the program has exited; the system does not define the exit time before
// that.
ULONGLONG ProcessTree::ExitTime() const {
  FILETIME created, exited, kernel, user;
  return process != nullptr && GetProcessTimes(process, &created, &exited, &kernel, &user)
             ? ToUnits(exited)
             : 0;
}

// After a timeout on the program itself `started` is true, `finished` false and `exitCode` still
// STILL_ACTIVE.
TreeRun ProcessTree::Wait(DWORD milliseconds) {
  TreeRun run;
  if (process == nullptr) return run;
  run.started = true;
  DWORD started = GetTickCount();
  if (!WaitForExit(milliseconds)) return run;
  run.exitCode = ExitCode();
  DWORD waited = GetTickCount() - started;
  // The job gets what the program left of the time: 3000 ms used of 20000 leave 17000. Clamping at
  // 0 keeps the unsigned subtraction from wrapping.
  run.finished = WaitForEmptyJob(waited < milliseconds ? milliseconds - waited : 0);
  return run;
}

TreeRun RunProcessTree(const std::string& program, const std::string& commandLine,
                       const std::string& currentDirectory, const EnvironmentOverrides& overrides,
                       DWORD milliseconds) {
  // Being local, the tree ends any process still running when this returns.
  ProcessTree tree;
  if (!tree.Start(program, commandLine, currentDirectory, overrides)) return TreeRun();
  return tree.Wait(milliseconds);
}

std::string ProgramBesideThisOne(const std::string& name) {
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  // A length of MAX_PATH means the path was cut, which would give the wrong folder.
  if (length == 0 || length >= MAX_PATH) return "";
  std::string path(self, length);
  return path.substr(0, path.find_last_of('\\') + 1) + name;
}
