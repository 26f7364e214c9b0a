/*
 * Runs ExtractAndLaunch inside the test process with its Windows and heap imports swapped for
 * fakes, and reports what it did in a DriverRun. RunDriver resets the file-wide `state`, copies
 * the options into it, installs DriverHooks, arms the state, makes the call, disarms it and then
 * copies the records out. A fake notes the call under the lock, then passes it to the saved
 * original, fails it, or answers for the system. Since `state` and `originals` are shared by the
 * whole process, two runs must not overlap. A suite calls PrepareScratch before its tests, because
 * SetUp and Run depend on the directory it sets.
 */
#include "tests/launcher/driver_run.h"

#include <windows.h>

#include <shellapi.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <new>

#include "fs/scratch_directory.h"
#include "launcher/extract.h"
#include "launcher/guard.h"
#include "launcher/installer_command.h"
#include "tests/support/account_seam.h"
#include "tests/support/guard_name.h"
#include "tests/support/import_hook.h"
#include "tests/support/steered_lookup.h"
#include "tests/support/wininit_redirect.h"

namespace {

// Enough for payloads of a few MiB on the pool: every thread's buffers, the
// decompressor of every piece, the files of cut entries held open together.
constexpr int kMaxHandles = 512;
// A full table does not stop the run: the fakes go on without recording more, and RunDriver
// reports it as trackingOverflowed, which ExpectNothingLeft turns into a test failure. Raise a
// limit when a bigger payload trips it.
constexpr int kMaxBlocks = 1024;
constexpr int kMaxAllocations = 4096;
constexpr int kMaxPaths = 512;
constexpr int kNoPath = -1;

// Only kThread changes what UntrackHandle does: it then checks whether the thread still runs.
// Events, mappings and process handles are kOther.
enum class HandleKind { kFile, kThread, kOther };

struct TrackedHandle {
  HANDLE handle;
  HandleKind kind;
  int createdNew;  // the index in `created` of a file made with CREATE_NEW, else kNoPath
};

struct TrackedBlock {
  void* block;
  size_t size;
};

// Everything the fakes see and decide. Plain arrays: a fake must not use the
// heap it is counting.
struct FakeState {
  // While false, no call is spoiled and no heap block is counted, so the test's own work around
  // the driver call stays out of the results.
  bool armed = false;
  wchar_t modulePath[MAX_PATH] = L"";
  ModuleFileAnswer moduleAnswer = ModuleFileAnswer::kWhole;

  Target target = Target::kNone;
  Fault fault = Fault::kNone;
  int faultAt = 0;  // 1-based index of the call of `target` to spoil
  int targetCalls = 0;
  // Still false after a run when `target` was called fewer than `faultAt` times, so a test that
  // raises `faultAt` step by step can tell that it has passed the last call.
  bool fired = false;
  DWORD processors = 0;
  char slowFile[MAX_PATH] = "";  // "\\name", or empty
  // The open handle whose writes are delayed. It is cleared at close, because the system may give
  // the same value to another file afterwards.
  HANDLE slowHandle = nullptr;
  uint32_t slowReadAt = 0;

  // In no fixed order: removing an entry moves the last one into its place. The same holds for
  // `blocks`.
  TrackedHandle open[kMaxHandles] = {};
  int openCount = 0;
  bool openOverflow = false;
  int threadsStarted = 0;
  int threadsRunningAtClose = 0;
  int transfersOnClosedHandles = 0;
  TrackedBlock blocks[kMaxBlocks] = {};
  int blockCount = 0;
  // 0 means no limit.
  size_t heapBudget = 0;
  size_t liveBytes = 0;  // in blocks given out, and asked of the heap just now
  size_t peakBytes = 0;
  bool blockOverflow = false;
  size_t allocations[kMaxAllocations] = {};
  int allocationCount = 0;

  // Paths in the order the opens were asked for, including opens that were spoiled or failed.
  char created[kMaxPaths][1024] = {};
  int createdCount = 0;
  // In the order the handles were closed, which can differ from the order in `created` when
  // several files are open at once.
  int finished[kMaxPaths] = {};  // indexes into `created`
  int finishedCount = 0;
  char queued[kMaxPaths][MAX_PATH] = {};  // every path given to MoveFileExA
  // refused[i] belongs to queued[i]; FakeMoveFileExA fills both at the same index.
  bool refused[kMaxPaths] = {};
  int queuedCount = 0;
  bool queuedOnlyDeletions = true;
  wchar_t commandLine[INSTALLER_COMMAND_LINE_LIMIT] = L"";
  int processStarts = 0;
  HANDLE process = nullptr;  // the last start's process handle
  int processWaits = 0;
  bool processArgumentsAsExpected = true;
  DWORD createProcessError = 0;
  bool realProcess = false;
  DWORD realExitCode = 0;

  LONG sameFileStatus = 0;
  int sameFileCalls = 0;
  DWORD shellExecuteError = 0;
  int shellExecutes = 0;
  char shellVerb[16] = "";
  char shellFile[MAX_PATH] = "";
  wchar_t shellParameters[INSTALLER_COMMAND_LINE_LIMIT] = L"";
  wchar_t shellDirectory[MAX_PATH] = L"";
  ULONG shellMask = 0;
  char guardName[512] = "";  // the guard the launcher file's run takes
  bool guardHeldAtStart = false;
  bool guardFreeAtShellExecute = false;
  int directoriesHeld = 0;
};

FakeState state;

// Made afresh where it lies: a temporary of this size would not fit the
// stack of every thread a test runs on.
void ResetState() {
  // Rebuilding the whole object sets each field to its initializer, so a field added to FakeState
  // needs no line here. It must run while no fake can be using `state`; RunDriver calls it before
  // the hooks go in.
  state.~FakeState();
  new (&state) FakeState();
}

// The launcher's pool calls the fakes from several threads at once. Each
// fake holds this lock around its bookkeeping alone, never across the call
// it passes on, so that the threads still overlap as they would without
// the driver. A critical section needs no block of the heap counted here.
class StateLock {
 public:
  StateLock() { InitializeCriticalSection(&section); }
  ~StateLock() { DeleteCriticalSection(&section); }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

  CRITICAL_SECTION section;
} stateLock;

// Holds stateLock until the end of the enclosing block. Where the real call follows in the same
// function, give it a block of its own that closes first. The owning thread may enter a critical
// section again, so nesting does not deadlock.
class Books {
 public:
  Books() { EnterCriticalSection(&stateLock.section); }
  ~Books() { LeaveCriticalSection(&stateLock.section); }
  Books(const Books&) = delete;
  Books& operator=(const Books&) = delete;
};

// The real functions, filled in by the DriverHooks constructor. A fake must call through here:
// calling the function by its name would go through the swapped import and land in the fake again.
struct Originals {
  decltype(&GetModuleFileNameW) getModuleFileName;
  decltype(&CreateFileA) createFile;
  decltype(&CreateFileW) createFileWide;
  decltype(&ReadFile) readFile;
  decltype(&WriteFile) writeFile;
  decltype(&CloseHandle) closeHandle;
  decltype(&GetShortPathNameA) getShortPathName;
  decltype(&FindFirstFileA) findFirstFile;
  decltype(&CreateProcessW) createProcess;
  decltype(&WaitForSingleObject) waitForSingleObject;
  decltype(&WaitForMultipleObjects) waitForMultipleObjects;
  decltype(&CreateThread) createThread;
  decltype(&CreateEventW) createEvent;
  decltype(&CreateFileMappingA) createFileMapping;
  decltype(&GetSystemInfo) getSystemInfo;
  void* (*malloc)(size_t);
  void* (*calloc)(size_t, size_t);
  void* (*realloc)(void*, size_t);
  void (*free)(void*);
} originals;

// Counts a call of `target` and tells whether it is the one to spoil. The
// caller holds the books.
bool SpoilThisCall(Target target) {
  if (!state.armed || state.target != target) return false;
  // The count rises for calls of the chosen target alone. With faultAt 3, calls 1 and 2 pass, call
  // 3 is spoiled, and call 4 passes again because 4 differs from 3. With faultAt 0 nothing is
  // spoiled, since the first call already counts as 1.
  if (++state.targetCalls != state.faultAt) return false;
  state.fired = true;
  return true;
}

// For fakes that do not hold the books yet. The lock is released on return, so a fake can then
// make the real call without it.
bool SpoilThisCallLocked(Target target) {
  Books books;
  return SpoilThisCall(target);
}

// The caller holds the books from here to UntrackHandle.
void TrackHandle(HANDLE handle, HandleKind kind = HandleKind::kOther, int createdNew = kNoPath) {
  if (state.openCount < kMaxHandles) {
    state.open[state.openCount++] = {handle, kind, createdNew};
  } else {
    state.openOverflow = true;
  }
}

// Returns the index in `open`, or -1 for a handle the books do not know.
int FindTracked(HANDLE handle) {
  for (int i = 0; i < state.openCount; ++i) {
    if (state.open[i].handle == handle) return i;
  }
  return -1;
}

// A thread's handle becomes signaled when the thread ends, so a wait of 0 milliseconds that times
// out means it still runs. The original is called so that this check does not pass through
// FakeWaitForSingleObject.
bool IsRunning(HANDLE thread) { return originals.waitForSingleObject(thread, 0) == WAIT_TIMEOUT; }

void UntrackHandle(HANDLE handle) {
  const int at = FindTracked(handle);
  // Handles that were not recorded are closed without a trace: those opened before the run was
  // armed, the directory hold that CountOpened counts apart, and the event that GuardExists opens
  // for a moment.
  if (at < 0) return;
  // Copied first, since the next line overwrites the slot. With three entries and at 0, entry 2
  // moves to slot 0 and the count becomes 2.
  const TrackedHandle tracked = state.open[at];
  state.open[at] = state.open[--state.openCount];
  // The wait needs a handle that is still open, so UntrackHandle has to run before the real
  // CloseHandle.
  if (tracked.kind == HandleKind::kThread && IsRunning(handle)) ++state.threadsRunningAtClose;
  // A file made with CREATE_NEW counts as finished once its handle is closed. The index into
  // `created` is kept instead of a second copy of the path.
  if (tracked.createdNew != kNoPath && state.finishedCount < kMaxPaths) {
    state.finished[state.finishedCount++] = tracked.createdNew;
  }
  if (handle == state.slowHandle) state.slowHandle = nullptr;
}

// Called before the heap is asked, so the peak includes requests still under way on other threads.
// The peak does not go down when such a request then fails.
void Take(size_t size) {
  state.liveBytes += size;
  if (state.liveBytes > state.peakBytes) state.peakBytes = state.liveBytes;
}

// `size` bytes taken from the budget, which only malloc's blocks meet: the
// launcher asks nothing else. False when they do not fit in it.
bool Reserve(size_t size) {
  // Comparing with `heapBudget - size` avoids a sum that could overflow, and the test of `size`
  // before it keeps the subtraction from wrapping. With a budget of 100 and 70 live, 30 bytes fit
  // (70 > 70 is false) and 31 do not (70 > 69).
  if (state.heapBudget != 0 && (size > state.heapBudget || state.liveBytes > state.heapBudget - size)) {
    return false;
  }
  Take(size);
  return true;
}

// The bytes of a block were reserved when it was asked for.
void TrackBlock(void* block, size_t size) {
  // The heap refused the request, so its reservation is given back. FakeMalloc and FakeCalloc pass
  // null here on purpose; leaving the call out would keep the bytes counted as live.
  if (block == nullptr) {
    state.liveBytes -= size;
    return;
  }
  if (state.blockCount < kMaxBlocks) {
    state.blocks[state.blockCount++] = {block, size};
  } else {
    // The bytes of a block with no entry stay in liveBytes, because UntrackBlock will not find it.
    // The heap figures of such a run are not to be relied on.
    state.blockOverflow = true;
  }
}

// A null pointer, or a block allocated before the run was armed, matches no entry and changes
// nothing.
void UntrackBlock(void* block) {
  for (int i = 0; i < state.blockCount; ++i) {
    if (state.blocks[i].block == block) {
      state.liveBytes -= state.blocks[i].size;
      state.blocks[i] = state.blocks[--state.blockCount];
      return;
    }
  }
}

// Cuts the text to what fits and always ends it with a null: with capacity 16, a text of 20
// characters keeps its first 15. The capacity must be at least 1, or `capacity - 1` wraps around.
void CopyBounded(char* dest, size_t capacity, const char* source) {
  size_t length = strlen(source);
  if (length >= capacity) length = capacity - 1;
  memcpy(dest, source, length);
  dest[length] = '\0';
}

// What the launcher hands a wide call, in the ANSI code page the tests
// compare in; "(unconvertible)" where it cannot be had whole.
void CopyNarrowed(char* dest, size_t capacity, const wchar_t* source) {
  // The length -1 converts the terminator too, so a successful result is a complete string. A
  // buffer that is too small gives 0 and leads to the marker text.
  int length = WideCharToMultiByte(CP_ACP, 0, source, -1, dest, static_cast<int>(capacity), nullptr, nullptr);
  if (length == 0) CopyBounded(dest, capacity, "(unconvertible)");
}

void CopyBounded(wchar_t* dest, size_t capacity, const wchar_t* source) {
  size_t length = wcslen(source);
  if (length >= capacity) length = capacity - 1;
  memcpy(dest, source, length * sizeof(wchar_t));
  dest[length] = L'\0';
}

// Compares without regard to case. An empty tail matches nothing, so a run that names no slow file
// slows none.
bool EndsWith(const char* text, const char* tail) {
  const size_t length = strlen(text);
  const size_t tailLength = strlen(tail);
  return tailLength != 0 && length >= tailLength && _stricmp(text + length - tailLength, tail) == 0;
}

DWORD WINAPI FakeGetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  // A null module asks for the path of the running program, which here is the test executable.
  // Answering with the launcher file's path makes the code under test read its payload from there.
  // Other modules get the real answer.
  if (!state.armed || module != nullptr) return originals.getModuleFileName(module, buffer, size);
  CopyBounded(buffer, size, state.modulePath);
  switch (state.moduleAnswer) {
    case ModuleFileAnswer::kZero:
      return 0;
    // This is how the real function reports a buffer that is too small: the text is cut, the
    // return value equals the buffer size and the last error is set.
    case ModuleFileAnswer::kTruncated:
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return size;
    default:
      return static_cast<DWORD>(wcslen(buffer));
  }
}

// Records the path a CreateFile call was given and tells whether the call
// is the one to spoil; `path` gets the record's index, kNoPath when there
// was no room.
bool RecordCreate(const char* narrowed, int& path) {
  Books books;
  path = kNoPath;
  // Recorded before the outcome is known. The index goes back to the caller so that CountOpened
  // can tie the handle to this path after the real call.
  if (state.armed && state.createdCount < kMaxPaths) {
    path = state.createdCount;
    CopyBounded(state.created[state.createdCount++], 1024, narrowed);
  }
  return SpoilThisCall(Target::kCreateFile);
}

// Counts a handle that a CreateFile call opened. The scratch directory's
// hold, listed and shared with no one who deletes, lasts until the process
// exits by design; it is counted apart.
void CountOpened(HANDLE handle, DWORD access, DWORD share, DWORD disposition, DWORD flags, int path) {
  if (!state.armed || handle == INVALID_HANDLE_VALUE) return;
  Books books;
  // FILE_LIST_DIRECTORY has the same bit value as FILE_READ_DATA, so the access mask alone does
  // not tell a directory from a file opened for reading. FILE_FLAG_BACKUP_SEMANTICS, which is
  // needed to open a directory, makes the difference.
  const bool hold = (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0 && (access & FILE_LIST_DIRECTORY) != 0 &&
                    (share & FILE_SHARE_DELETE) == 0;
  if (hold) {
    ++state.directoriesHeld;
    return;
  }
  // `createdNew` implies a valid index, and the use of `state.created[path]` below relies on that.
  // An open with another disposition, such as reading the launcher file, is tracked but does not
  // end up in `finished`.
  const bool createdNew = disposition == CREATE_NEW && path != kNoPath;
  TrackHandle(handle, HandleKind::kFile, createdNew ? path : kNoPath);
  // `slowFile` begins with a backslash, so it matches a whole file name: "\A.TXT" matches
  // "C:\T\A.TXT" but not "C:\T\BA.TXT".
  if (createdNew && EndsWith(state.created[path], state.slowFile)) state.slowHandle = handle;
}

HANDLE WINAPI FakeCreateFileA(LPCSTR path, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE templateFile) {
  int recorded = kNoPath;
  // A spoiled open returns before the system is asked, so no file appears on disk, though the path
  // is in `created`.
  if (RecordCreate(path, recorded)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle =
      originals.createFile(path, access, share, security, disposition, flags, templateFile);
  CountOpened(handle, access, share, disposition, flags, recorded);
  return handle;
}

// The launcher's own file, opened by its UTF-16 name.
HANDLE WINAPI FakeCreateFileW(LPCWSTR path, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE templateFile) {
  // Narrowed so that wide and ANSI opens share one list, `created`. The size equals that of one
  // record there. The real open below still gets the untouched UTF-16 path.
  char narrowed[1024];
  CopyNarrowed(narrowed, sizeof(narrowed), path);
  int recorded = kNoPath;
  if (RecordCreate(narrowed, recorded)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle =
      originals.createFileWide(path, access, share, security, disposition, flags, templateFile);
  CountOpened(handle, access, share, disposition, flags, recorded);
  return handle;
}

// A transfer through a handle that is not open (any more) reaches whatever
// the system gave that value to since: a fault even where it fails.
void CountTransfer(HANDLE file) {
  // Runs before the transfer and before any spoiling, so a stale handle is counted even when the
  // call itself is then made to fail.
  if (!state.armed) return;
  Books books;
  if (FindTracked(file) < 0) ++state.transfersOnClosedHandles;
}

// Set before the run is armed and only read while it is.
bool IsSlowRead(const OVERLAPPED* at) {
  // Only a positioned read can match, and 0 switches the delay off, so the read at offset 0 cannot
  // be chosen. The high half must be zero because slowReadAt holds 32 bits.
  return state.armed && state.slowReadAt != 0 && at != nullptr && at->Offset == state.slowReadAt &&
         at->OffsetHigh == 0;
}

BOOL WINAPI FakeReadFile(HANDLE file, LPVOID buffer, DWORD length, LPDWORD transferred,
                         LPOVERLAPPED overlapped) {
  // Sleeps without the lock, so that the other threads really get ahead of this read.
  if (IsSlowRead(overlapped)) Sleep(SLOW_READ_MILLISECONDS);
  CountTransfer(file);
  if (SpoilThisCallLocked(Target::kReadFile)) {
    // A short transfer is a real one of half the length that reports success: a request for 4096
    // bytes moves 2048. The caller can notice it only by comparing the transferred count. The
    // other faults move nothing and return FALSE.
    if (state.fault == Fault::kShort)
      return originals.readFile(file, buffer, length / 2, transferred, overlapped);
    if (transferred != nullptr) *transferred = 0;
    SetLastError(ERROR_READ_FAULT);
    return FALSE;
  }
  return originals.readFile(file, buffer, length, transferred, overlapped);
}

// The lock is needed here, unlike in IsSlowRead, because slowHandle changes during the run as
// files are opened and closed on several threads.
bool IsSlow(HANDLE file) {
  Books books;
  return state.armed && file == state.slowHandle;
}

BOOL WINAPI FakeWriteFile(HANDLE file, LPCVOID buffer, DWORD length, LPDWORD transferred,
                          LPOVERLAPPED overlapped) {
  if (IsSlow(file)) Sleep(SLOW_WRITE_MILLISECONDS);
  CountTransfer(file);
  if (SpoilThisCallLocked(Target::kWriteFile)) {
    // Half the buffer is really written, so the file is left short while the call returns success.
    if (state.fault == Fault::kShort)
      return originals.writeFile(file, buffer, length / 2, transferred, overlapped);
    if (transferred != nullptr) *transferred = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return originals.writeFile(file, buffer, length, transferred, overlapped);
}

BOOL WINAPI FakeCloseHandle(HANDLE handle) {
  // The entry goes before the real close. Once the handle is closed, another thread may be given
  // the same value and record it, and untracking afterwards would remove that new entry.
  if (state.armed) {
    Books books;
    UntrackHandle(handle);
  }
  return originals.closeHandle(handle);
}

HANDLE WINAPI FakeCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                               LPVOID parameter, DWORD flags, LPDWORD threadId) {
  if (SpoilThisCallLocked(Target::kCreateThread)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HANDLE thread = originals.createThread(security, stackSize, start, parameter, flags, threadId);
  // Tracked only after the real call has succeeded, so a failed or spoiled start adds neither a
  // thread nor a handle to the counts.
  if (state.armed && thread != nullptr) {
    Books books;
    ++state.threadsStarted;
    TrackHandle(thread, HandleKind::kThread);
  }
  return thread;
}

HANDLE WINAPI FakeCreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                               LPCWSTR name) {
  if (SpoilThisCallLocked(Target::kCreateEvent)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HANDLE event = originals.createEvent(security, manualReset, initialState, name);
  if (state.armed && event != nullptr) {
    Books books;
    TrackHandle(event);
  }
  return event;
}

HANDLE WINAPI FakeCreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protection,
                                     DWORD sizeHigh, DWORD sizeLow, LPCSTR name) {
  // This call is passed on unchanged and cannot be spoiled; the fake is here so that a mapping
  // left open shows up in handlesLeft.
  HANDLE mapping = originals.createFileMapping(file, security, protection, sizeHigh, sizeLow, name);
  if (state.armed && mapping != nullptr) {
    Books books;
    TrackHandle(mapping);
  }
  return mapping;
}

void WINAPI FakeGetSystemInfo(LPSYSTEM_INFO info) {
  originals.getSystemInfo(info);
  // The real answer is kept apart from the processor count, which lets a test fix the number the
  // launcher sees. 0 leaves the machine's own count.
  if (state.armed && state.processors != 0) info->dwNumberOfProcessors = state.processors;
}

DWORD WINAPI FakeGetShortPathNameA(LPCSTR path, LPSTR buffer, DWORD size) {
  if (SpoilThisCallLocked(Target::kShortPath)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return originals.getShortPathName(path, buffer, size);
}

HANDLE WINAPI FakeFindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA found) {
  // Shares the kShortPath target, and so one count, with FakeGetShortPathNameA: if that is called
  // first and this second, faultAt 2 spoils this one. The search handle is not tracked, since it
  // is closed with FindClose rather than CloseHandle.
  if (SpoilThisCallLocked(Target::kShortPath)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return originals.findFirstFile(pattern, found);
}

// A refused call is what Windows 9x and a locked-down system answer; the
// code under test then writes its WinInit.Ini line.
BOOL WINAPI FakeMoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags) {
  // The real MoveFileExA is not called, so a test run queues nothing on the machine. For that
  // reason `originals` has no entry for it.
  Books books;
  // A null new name together with MOVEFILE_DELAY_UNTIL_REBOOT is how Windows is asked to delete a
  // file at restart. Anything else would be a move or an immediate action.
  if (newName != nullptr || flags != MOVEFILE_DELAY_UNTIL_REBOOT) state.queuedOnlyDeletions = false;
  bool refuse = SpoilThisCall(Target::kMoveFileEx);
  if (state.queuedCount < kMaxPaths) {
    // Written before the next line advances queuedCount, so that both arrays use the same index.
    state.refused[state.queuedCount] = refuse;
    CopyBounded(state.queued[state.queuedCount++], MAX_PATH, existing);
  }
  if (!refuse) return TRUE;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// A real process that exits at once with `code`, for a driver that waits:
// the system's command processor, which every prefix has.
bool StartExitingProcess(DWORD code, PROCESS_INFORMATION& process) {
  // An array rather than a literal, because CreateProcessW may write to its command line. The
  // fixed text takes 36 characters and the largest exit code 10 more, so 64 is enough with the
  // terminator.
  wchar_t commandLine[64];
  swprintf(commandLine, 64, L"C:\\windows\\system32\\cmd.exe /c exit %lu", static_cast<unsigned long>(code));
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  // Goes through the original, so this helper start is not recorded as one made by the launcher.
  // The caller owns both handles in `process`.
  return originals.createProcess(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup, &process) != 0;
}

// Records the start instead of doing it, and hands back two real handles so
// that the test sees whether the driver closes what it is given.
// Whether the guard's event is there for another copy of the launcher to
// find.
bool GuardExists() {
  // A named event exists only while some handle to it is open, so a successful open shows that the
  // guard is held. The handle is closed again at once, since keeping it would itself keep the
  // guard's name alive.
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, state.guardName);
  if (event == nullptr) return false;
  (void)CloseHandle(event);
  return true;
}

BOOL WINAPI FakeCreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                               LPSECURITY_ATTRIBUTES, BOOL inheritHandles, DWORD flags,
                               LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startup,
                               LPPROCESS_INFORMATION process) {
  ++state.processStarts;
  // The start and the guard are recorded before the injected error is considered, so a failed
  // start still shows its command line and whether the guard was held.
  state.guardHeldAtStart = GuardExists();
  CopyBounded(state.commandLine, INSTALLER_COMMAND_LINE_LIMIT, commandLine);
  if (state.createProcessError != 0) {
    SetLastError(state.createProcessError);
    return FALSE;
  }
  // 68 is sizeof(STARTUPINFOW) in a 32-bit program. A mismatch only clears the flag and the start
  // goes on, so that the test reports it instead of the driver taking its failure path.
  if (application != nullptr || inheritHandles || flags != NORMAL_PRIORITY_CLASS ||
      environment != nullptr || currentDirectory != nullptr || startup->cb != 68) {
    state.processArgumentsAsExpected = false;
  }
  if (state.realProcess) {
    if (!StartExitingProcess(state.realExitCode, *process)) return FALSE;
  } else {
    // Manual-reset and already signaled, so waiting on it returns at once, however often, as with
    // a process that has ended. An event has no exit code, so a run that needs one sets
    // realProcess. CreateEventA is not hooked, so the handles enter the books just once, below.
    process->hProcess = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    process->hThread = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    process->dwProcessId = 1;
    process->dwThreadId = 2;
  }
  Books books;
  state.process = process->hProcess;
  TrackHandle(process->hProcess);
  TrackHandle(process->hThread);
  return TRUE;
}

DWORD WINAPI FakeWaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // Counts calls, not completed waits: a wait that times out and is repeated counts each time.
  if (state.armed && state.process != nullptr && handle == state.process) ++state.processWaits;
  return originals.waitForSingleObject(handle, milliseconds);
}

DWORD WINAPI FakeWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL all, DWORD milliseconds) {
  // A call that lists the process handle among others counts once, wherever in the array it
  // stands.
  if (state.armed && state.process != nullptr && std::find(handles, handles + count, state.process) != handles + count) {
    ++state.processWaits;
  }
  return originals.waitForMultipleObjects(count, handles, all, milliseconds);
}

// The launcher's file is compared with this test executable's image, which
// it never is; the answer is the test's.
LONG NTAPI FakeAreMappedFilesTheSame(void*, void*) {
  ++state.sameFileCalls;
  return state.sameFileStatus;
}

BOOL WINAPI FakeShellExecuteExW(SHELLEXECUTEINFOW* info) {
  ++state.shellExecutes;
  // A null string is recorded as "(null)" so that a test can tell it from an empty one.
  CopyNarrowed(state.shellVerb, sizeof(state.shellVerb), info->lpVerb ? info->lpVerb : L"(null)");
  CopyNarrowed(state.shellFile, sizeof(state.shellFile), info->lpFile ? info->lpFile : L"(null)");
  CopyBounded(state.shellParameters, INSTALLER_COMMAND_LINE_LIMIT,
              info->lpParameters ? info->lpParameters : L"(null)");
  CopyBounded(state.shellDirectory, MAX_PATH, info->lpDirectory ? info->lpDirectory : L"(null)");
  state.shellMask = info->fMask;
  // Asked at the moment of the call, so it shows whether the launcher had let go of its guard
  // before handing over to the new process.
  state.guardFreeAtShellExecute = !GuardExists();
  if (state.shellExecuteError == 0) {
    PROCESS_INFORMATION process;
    // Without SEE_MASK_NOCLOSEPROCESS the caller asked for no handle. In a run without a real
    // process, success is reported and hProcess is left as the caller set it.
    if ((info->fMask & SEE_MASK_NOCLOSEPROCESS) == 0 || !state.realProcess) return TRUE;
    if (!StartExitingProcess(state.realExitCode, process)) return FALSE;
    (void)CloseHandle(process.hThread);
    // ShellExecuteExW hands back a process handle alone, so the thread handle was closed above.
    // From here the launcher owns this handle, and it counts as a leak if it stays open.
    info->hProcess = process.hProcess;
    Books books;
    state.process = process.hProcess;
    TrackHandle(process.hProcess);
    return TRUE;
  }
  SetLastError(state.shellExecuteError);
  return FALSE;
}

bool RunArmed() { return state.armed; }

// Counts the call and reserves its bytes; false for a call refused, spoiled
// or beyond the budget.
bool RecordAllocation(size_t size) {
  Books books;
  if (!state.armed) return true;
  // A spoiled request is left out of `allocations`, while one that exceeds the budget is listed,
  // because the size is recorded before Reserve decides.
  if (SpoilThisCall(Target::kMalloc)) return false;
  if (state.allocationCount < kMaxAllocations) state.allocations[state.allocationCount++] = size;
  return Reserve(size);
}

void TrackBlockLocked(void* block, size_t size) {
  Books books;
  TrackBlock(block, size);
}

// Fresh blocks hold a pattern, never zeros that could hide bytes left unset.
void* __cdecl FakeMalloc(size_t size) {
  if (!RecordAllocation(size)) return nullptr;
  void* block = originals.malloc(size);
  if (!state.armed) return block;
  if (block != nullptr) memset(block, 0xA5, size);
  // Called for a null block too, so that the bytes reserved by RecordAllocation are given back.
  TrackBlockLocked(block, size);
  return block;
}

void* __cdecl FakeCalloc(size_t count, size_t size) {
  // The product is capped when it would overflow: in 32 bits, 0x10000 elements of 0x10000 bytes
  // would wrap to 0, and SIZE_MAX is used instead. Take and TrackBlock get the same figure, so a
  // failed request leaves liveBytes where it was.
  const size_t bytes = size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size;
  if (state.armed) {
    Books books;
    Take(bytes);
  }
  void* block = originals.calloc(count, size);
  if (state.armed) TrackBlockLocked(block, bytes);
  return block;
}

void* __cdecl FakeRealloc(void* block, size_t size) {
  void* moved = originals.realloc(block, size);
  // The old entry is replaced only when there is a new block, since a failed resize leaves the old
  // one allocated. For a null `block` nothing is found to remove, and the result is simply a new
  // entry.
  if (state.armed && moved != nullptr) {
    Books books;
    UntrackBlock(block);
    Take(size);
    TrackBlock(moved, size);
  }
  return moved;
}

// The block leaves the books before it goes back to the heap, so that
// another thread given the same address is never struck off in its place.
void __cdecl FakeFree(void* block) {
  if (state.armed) {
    Books books;
    UntrackBlock(block);
  }
  originals.free(block);
}

// The swapped imports, for the length of one driver call.
class DriverHooks {
 public:
  // The hook members are constructed before this body runs, so their originals can be read here.
  // By then the imports already lead to the fakes, so nothing in this body may call a hooked
  // function whose original is not yet stored.
  DriverHooks() {
    originals.getModuleFileName = getModuleFileName.Original<decltype(&GetModuleFileNameW)>();
    originals.createFileWide = createFileWide.Original<decltype(&CreateFileW)>();
    originals.createFile = createFile.Original<decltype(&CreateFileA)>();
    originals.readFile = readFile.Original<decltype(&ReadFile)>();
    originals.writeFile = writeFile.Original<decltype(&WriteFile)>();
    originals.closeHandle = closeHandle.Original<decltype(&CloseHandle)>();
    originals.getShortPathName = getShortPathName.Original<decltype(&GetShortPathNameA)>();
    originals.findFirstFile = findFirstFile.Original<decltype(&FindFirstFileA)>();
    originals.createProcess = createProcess.Original<decltype(&CreateProcessW)>();
    originals.waitForSingleObject = waitForSingleObject.Original<decltype(&WaitForSingleObject)>();
    originals.waitForMultipleObjects = waitForMultipleObjects.Original<decltype(&WaitForMultipleObjects)>();
    originals.createThread = createThread.Original<decltype(&CreateThread)>();
    originals.createEvent = createEvent.Original<decltype(&CreateEventW)>();
    originals.createFileMapping = createFileMapping.Original<decltype(&CreateFileMappingA)>();
    originals.getSystemInfo = getSystemInfo.Original<decltype(&GetSystemInfo)>();
    originals.malloc = mallocHook.Original<void* (*)(size_t)>();
    originals.calloc = callocHook.Original<void* (*)(size_t, size_t)>();
    originals.realloc = reallocHook.Original<void* (*)(void*, size_t)>();
    originals.free = freeHook.Original<void (*)(void*)>();
  }

  // calloc and realloc are counted only when this executable imports them.
  bool AllHooked() const {
    return getModuleFileName.Hooked() && createFile.Hooked() && createFileWide.Hooked() &&
           readFile.Hooked() &&
           writeFile.Hooked() && closeHandle.Hooked() && getShortPathName.Hooked() &&
           moveFileEx.Hooked() && createProcess.Hooked() && lookUps.Hooked() &&
           findFirstFile.Hooked() && waitForSingleObject.Hooked() && waitForMultipleObjects.Hooked() &&
           createThread.Hooked() && createEvent.Hooked() && createFileMapping.Hooked() &&
           getSystemInfo.Hooked() && mallocHook.Hooked() && freeHook.Hooked();
  }

 private:
  ScopedImportHook getModuleFileName{"KERNEL32.dll", "GetModuleFileNameW",
                                     reinterpret_cast<void*>(&FakeGetModuleFileNameW)};
  ScopedImportHook createFileWide{"KERNEL32.dll", "CreateFileW",
                                  reinterpret_cast<void*>(&FakeCreateFileW)};
  ScopedImportHook createFile{"KERNEL32.dll", "CreateFileA",
                              reinterpret_cast<void*>(&FakeCreateFileA)};
  ScopedImportHook readFile{"KERNEL32.dll", "ReadFile", reinterpret_cast<void*>(&FakeReadFile)};
  ScopedImportHook writeFile{"KERNEL32.dll", "WriteFile", reinterpret_cast<void*>(&FakeWriteFile)};
  ScopedImportHook closeHandle{"KERNEL32.dll", "CloseHandle",
                               reinterpret_cast<void*>(&FakeCloseHandle)};
  ScopedImportHook getShortPathName{"KERNEL32.dll", "GetShortPathNameA",
                                    reinterpret_cast<void*>(&FakeGetShortPathNameA)};
  ScopedImportHook findFirstFile{"KERNEL32.dll", "FindFirstFileA",
                                 reinterpret_cast<void*>(&FakeFindFirstFileA)};
  ScopedImportHook moveFileEx{"KERNEL32.dll", "MoveFileExA",
                              reinterpret_cast<void*>(&FakeMoveFileExA)};
  ScopedImportHook createProcess{"KERNEL32.dll", "CreateProcessW",
                                 reinterpret_cast<void*>(&FakeCreateProcessW)};
  // Functions the code looks up at run time, for those the test answers.
  ScopedLookUpSteer lookUps{{{"NtAreMappedFilesTheSame", reinterpret_cast<void*>(&FakeAreMappedFilesTheSame)},
                             {"ShellExecuteExW", reinterpret_cast<void*>(&FakeShellExecuteExW)}},
                            &RunArmed};
  ScopedImportHook waitForSingleObject{"KERNEL32.dll", "WaitForSingleObject",
                                       reinterpret_cast<void*>(&FakeWaitForSingleObject)};
  ScopedImportHook waitForMultipleObjects{"KERNEL32.dll", "WaitForMultipleObjects",
                                          reinterpret_cast<void*>(&FakeWaitForMultipleObjects)};
  ScopedImportHook createThread{"KERNEL32.dll", "CreateThread", reinterpret_cast<void*>(&FakeCreateThread)};
  ScopedImportHook createEvent{"KERNEL32.dll", "CreateEventW", reinterpret_cast<void*>(&FakeCreateEventW)};
  ScopedImportHook createFileMapping{"KERNEL32.dll", "CreateFileMappingA",
                                     reinterpret_cast<void*>(&FakeCreateFileMappingA)};
  ScopedImportHook getSystemInfo{"KERNEL32.dll", "GetSystemInfo", reinterpret_cast<void*>(&FakeGetSystemInfo)};
  ScopedImportHook mallocHook{"msvcrt.dll", "malloc", reinterpret_cast<void*>(&FakeMalloc)};
  ScopedImportHook callocHook{"msvcrt.dll", "calloc", reinterpret_cast<void*>(&FakeCalloc)};
  ScopedImportHook reallocHook{"msvcrt.dll", "realloc", reinterpret_cast<void*>(&FakeRealloc)};
  ScopedImportHook freeHook{"msvcrt.dll", "free", reinterpret_cast<void*>(&FakeFree)};
};

// The paths of the [Rename] lines in `iniPath`, in file order; false in
// `onlyDeletions` for a line that is not "NUL=path".
std::vector<std::string> WinInitLines(const std::string& iniPath, bool& onlyDeletions) {
  // `onlyDeletions` is only ever set to false here, so a caller can pass in an earlier verdict and
  // have it narrowed. With "NUL=C:\OLD.TXT" under [Rename], the result gets "C:\OLD.TXT".
  std::vector<std::string> paths;
  std::string text = ReadText(iniPath);
  bool inRename = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Skips the line break. For a last line without one, `at` ends up past the text and the loop
    // stops.
    at = end + 2;
    if (!line.empty() && line[0] == '[') {
      // Any section header switches the state, so lines after a following section are ignored
      // again. The name is compared without regard to case.
      inRename = _stricmp(line.c_str(), "[Rename]") == 0;
      continue;
    }
    size_t equals = line.find('=');
    if (!inRename || equals == std::string::npos) continue;
    if (line.compare(0, equals, "NUL") != 0) onlyDeletions = false;
    paths.push_back(line.substr(equals + 1));
  }
  return paths;
}

// Each path given to MoveFileExA that it accepted or that has the next
// WinInit.Ini line, then the lines left over.
std::vector<std::string> QueuedEitherWay(const std::vector<std::string>& winInitLines) {
  // Relies on the lines standing in the order of the refusals. With A accepted, B and C refused,
  // and the lines B and D, the result is A, B, D: B matches its line, C does not match D and is
  // dropped, and D is appended at the end.
  std::vector<std::string> queued;
  size_t line = 0;
  for (int i = 0; i < state.queuedCount; ++i) {
    if (!state.refused[i]) {
      queued.push_back(state.queued[i]);
    } else if (line < winInitLines.size() && winInitLines[line] == state.queued[i]) {
      queued.push_back(winInitLines[line++]);
    }
  }
  queued.insert(queued.end(), winInitLines.begin() + line, winInitLines.end());
  return queued;
}

}  // namespace

ScopedTempDir* DriverFixture::base = nullptr;
std::string DriverFixture::scratch;

void DriverFixture::PrepareScratch(const std::vector<std::string>& levels) {
  // TMP and TEMP must point into this directory before GetScratchDirectory is called, or the
  // scratch directory would be made in the user's real temporary directory. Each level is nested
  // in the one before it.
  base = new ScopedTempDir("ed");
  std::string temp = base->Path();
  for (const std::string& level : levels) {
    temp += level + "\\";
    CreateDirectoryA(temp.c_str(), nullptr);
  }
  SetEnvironmentVariableA("TMP", temp.c_str());
  SetEnvironmentVariableA("TEMP", temp.c_str());
  // Under %TEMP%, where a run that is not elevated extracts.
  ScopedTokenAnswer user(TokenAnswer::kUser);
  const char* directory = GetScratchDirectory();
  // A failure becomes an empty string, which SetUp reports before a test can run.
  scratch = directory != nullptr ? directory : "";
}

void DriverFixture::TearDownTestSuite() {
  delete base;
  // Cleared so that a later suite that forgets PrepareScratch fails in SetUp rather than using a
  // deleted object.
  base = nullptr;
}

void DriverFixture::SetUp() {
  ASSERT_NE(nullptr, base) << "PrepareScratch was not called";
  ASSERT_FALSE(scratch.empty()) << "no scratch directory";
  // rfind from position 0 matches only at the start, so this checks that the scratch directory
  // lies under the test's own. Run deletes the files it finds in `scratch`, so a directory
  // elsewhere must stop the test here.
  ASSERT_EQ(0u, scratch.rfind(base->Path(), 0)) << scratch;
}

DriverRun RunDriver(const std::string& launcherFile, const std::string& arguments,
                    const RunOptions& options) {
  return RunDriver(Widen(launcherFile), Widen(arguments), options);
}

DriverRun RunDriver(const std::wstring& launcherFile, const std::wstring& arguments,
                    const RunOptions& options) {
  DriverRun run;
  // Declared outside the hooked block because the WinInit.Ini in it is read after the driver call.
  ScopedTempDir windowsDir("wd");
  const std::string iniPath = windowsDir / "WinInit.Ini";
  ResetState();
  CopyBounded(state.modulePath, MAX_PATH, launcherFile.c_str());
  // S-1-5-18 is the SID of the local system account. The guard's name is worked out from the
  // launcher file's bytes and the account, so it has to match the account that options.token makes
  // the launcher see.
  const std::string sid = options.token == TokenAnswer::kSystem ? "S-1-5-18" : UserSidText();
  CopyBounded(state.guardName, sizeof(state.guardName),
              GuardEventName(ReadBytes(Narrow(launcherFile)), sid).c_str());
  state.moduleAnswer = options.moduleAnswer;
  state.target = options.target;
  state.fault = options.fault;
  state.faultAt = options.faultAt;
  state.createProcessError = options.createProcessError;
  state.realProcess = options.realProcess;
  state.realExitCode = options.realExitCode;
  state.sameFileStatus = options.sameFileStatus;
  state.shellExecuteError = options.shellExecuteError;
  state.processors = options.processors;
  state.heapBudget = options.heapBudget;
  state.slowReadAt = options.slowReadAt;
  if (options.slowFile != nullptr) {
    CopyBounded(state.slowFile, sizeof(state.slowFile), (std::string("\\") + options.slowFile).c_str());
  }
  {
    // The hooks, the redirect and the token answer last until this block ends, so the copying of
    // results below runs without them.
    DriverHooks hooks;
    ScopedWinInitRedirect winInit(windowsDir.Path(), false);
    ScopedTokenAnswer token(options.token);
    run.hooked = hooks.AllHooked() && winInit.Hooked() && token.Hooked();
    // Without all the hooks the launcher could reach the real system, so it is not run, and
    // `hooked` tells the caller why the rest is empty.
    if (!run.hooked) return run;
    state.armed = true;
    RunSettings settings;
    DefaultRunSettings(settings);
    settings.mode = options.mode;
    if (options.commandTemplate != nullptr) {
      // The template is passed as characters and a length, and it must fit in `commandTemplate`.
      // The cast keeps bytes from 0x80 up positive: 0xE9 is stored as 233, not as -23.
      settings.templateLength = static_cast<uint32_t>(strlen(options.commandTemplate));
      for (uint32_t i = 0; i < settings.templateLength; ++i) {
        settings.commandTemplate[i] = static_cast<unsigned char>(options.commandTemplate[i]);
      }
    }
    run.launch = ExtractAndLaunch(arguments.c_str(), settings, run.installerExitCode);
    // The next run of the same file must not find this one's guard.
    ReleaseLauncherGuard();
    run.result = run.launch == LAUNCH_DONE;
    // Disarmed only after ReleaseLauncherGuard, so that handles closed there leave the books
    // before handlesLeft is taken.
    state.armed = false;
  }
  run.fired = state.fired;
  run.handlesLeft = state.openCount;
  run.blocksLeft = state.blockCount;
  run.peakHeapBytes = state.peakBytes;
  run.allocations.assign(state.allocations, state.allocations + state.allocationCount);
  // The path and allocation lists have no overflow flag, so a list that is exactly full is treated
  // as overflowed: 512 created paths already count, since a 513th would have been dropped
  // silently.
  run.trackingOverflowed = state.openOverflow || state.blockOverflow ||
                           state.allocationCount >= kMaxAllocations || state.createdCount >= kMaxPaths ||
                           state.finishedCount >= kMaxPaths || state.queuedCount >= kMaxPaths;
  for (int i = 0; i < state.createdCount; ++i) run.created.push_back(state.created[i]);
  // `finished` holds indexes, so each is looked up in `created` to get the path.
  for (int i = 0; i < state.finishedCount; ++i) run.finished.push_back(state.created[state.finished[i]]);
  run.threadsStarted = state.threadsStarted;
  run.threadsRunningAtClose = state.threadsRunningAtClose;
  run.transfersOnClosedHandles = state.transfersOnClosedHandles;
  for (int i = 0; i < state.queuedCount; ++i) {
    if (!state.refused[i]) run.queued.push_back(state.queued[i]);
  }
  // Set before WinInitLines gets it by reference, so the final value is false if either a
  // MoveFileExA call or a [Rename] line was not a deletion.
  run.queuedOnlyDeletions = state.queuedOnlyDeletions;
  run.winInitQueued = WinInitLines(iniPath, run.queuedOnlyDeletions);
  run.queuedEitherWay = QueuedEitherWay(run.winInitQueued);
  run.processStarts = state.processStarts;
  run.processWaits = state.processWaits;
  run.wideCommandLine = state.commandLine;
  run.commandLine = Narrow(state.commandLine);
  run.processArgumentsAsExpected = state.processArgumentsAsExpected;
  run.sameFileCalls = state.sameFileCalls;
  run.shellExecutes = state.shellExecutes;
  run.shellVerb = state.shellVerb;
  run.shellFile = state.shellFile;
  run.wideShellParameters = state.shellParameters;
  run.shellParameters = Narrow(state.shellParameters);
  run.shellDirectory = Narrow(state.shellDirectory);
  run.wideShellDirectory = state.shellDirectory;
  run.shellMask = state.shellMask;
  run.guardHeldAtStart = state.guardHeldAtStart;
  run.guardFreeAtShellExecute = state.guardFreeAtShellExecute;
  run.directoriesHeld = state.directoriesHeld;
  // Handles the driver leaked must not stay open into the next run.
  for (int i = 0; i < state.openCount; ++i) CloseHandle(state.open[i].handle);
  return run;
}

DriverRun DriverFixture::Run(const Bytes& file, const std::string& arguments,
                             const RunOptions& options) {
  return Run(file, Widen(arguments), options);
}

DriverRun DriverFixture::Run(const Bytes& file, const std::wstring& arguments,
                             const RunOptions& options) {
  // Files left by an earlier run would otherwise be mistaken for this run's, or stand in the way
  // of files made with CREATE_NEW.
  for (const std::string& name : ListDirectory(scratch)) DeleteFileA((scratch + name).c_str());
  // When the launcher file cannot be written, the driver is not called and an empty result comes
  // back.
  if (!WriteBytes(LauncherFile(), file)) return DriverRun();
  return RunDriver(Widen(LauncherFile()), arguments, options);
}

void ExpectNothingLeft(const DriverRun& run) {
  // The other figures mean nothing when the hooks were not in place, so this check ends the
  // function. It does not end the calling test.
  ASSERT_TRUE(run.hooked) << "an import of the test executable was not found";
  EXPECT_FALSE(run.trackingOverflowed);
  EXPECT_EQ(0, run.handlesLeft) << "handles left open";
  EXPECT_EQ(0, run.blocksLeft) << "heap blocks left allocated";
  EXPECT_EQ(0, run.threadsRunningAtClose) << "a thread's handle closed while the thread ran";
  EXPECT_EQ(0, run.transfersOnClosedHandles) << "reads or writes through a handle no longer open";
}

::testing::AssertionResult QueuedAllBut(const std::vector<std::string>& complete,
                                        const std::vector<std::string>& queued, size_t missing) {
  // Succeeds when `queued` is `complete` with exactly `missing` paths left out and the order kept.
  // For A, B, C with 1 missing, "A C" passes: the sizes add up to 3, and B is skipped on the way
  // to C. "C A" fails, because the search for A starts after C.
  bool matches = queued.size() + missing == complete.size();
  size_t at = 0;
  for (const std::string& path : queued) {
    while (at < complete.size() && complete[at] != path) ++at;
    matches = matches && at < complete.size();
    // Steps past the match, so a path queued twice needs two entries in `complete`.
    if (at < complete.size()) ++at;
  }
  if (matches) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "queued [";
  for (const std::string& path : queued) failure << " " << path;
  failure << " ] for the complete files [";
  for (const std::string& path : complete) failure << " " << path;
  return failure << " ] with " << missing << " left out";
}

// The image need not be a runnable program, because ExtractAndLaunch runs in the test process and
// FakeGetModuleFileNameW merely points it at the file that Run writes from these bytes.
Bytes DriverLauncher(const std::vector<TestEntry>& entries) {
  TestArchive archive;
  archive.image = ToBytes("a stand-in image: the driver reads only its first bytes");
  archive.entries = entries;
  return BuildArchive(archive);
}
