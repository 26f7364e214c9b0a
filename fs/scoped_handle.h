// Scope-bound owners for Windows handles. Each traits type names the value
// its kind of handle uses for "none" and how it is released.
#pragma once

#include <windows.h>

struct FileHandleTraits {  // CreateFileA and friends: none is INVALID_HANDLE_VALUE
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Release(HANDLE handle) { (void)CloseHandle(handle); }
};

struct FindHandleTraits {  // FindFirstFileA: none is INVALID_HANDLE_VALUE
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Release(HANDLE handle) { (void)FindClose(handle); }
};

struct KernelHandleTraits {  // events, mappings, processes: none is null
  static HANDLE Invalid() { return nullptr; }
  static void Release(HANDLE handle) { (void)CloseHandle(handle); }
};

template <class Traits>
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle(handle) {}
  ~ScopedHandle() { Close(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  bool IsValid() const { return handle != Traits::Invalid(); }
  HANDLE Get() const { return handle; }

  // Gives the handle up to the caller, who then owns it.
  HANDLE Detach() {
    HANDLE released = handle;
    handle = Traits::Invalid();
    return released;
  }

  // Closes the handle now; safe to call again.
  void Close() {
    if (IsValid()) Traits::Release(handle);
    handle = Traits::Invalid();
  }

  // Releases the handle held and takes `other` in its place.
  void Reset(HANDLE other) {
    Close();
    handle = other;
  }

 private:
  HANDLE handle;
};

using ScopedFileHandle = ScopedHandle<FileHandleTraits>;
using ScopedFindHandle = ScopedHandle<FindHandleTraits>;
using ScopedKernelHandle = ScopedHandle<KernelHandleTraits>;

// A view from MapViewOfFile, unmapped when it leaves scope.
class ScopedMappedView {
 public:
  explicit ScopedMappedView(void* view) : view(view) {}
  ~ScopedMappedView() {
    if (view != nullptr) (void)UnmapViewOfFile(view);
  }
  ScopedMappedView(const ScopedMappedView&) = delete;
  ScopedMappedView& operator=(const ScopedMappedView&) = delete;

  char* Get() const { return static_cast<char*>(view); }

 private:
  void* view;
};
