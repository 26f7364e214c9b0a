// Benchmark-only: links in place of USER32's import entries, so the
// launcher's own code runs unchanged but loads USER32.dll only when it first
// shows its message or formats a WININIT.INI line. Measures what the DLL
// costs at start-up; not part of the product.
#include <windows.h>

#include <stdarg.h>

namespace {

HMODULE user32 = nullptr;

FARPROC User32Function(const char* name) {
  if (user32 == nullptr) user32 = LoadLibraryA("user32.dll");
  return user32 != nullptr ? GetProcAddress(user32, name) : nullptr;
}

int WINAPI LazyMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  typedef int(WINAPI * MessageBoxFn)(HWND, LPCSTR, LPCSTR, UINT);
  auto show = reinterpret_cast<MessageBoxFn>(reinterpret_cast<void*>(User32Function("MessageBoxA")));
  return show != nullptr ? show(owner, text, caption, type) : 0;
}

int __cdecl LazyWsprintfA(LPSTR out, LPCSTR format, ...) {
  typedef int(WINAPI * FormatFn)(LPSTR, LPCSTR, va_list);
  auto formatter = reinterpret_cast<FormatFn>(reinterpret_cast<void*>(User32Function("wvsprintfA")));
  if (formatter == nullptr) return -1;
  va_list arguments;
  va_start(arguments, format);
  int length = formatter(out, format, arguments);
  va_end(arguments);
  return length;
}

}  // namespace

// The import slots the compiler calls through, defined here so the linker
// never pulls USER32's import library in.
extern "C" {
void* lazyMessageBoxSlot __asm__("__imp__MessageBoxA@16") = reinterpret_cast<void*>(&LazyMessageBoxA);
void* lazyWsprintfSlot __asm__("__imp__wsprintfA") = reinterpret_cast<void*>(&LazyWsprintfA);
}
