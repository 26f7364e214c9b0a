#include "fs/system_random.h"

#include <windows.h>

#include "fs/system_library.h"

bool SystemRandom(void* buffer, unsigned long length) {
  // RtlGenRandom's exported name; it has no import library entry of its own.
  typedef BOOLEAN(WINAPI * GenRandomFn)(void*, ULONG);
  auto generate = SystemFunction<GenRandomFn>(ADVAPI32, "SystemFunction036");
  return generate != nullptr && generate(buffer, length) != 0;
}
