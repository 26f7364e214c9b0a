// Holds a file open with no sharing for another process's test.
//
// usage: hostile_file_holder PATH READY_EVENT RELEASE_EVENT
//
// Opens PATH for reading and writing with share mode 0, signals READY_EVENT,
// then keeps the handle until RELEASE_EVENT is signalled. Exits with 1 when
// the file cannot be opened, without signalling.
#include <windows.h>

#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s PATH READY_EVENT RELEASE_EVENT\n", argv[0]);
    return 2;
  }
  HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
  HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
  if (ready == nullptr || release == nullptr) return 1;
  SetEvent(ready);
  WaitForSingleObject(release, INFINITE);
  CloseHandle(file);
  return 0;
}
