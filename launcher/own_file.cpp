#include "launcher/own_file.h"

#include "fs/scoped_handle.h"
#include "fs/system_library.h"

namespace {

// A path that was cut to fit would name some other file, so only a whole
// one is accepted.
bool GetLauncherPath(wchar_t (&path)[MAX_PATH]) {
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return length != 0 && length < MAX_PATH;
}

// The running image and a view of `file` are compared by the file behind
// them: identical bytes in another file do not pass.
bool IsRunningImage(HANDLE file) {
  typedef LONG(NTAPI * AreMappedFilesTheSameFn)(void*, void*);
  auto sameFile =
      SystemFunction<AreMappedFilesTheSameFn>("ntdll.dll", "NtAreMappedFilesTheSame");
  if (sameFile == nullptr) return true;
  ScopedKernelHandle mapping(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.IsValid()) return false;
  ScopedMappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 1));
  return view.Get() != nullptr && sameFile(OwnModule(), view.Get()) == 0;
}

}  // namespace

bool OpenOwnFile(DiskFile& file, wchar_t (&path)[MAX_PATH]) {
  if (!GetLauncherPath(path) || !file.OpenForReading(path)) return false;
  if (IsRunningImage(file.Handle())) return true;
  (void)file.Close();
  return false;
}
