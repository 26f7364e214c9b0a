// One open operating-system file and the path it was opened under.
#pragma once

#include <windows.h>

#include <stdint.h>

// Reads and writes go to absolute offsets, one system call each that carries
// its offset, so callers never track a file position and several threads may
// read or write one file at once. A transfer succeeds only when every byte
// was moved; a partial one is reported as a failure and not undone.
//
// Offsets are handed to the system as signed 32-bit distances from the start
// with no high part, so 2 GiB (0x80000000) and beyond is out of reach: any
// operation given such an offset fails without touching the file.
//
// The object is open exactly when `name` is not empty.
class DiskFile {
 public:
  DiskFile();
  ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  bool IsOpen() const;

  // The system handle while open, for the calls this class does not wrap.
  HANDLE Handle() const { return handle; }

  // The path while open, "<unknown>" while closed.
  const char* GetName() const;

  // Cuts or extends the file to `offset` bytes.
  bool SetLength(uint32_t offset);

  // The file's size, 0xFFFFFFFF when it is 4 GiB or more. Fails for every size
  // whose low 32 bits are all set; `size` is unchanged on failure.
  bool GetSize(uint32_t& size);

  // True only when exactly `length` bytes arrived. After a short read the
  // bytes that did arrive stay in `buffer`.
  bool ReadAt(uint32_t offset, uint32_t length, void* buffer);

  // True only when exactly `length` bytes were written.
  bool WriteAt(uint32_t offset, uint32_t length, const void* buffer);

  // Opens an existing file for reading and writing with read sharing, or for
  // reading alone when writing is refused. Fails, leaving the object as it
  // was, when it is already open or the file cannot be opened.
  bool Open(const char* path);

  // Opens an existing file for reading alone, with read sharing, by its
  // exact UTF-16 name, which need have no ANSI form at all; GetName then
  // reports "<UTF-16 name>". Fails, leaving the object as it was, when it is
  // already open or the file cannot be opened.
  bool OpenForReading(const wchar_t* path);

  // Creates `path`, or empties it if it exists, then opens it as `Open` does.
  // Does not look at the object's state first: on an object that is already
  // open the file is still created or emptied, and then `Open` fails.
  bool Create(const char* path);

  // Creates `path` only when nothing of that name exists, and keeps the
  // handle of that creation, shared with no one: no file planted first, and
  // none put in its place afterwards, is ever written. Fails, leaving the
  // object as it was, when it is already open or the file cannot be created.
  bool CreateNew(const char* path);

  // Closes the handle. Returns false only when the system refused to close
  // it; the object is closed afterwards in every case.
  bool Close();

 private:
  // Takes over `opened` under `path`; false when it is INVALID_HANDLE_VALUE.
  bool Adopt(HANDLE opened, const char* path);

  HANDLE handle;
  char name[MAX_PATH];
};
