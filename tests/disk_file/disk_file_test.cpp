// DiskFile on real files: files held open by others, short reads at the end
// and sparse files of 4 GiB and more. Import hooks stand in
// only where Wine cannot fail on its own (a short write, a failing
// CloseHandle) and to see which system calls an operation makes.
#include "fs/disk_file.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>

#include "fs/scoped_handle.h"
#include "tests/support/import_hook.h"
#include "tests/support/test_files.h"
#include "tests/support/wide_text.h"

namespace {

// The digit at each offset is that offset, so a wrong result shows at once which bytes were read
// or overwritten.
const std::string kContent = "0123456789";

class DiskFileTest : public testing::Test {
 protected:
  // A failed write is reported with EXPECT_TRUE because gtest's ASSERT macros return without a
  // value and cannot be used in a function that returns one. The test then goes on with the path.
  std::string MakeFile(const std::string& name, const std::string& content = kContent) {
    std::string path = dir / name;
    EXPECT_TRUE(WriteText(path, content)) << path;
    return path;
  }

  // As a member of the fixture this outlives the locals of the test body, so every DiskFile and
  // ScopedFileHandle declared there is closed before the directory's destructor runs.
  ScopedTempDir dir{"diskfile"};
};

// OPEN_EXISTING keeps the helper from creating anything. The caller owns the returned handle,
// which is INVALID_HANDLE_VALUE when the open is refused.
HANDLE OpenWith(const std::string& path, DWORD access, DWORD share) {
  return CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Windows checks sharing in both directions: the new access against what present holders share,
// and their access against what the newcomer shares. Sharing everything here makes the second
// check pass, so for an existing file the answer depends on the holders' share mode alone.
bool OthersMayRead(const std::string& path) {
  ScopedFileHandle reader(
      OpenWith(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
  return reader.IsValid();
}

// Works like OthersMayRead for write access. The probing handle is closed on return, so it does
// not disturb the checks that follow.
bool OthersMayWrite(const std::string& path) {
  ScopedFileHandle writer(
      OpenWith(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
  return writer.IsValid();
}

// What the object reads from its file, or a marker saying which call failed.
std::string ReadAll(DiskFile& file) {
  uint32_t size = 0;
  if (!file.GetSize(size)) return "<size failed>";
  // For an empty file &bytes[0] is the address of the string's terminator, so ReadAt still gets a
  // valid pointer along with its length of 0.
  std::string bytes(size, '\0');
  if (!file.ReadAt(0, size, &bytes[0])) return "<read failed>";
  return bytes;
}

// Counts the file calls made from this executable while in scope, passing
// each on to the system.
class FileCallSpy {
 public:
  // Each replacement adds to one shared counter and then calls the system function with unchanged
  // arguments, so DiskFile behaves as usual while it is being counted.
  FileCallSpy()
      : seek("KERNEL32.dll", "SetFilePointer", reinterpret_cast<void*>(&CountedSetFilePointer)),
        read("KERNEL32.dll", "ReadFile", reinterpret_cast<void*>(&CountedReadFile)),
        write("KERNEL32.dll", "WriteFile", reinterpret_cast<void*>(&CountedWriteFile)),
        setEnd("KERNEL32.dll", "SetEndOfFile", reinterpret_cast<void*>(&CountedSetEndOfFile)),
        size("KERNEL32.dll", "GetFileSize", reinterpret_cast<void*>(&CountedGetFileSize)) {
    // The counter is static and outlives the spy, so each new spy, such as one per loop round, has
    // to start it at zero.
    calls = 0;
    // The replacements forward through these pointers, so they must be filled before the tested
    // object makes its first file call.
    originalSeek = seek.Original<decltype(&SetFilePointer)>();
    originalRead = read.Original<decltype(&ReadFile)>();
    originalWrite = write.Original<decltype(&WriteFile)>();
    originalSetEnd = setEnd.Original<decltype(&SetEndOfFile)>();
    originalSize = size.Original<decltype(&GetFileSize)>();
  }

  // All five hooks are required: a function left unhooked would go uncounted, and an expected
  // count of 0 would then prove nothing. Tests assert this before relying on Calls().
  bool Hooked() const {
    return seek.Hooked() && read.Hooked() && write.Hooked() && setEnd.Hooked() && size.Hooked();
  }
  int Calls() const { return calls; }

 private:
  // The replacements are static because the system's signatures leave no room for an object
  // pointer, which is also why the state they use is static.
  static DWORD WINAPI CountedSetFilePointer(HANDLE file, LONG distance, PLONG high, DWORD method) {
    ++calls;
    return originalSeek(file, distance, high, method);
  }
  static BOOL WINAPI CountedReadFile(HANDLE file, LPVOID buffer, DWORD length, LPDWORD done,
                                     LPOVERLAPPED overlapped) {
    ++calls;
    return originalRead(file, buffer, length, done, overlapped);
  }
  static BOOL WINAPI CountedWriteFile(HANDLE file, LPCVOID buffer, DWORD length, LPDWORD done,
                                      LPOVERLAPPED overlapped) {
    ++calls;
    return originalWrite(file, buffer, length, done, overlapped);
  }
  static BOOL WINAPI CountedSetEndOfFile(HANDLE file) {
    ++calls;
    return originalSetEnd(file);
  }
  static DWORD WINAPI CountedGetFileSize(HANDLE file, LPDWORD high) {
    ++calls;
    return originalSize(file, high);
  }

  // One counter and one set of originals serve the whole class, so only one spy may be alive at a
  // time.
  static inline int calls = 0;
  static inline decltype(&SetFilePointer) originalSeek = nullptr;
  static inline decltype(&ReadFile) originalRead = nullptr;
  static inline decltype(&WriteFile) originalWrite = nullptr;
  static inline decltype(&SetEndOfFile) originalSetEnd = nullptr;
  static inline decltype(&GetFileSize) originalSize = nullptr;

  ScopedImportHook seek, read, write, setEnd, size;
};

// ---------------------------------------------------------------------------
// The closed object

TEST_F(DiskFileTest, ClosedObjectRefusesEverythingWithoutSystemCalls) {
  std::string path = MakeFile("a.bin");
  struct Case {
    const char* label;
    // Brings a new object to the closed state by one of three routes; the checks afterwards are
    // the same for each.
    std::function<void(DiskFile&)> prepare;
  };
  const Case cases[] = {
      {"never opened", [](DiskFile&) {}},
      {"after a failed Open",
       [&](DiskFile& f) { EXPECT_FALSE(f.Open((dir / "missing").c_str())); }},
      {"after Close",
       [&](DiskFile& f) {
         // Inside a lambda a failing ASSERT_TRUE leaves only the lambda; the loop body below still
         // runs.
         ASSERT_TRUE(f.Open(path.c_str()));
         EXPECT_TRUE(f.Close());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DiskFile file;
    c.prepare(file);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_STREQ("<unknown>", file.GetName());

    // The spy starts after prepare, so the system calls of the Open and Close made there are not
    // counted.
    FileCallSpy spy;
    ASSERT_TRUE(spy.Hooked());
    char buffer[4] = {'#', '#', '#', '#'};
    // The 77 here and the '#' bytes above are markers: a refused call must leave its output
    // arguments as they were.
    uint32_t size = 77;
    EXPECT_FALSE(file.ReadAt(0, 4, buffer));
    EXPECT_FALSE(file.WriteAt(0, 4, "abcd"));
    EXPECT_FALSE(file.SetLength(0));
    EXPECT_FALSE(file.GetSize(size));
    // Closing an object that holds nothing counts as success, unlike the other operations.
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(0, spy.Calls());
    EXPECT_EQ(77u, size);
    EXPECT_EQ(0, memcmp(buffer, "####", 4));
  }
  EXPECT_EQ(kContent, ReadText(path));
}

// ---------------------------------------------------------------------------
// Open

TEST_F(DiskFileTest, OpenGivesReadingAndWritingAndLetsOthersOnlyRead) {
  std::string path = MakeFile("a.bin");
  DiskFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_STREQ(path.c_str(), file.GetName());
  // The object's handle shares reading but not writing, so the first probe gets in and the second
  // is turned away.
  EXPECT_TRUE(OthersMayRead(path));
  EXPECT_FALSE(OthersMayWrite(path));
  EXPECT_TRUE(file.WriteAt(2, 2, "ab"));
  // Two bytes at offset 2 replace the digits 2 and 3. The result is checked through the object's
  // own handle here, and again from the file after Close.
  EXPECT_EQ("01ab456789", ReadAll(file));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ("01ab456789", ReadText(path));
}

// A reader elsewhere that shares reading but not writing refuses the
// read-write open. (The read-only attribute would be the other case, but
// Wine running as root opens such files for writing all the same.)
TEST_F(DiskFileTest, OpenFallsBackToReadingAloneWhenWritingIsRefused) {
  std::string path = MakeFile("held.bin");
  // Sharing reading alone blocks any later open that asks to write, but lets one through that only
  // reads and itself shares reading.
  ScopedFileHandle reader(OpenWith(path, GENERIC_READ, FILE_SHARE_READ));
  ASSERT_TRUE(reader.IsValid());
  // Makes sure the system does refuse writing here; otherwise Open would succeed at its first
  // attempt and the fallback would go untested.
  ASSERT_FALSE(OthersMayWrite(path));
  DiskFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  EXPECT_STREQ(path.c_str(), file.GetName());
  EXPECT_EQ(kContent, ReadAll(file));
  // Open reports success in both modes, so a caller learns that it got reading alone only when
  // WriteAt or SetLength fails.
  EXPECT_FALSE(file.WriteAt(0, 2, "ab"));
  EXPECT_FALSE(file.SetLength(3));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(kContent, ReadText(path));
}

// Both attempts, read-write and then reading alone, have to fail before Open does. The object must
// then look as if it had never been opened.
TEST_F(DiskFileTest, OpenFailsAndStaysClosedWhenNeitherAccessIsGranted) {
  std::string locked = MakeFile("locked.bin");
  // A share mode of 0 refuses every further open for reading or writing, so the fallback to
  // reading fails as well.
  ScopedFileHandle owner(OpenWith(locked, GENERIC_READ, 0));
  ASSERT_TRUE(owner.IsValid());
  const std::string cases[] = {
      dir / "missing.bin",
      dir / "no-such-dir\\a.bin",
      dir.Path(),  // a directory is not a file
      locked,      // held by someone who shares nothing
      "",
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    DiskFile file;
    EXPECT_FALSE(file.Open(path.c_str()));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_STREQ("<unknown>", file.GetName());
  }
  EXPECT_FALSE(FileExists(dir / "missing.bin")) << "Open must not create files";
}

// An open object does not switch files: Open fails for another file, for the very file it holds
// and for a missing one, and the name, the handle and the content stay those of first.bin.
TEST_F(DiskFileTest, OpenOnAnOpenObjectFailsAndKeepsItsFile) {
  std::string first = MakeFile("first.bin", "first");
  std::string second = MakeFile("second.bin", "second");
  const std::string cases[] = {second, first, dir / "missing.bin"};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    DiskFile file;
    ASSERT_TRUE(file.Open(first.c_str()));
    EXPECT_FALSE(file.Open(path.c_str()));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_STREQ(first.c_str(), file.GetName());
    EXPECT_EQ("first", ReadAll(file));
    EXPECT_TRUE(NobodyHolds(second)) << "a handle was left on the second file";
  }
}

// ---------------------------------------------------------------------------
// OpenForReading

// By its exact UTF-16 name, which the ANSI code page need not hold: for
// reading alone, sharing reading, whatever access the file would allow.
TEST_F(DiskFileTest, OpenForReadingTakesAnyNameAndOnlyReads) {
  // The name mixes letters from different scripts with a surrogate pair, one character in two
  // UTF-16 units, so a conversion to a single-byte code page on the way would lose part of it.
  const std::wstring path = Widen(dir.Path()) + L"\u0141ukasz \u65E5\xD83D\xDE00.bin";
  ASSERT_TRUE(WriteBytes(path, Bytes(kContent.begin(), kContent.end())));
  DiskFile file;
  ASSERT_TRUE(file.OpenForReading(path.c_str()));
  EXPECT_TRUE(file.IsOpen());
  // GetName returns narrow text, so a file opened by its UTF-16 name gets a fixed placeholder. It
  // differs from "<unknown>", which marks a closed object.
  EXPECT_STREQ("<UTF-16 name>", file.GetName());
  EXPECT_EQ(kContent, ReadAll(file));
  EXPECT_FALSE(file.WriteAt(0, 2, "ab"));
  // This open shares both reading and writing, so the refusal can only come from the object's own
  // share mode.
  ScopedFileHandle writer(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_FALSE(writer.IsValid()) << "others may only read";
  // This one shares reading alone, so it would fail if the object's handle had write access. Its
  // success shows that the object asked for reading only.
  ScopedFileHandle reader(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(reader.IsValid());
  // Open already: refused, and the file kept.
  EXPECT_FALSE(file.OpenForReading(path.c_str()));
  EXPECT_EQ(kContent, ReadAll(file));
  EXPECT_TRUE(file.Close());
}

// Unlike a file locked for writing, these names leave nothing to open: a missing file, a missing
// parent, a directory and an empty name.
TEST_F(DiskFileTest, OpenForReadingFailsAndStaysClosedForWhatIsNoFile) {
  const std::wstring cases[] = {
      Widen(dir / "missing.bin"),
      Widen(dir / "no-such-dir\\a.bin"),
      Widen(dir.Path()),
      L"",
  };
  for (const std::wstring& path : cases) {
    SCOPED_TRACE(Printable(path));
    DiskFile file;
    EXPECT_FALSE(file.OpenForReading(path.c_str()));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_STREQ("<unknown>", file.GetName());
  }
}

// ---------------------------------------------------------------------------
// Create

TEST_F(DiskFileTest, CreateMakesOrEmptiesTheFileAndOpensIt) {
  // MakeFile runs while the array is being built, so the second path exists with ten bytes before
  // the loop starts, while the first is only a name.
  const std::string cases[] = {dir / "new.bin", MakeFile("existing.bin")};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    DiskFile file;
    ASSERT_TRUE(file.Create(path.c_str()));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_STREQ(path.c_str(), file.GetName());
    // Both cases meet here: the new file starts empty, and the existing one has lost its ten
    // bytes.
    EXPECT_EQ("", ReadAll(file));
    // Creating asks for no sharing, yet the handle the object ends up with shares reading, just as
    // after a plain Open.
    EXPECT_TRUE(OthersMayRead(path));
    EXPECT_FALSE(OthersMayWrite(path));
    EXPECT_TRUE(file.WriteAt(0, 3, "new"));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ("new", ReadText(path));
  }
}

// Create does not look at the object first: the named file is created or
// emptied, and only then does the Open fail.
TEST_F(DiskFileTest, CreateOnAnOpenObjectChangesTheNamedFileAndKeepsTheOldOne) {
  struct Case {
    const char* label;
    std::string target;
  };
  const Case cases[] = {
      {"missing file", dir / "created.bin"},
      {"existing file", MakeFile("emptied.bin", "to be emptied")},
  };
  std::string old = MakeFile("old.bin", "old");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DiskFile file;
    ASSERT_TRUE(file.Open(old.c_str()));
    // The false result does not mean that nothing happened. By now the target has been created, or
    // has lost its old text, and only the object itself is unchanged.
    EXPECT_FALSE(file.Create(c.target.c_str()));
    EXPECT_TRUE(FileExists(c.target));
    EXPECT_EQ("", ReadText(c.target));
    EXPECT_TRUE(NobodyHolds(c.target)) << "a handle was left on the named file";
    EXPECT_TRUE(file.IsOpen());
    EXPECT_STREQ(old.c_str(), file.GetName());
    EXPECT_EQ("old", ReadAll(file));
  }
}

// Here the failure comes at the creating step, before anything is emptied, so the content
// survives, in contrast to the test above.
TEST_F(DiskFileTest, CreateOfTheFileTheObjectHoldsFailsAndLeavesItAlone) {
  std::string path = MakeFile("held.bin");
  DiskFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  // Creating asks for no sharing, which the object's own handle prevents.
  EXPECT_FALSE(file.Create(path.c_str()));
  EXPECT_STREQ(path.c_str(), file.GetName());
  EXPECT_EQ(kContent, ReadAll(file));
}

TEST_F(DiskFileTest, CreateFailsWhenTheFileCannotBeMade) {
  std::string held = MakeFile("held.bin");
  // The reader would let others write, so Create is refused only because it asks for no sharing
  // while somebody else has the file open.
  ScopedFileHandle reader(OpenWith(held, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
  ASSERT_TRUE(reader.IsValid());
  const std::string cases[] = {
      dir / "no-such-dir\\a.bin",
      held,        // held by someone, if only for reading
      dir.Path(),  // a directory
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    DiskFile file;
    EXPECT_FALSE(file.Create(path.c_str()));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_STREQ("<unknown>", file.GetName());
  }
  // The refusal comes before the file is emptied, so all ten bytes are still there.
  EXPECT_EQ(kContent, ReadText(held));
  // Create makes the file only; a missing parent directory is not made on the way.
  EXPECT_FALSE(DirectoryExists(dir / "no-such-dir"));
}

// ---------------------------------------------------------------------------
// CreateNew

// The file is made by this call or not at all, and nobody else may open it
// while the object holds it.
TEST_F(DiskFileTest, CreateNewMakesOnlyAFileThatDidNotExist) {
  const std::string path = dir / "new.bin";
  DiskFile file;
  ASSERT_TRUE(file.CreateNew(path.c_str()));
  EXPECT_STREQ(path.c_str(), file.GetName());
  EXPECT_EQ("", ReadAll(file));
  // Stricter than Open and Create, whose handles let others read: until Close, even a reader that
  // shares everything is refused.
  EXPECT_FALSE(OthersMayRead(path));
  EXPECT_FALSE(OthersMayWrite(path));
  EXPECT_TRUE(file.WriteAt(0, 3, "new"));
  // Unlike Create, CreateNew on an open object leaves the disk alone: the check below finds no
  // second.bin.
  EXPECT_FALSE(file.CreateNew((dir / "second.bin").c_str())) << "already open";
  EXPECT_FALSE(FileExists(dir / "second.bin"));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ("new", ReadText(path));
}

// An existing file, a directory of that name and a missing parent all make the call fail. The old
// content and the free handle checked at the end show that the file was neither emptied nor kept
// open.
TEST_F(DiskFileTest, CreateNewLeavesWhateverBearsTheNameAlone) {
  const std::string existing = MakeFile("planted.bin", "planted");
  const std::string cases[] = {existing, dir.Path(), dir / "no-such-dir\\a.bin"};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    DiskFile file;
    EXPECT_FALSE(file.CreateNew(path.c_str()));
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ("planted", ReadText(existing));
  EXPECT_TRUE(NobodyHolds(existing));
}

// ---------------------------------------------------------------------------
// ReadAt, WriteAt, SetLength

TEST_F(DiskFileTest, ReadAtPositionsEveryRead) {
  // The temporary string from MakeFile lives until the end of the full expression, so its c_str()
  // stays valid throughout the Open call.
  DiskFile file;
  ASSERT_TRUE(file.Open(MakeFile("a.bin").c_str()));
  struct Case {
    uint32_t offset, length;
    const char* bytes;
  };
  // Out of order, so that a read relying on the previous position shows.
  const Case cases[] = {
      {5, 3, "567"}, {0, 2, "01"}, {8, 2, "89"}, {0, 10, "0123456789"}, {9, 1, "9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length);
    // The longest read is 10 bytes, so the zero-filled 16 always leave a terminator for
    // EXPECT_STREQ.
    char buffer[16] = {};
    EXPECT_TRUE(file.ReadAt(c.offset, c.length, buffer));
    EXPECT_STREQ(c.bytes, buffer);
  }
}

// A false result does not mean an untouched buffer: the bytes before the end of the file have been
// delivered.
TEST_F(DiskFileTest, ShortReadFailsAndKeepsTheBytesThatArrived) {
  DiskFile file;
  ASSERT_TRUE(file.Open(MakeFile("a.bin").c_str()));
  struct Case {
    uint32_t offset, length;
    std::string arrived;
  };
  const Case cases[] = {
      {7, 5, "789"},  // across the end
      {9, 2, "9"},
      {10, 1, ""},   // at the end
      {100, 4, ""},  // beyond it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length);
    // Eight markers are more than any case asks for, so stray writes show too. Reading 5 bytes at
    // offset 7 of the ten-byte file brings 3, and the buffer becomes "789#####".
    std::string buffer(8, '#');
    EXPECT_FALSE(file.ReadAt(c.offset, c.length, &buffer[0]));
    EXPECT_EQ(c.arrived + std::string(8 - c.arrived.size(), '#'), buffer);
  }
}

TEST_F(DiskFileTest, ZeroLengthReadAtAValidOffsetSucceeds) {
  DiskFile file;
  ASSERT_TRUE(file.Open(MakeFile("a.bin").c_str()));
  DiskFile empty;
  ASSERT_TRUE(empty.Open(MakeFile("empty.bin", "").c_str()));
  struct Case {
    DiskFile* file;
    uint32_t offset;
  };
  // Offset 10 is the end of the ten-byte file. Asking for no bytes there succeeds, whereas asking
  // for one fails as a short read.
  const Case cases[] = {{&file, 0}, {&file, 5}, {&file, 10}, {&empty, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file->GetName() << " at " << c.offset);
    char buffer[1] = {'#'};
    EXPECT_TRUE(c.file->ReadAt(c.offset, 0, buffer));
    EXPECT_EQ('#', buffer[0]);
  }
}

TEST_F(DiskFileTest, WriteAtPositionsEveryWrite) {
  std::string path = MakeFile("a.bin");
  DiskFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  // The steps give "01234567XY", then "ab234567XY", then 11 bytes with the "!". Writing at 13
  // leaves offsets 11 and 12 as the gap and makes 14 bytes in all.
  EXPECT_TRUE(file.WriteAt(8, 2, "XY"));
  EXPECT_TRUE(file.WriteAt(0, 2, "ab"));
  EXPECT_TRUE(file.WriteAt(10, 1, "!"));  // at the end: appends
  EXPECT_TRUE(file.WriteAt(13, 1, "z"));  // beyond it: the gap reads as zeros
  EXPECT_TRUE(file.WriteAt(4, 0, "-"));   // nothing to write
  EXPECT_TRUE(file.Close());
  // The length is passed explicitly because the literal holds zero bytes, at the first of which a
  // plain conversion would stop.
  EXPECT_EQ(std::string("ab234567XY!\0\0z", 14), ReadText(path));
}

TEST_F(DiskFileTest, ShortWriteFailsAndKeepsWhatWasWritten) {
  // Static because a member function of a local class cannot use the enclosing function's
  // automatic variables.
  static decltype(&WriteFile) realWriteFile = nullptr;
  struct Fake {
    static BOOL WINAPI WriteOneByteLess(HANDLE file, LPCVOID buffer, DWORD length, LPDWORD done,
                                        LPOVERLAPPED overlapped) {
      // The call returns success with a count one too low, so DiskFile can notice the loss only by
      // comparing that count with the length it asked for.
      return realWriteFile(file, buffer, length - 1, done, overlapped);
    }
  };
  std::string path = MakeFile("a.bin");
  DiskFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  {
    ScopedImportHook hook("KERNEL32.dll", "WriteFile",
                          reinterpret_cast<void*>(&Fake::WriteOneByteLess));
    ASSERT_TRUE(hook.Hooked());
    realWriteFile = hook.Original<decltype(&WriteFile)>();
    // Of the 4 bytes asked for, "abc" reaches offsets 2 to 4 and the digit 5 stays, which gives
    // the "01abc56789" expected below.
    EXPECT_FALSE(file.WriteAt(2, 4, "abcd"));
  }
  EXPECT_EQ("01abc56789", ReadAll(file)) << "the partial write is not undone";
}

TEST_F(DiskFileTest, SetLengthCutsAndExtends) {
  struct Case {
    uint32_t length;
    std::string content;
  };
  const Case cases[] = {
      {4, "0123"},
      {0, ""},
      {10, kContent},
      {13, kContent + std::string(3, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length);
    // The file is written anew for each case, so every length is applied to the same ten bytes.
    // The Close at the end of the round frees it for that.
    std::string path = MakeFile("a.bin");
    DiskFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    EXPECT_TRUE(file.SetLength(c.length));
    EXPECT_EQ(c.content, ReadAll(file));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(c.content, ReadText(path));
  }
}

// ---------------------------------------------------------------------------
// The 2 GiB limit on offsets

TEST_F(DiskFileTest, OffsetsFromTwoGibibytesFailWithoutTouchingTheFile) {
  std::string path = MakeFile("a.bin");
  DiskFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  // Taken as signed 32-bit seek distances these are all negative: 0xFFFFFFF6 is -10 and 0xFFFFFFFF
  // is -1. The first is the lowest offset that must be refused.
  const uint32_t offsets[] = {0x80000000u, 0x80000001u, 0x80000000u + 10, 0xC0000000u,
                              0xFFFFFFF6u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  for (uint32_t offset : offsets) {
    SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << offset);
    FileCallSpy spy;
    ASSERT_TRUE(spy.Hooked());
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_FALSE(file.ReadAt(offset, 4, buffer));
    // The offset is checked even when there is nothing to transfer, so a length of 0 does not get
    // past the limit.
    EXPECT_FALSE(file.ReadAt(offset, 0, buffer));
    EXPECT_FALSE(file.WriteAt(offset, 4, "abcd"));
    EXPECT_FALSE(file.WriteAt(offset, 0, "abcd"));
    EXPECT_FALSE(file.SetLength(offset));
    EXPECT_EQ(0, spy.Calls()) << "refused only after asking the system";
    EXPECT_EQ(0, memcmp(buffer, "####", 4));
  }
  EXPECT_EQ(kContent, ReadAll(file));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(kContent, ReadText(path));
}

// The last byte below the limit is within reach; the file grows sparse.
TEST_F(DiskFileTest, ReachesTheLastByteBelowTwoGibibytes) {
  DiskFile file;
  ASSERT_TRUE(file.Create((dir / "big.bin").c_str()));
  {
    FileCallSpy spy;
    ASSERT_TRUE(spy.Hooked());
    // The limit applies to the offset where a write starts, not to where it ends: one byte at
    // 0x7FFFFFFF makes the file 0x80000000 bytes long.
    EXPECT_TRUE(file.WriteAt(0x7FFFFFFFu, 1, "z"));
    // A count above zero also shows that the spy sees DiskFile's calls, which gives the zero
    // counts in the other tests their meaning.
    EXPECT_LT(0, spy.Calls());
  }
  uint32_t size = 0;
  EXPECT_TRUE(file.GetSize(size));
  EXPECT_EQ(0x80000000u, size);
  char last[2] = {};
  EXPECT_TRUE(file.ReadAt(0x7FFFFFFFu, 1, last));
  EXPECT_STREQ("z", last);
  // This is the largest length SetLength accepts. It cuts off exactly the byte written above.
  EXPECT_TRUE(file.SetLength(0x7FFFFFFFu));
  EXPECT_TRUE(file.GetSize(size));
  EXPECT_EQ(0x7FFFFFFFu, size);
}

// ---------------------------------------------------------------------------
// GetSize

// A sparse file of `size` bytes, made with the system's own 64-bit seek.
bool MakeSparseFile(const std::string& path, uint64_t size) {
  ScopedFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;
  // The size is split into the two halves SetFilePointer takes: 0x140000000 becomes high 1 and low
  // 0x40000000.
  LONG high = static_cast<LONG>(size >> 32);
  DWORD low = SetFilePointer(file.Get(), static_cast<LONG>(size & 0xFFFFFFFFu), &high, FILE_BEGIN);
  // A low half of 0xFFFFFFFF can be a real position, as for 0x1FFFFFFFF, so only the last error
  // tells it from a failure.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  // Moving the pointer does not change the file; setting the end at the new position gives it its
  // length without writing any data.
  return SetEndOfFile(file.Get()) != 0;
}

TEST_F(DiskFileTest, GetSizeReportsSizesBelow4GibibytesExactly) {
  // The 2 GiB limit on offsets does not apply to sizes: 0x80000000 is reported exactly, and so is
  // 0xFFFFFFFE, the largest size that is.
  const uint64_t sizes[] = {0, 1, 10, 65536, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu};
  for (uint64_t size : sizes) {
    SCOPED_TRACE(testing::Message() << "size 0x" << std::hex << size);
    std::string path = dir / "sized.bin";
    // The file is recreated under the same name without sharing, which works only because the
    // previous round's object was destroyed, and its handle closed, at the end of that round.
    ASSERT_TRUE(MakeSparseFile(path, size));
    DiskFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    uint32_t reported = 0x12345678u;
    EXPECT_TRUE(file.GetSize(reported));
    EXPECT_EQ(size, reported);
  }
}

// From 4 GiB on, the reported size is capped at 0xFFFFFFFF, so success with that value means "4
// GiB or more". A size whose low 32 bits are all ones fails instead, as 4 GiB - 1 and 8 GiB - 1
// show.
TEST_F(DiskFileTest, GetSizeOf4GibibytesAndMore) {
  struct Case {
    uint64_t size;
    bool known;
    uint32_t reported;
  };
  const Case cases[] = {
      {0xFFFFFFFFull, false, 0},            // 4 GiB - 1: its low part is the failure value
      {0x100000000ull, true, 0xFFFFFFFFu},  // 4 GiB
      {0x100000001ull, true, 0xFFFFFFFFu},  // 4 GiB + 1
      {0x140000000ull, true, 0xFFFFFFFFu},  // 5 GiB
      {0x1FFFFFFFFull, false, 0},           // 8 GiB - 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size 0x" << std::hex << c.size);
    std::string path = dir / "sparse.bin";
    ASSERT_TRUE(MakeSparseFile(path, c.size));
    DiskFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    uint32_t reported = 0x12345678u;
    EXPECT_EQ(c.known, file.GetSize(reported));
    // The 0 in the table is only a filler for sizes that are not known; a failed GetSize must
    // leave the caller's variable at its marker.
    EXPECT_EQ(c.known ? c.reported : 0x12345678u, reported);
  }
}

// ---------------------------------------------------------------------------
// Close and GetName

TEST_F(DiskFileTest, CloseReleasesTheHandleOnce) {
  std::string path = MakeFile("a.bin");
  DiskFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  // Shows that the probe notices a held file, so that its true answer after Close carries weight.
  EXPECT_FALSE(NobodyHolds(path));
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_STREQ("<unknown>", file.GetName());
  EXPECT_TRUE(NobodyHolds(path));
  EXPECT_TRUE(file.Close());
  ASSERT_TRUE(file.Open(path.c_str())) << "a closed object opens again";
  EXPECT_EQ(kContent, ReadAll(file));
}

TEST_F(DiskFileTest, DestructionCloses) {
  std::string path = MakeFile("a.bin");
  {
    DiskFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    // The same probe has to fail while the object lives; otherwise success after the scope would
    // not show that the destructor closed anything.
    EXPECT_FALSE(NobodyHolds(path));
  }
  EXPECT_TRUE(NobodyHolds(path));
}

TEST_F(DiskFileTest, CloseAfterAFailedCloseHandleReportsItAndStaysClosed) {
  // Both are static so that the local class below can reach them.
  static decltype(&CloseHandle) realCloseHandle = nullptr;
  static int closeCalls = 0;
  struct Fake {
    // The handle is really closed, so nothing leaks; only the result lies.
    static BOOL WINAPI CloseAndFail(HANDLE handle) {
      ++closeCalls;
      (void)realCloseHandle(handle);
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  };
  std::string path = MakeFile("a.bin");
  DiskFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  {
    ScopedImportHook hook("KERNEL32.dll", "CloseHandle",
                          reinterpret_cast<void*>(&Fake::CloseAndFail));
    ASSERT_TRUE(hook.Hooked());
    // The fake closes through this pointer, so it must be set before the object calls CloseHandle.
    realCloseHandle = hook.Original<decltype(&CloseHandle)>();
    // Counting starts here, so that only the two Close calls below can add to the expected 1.
    closeCalls = 0;
    EXPECT_FALSE(file.Close());
    // The object gives up its handle even though the system reported a failure. Keeping it would
    // make the next Close, or the destructor, close the same value again, which may by then belong
    // to another file.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_STREQ("<unknown>", file.GetName());
    EXPECT_TRUE(file.Close()) << "closing again has nothing to report";
    EXPECT_EQ(1, closeCalls);
  }
  EXPECT_TRUE(NobodyHolds(path));
}

// The name is the path as it was given, not the file's own name.
TEST_F(DiskFileTest, GetNameIsThePathAsPassed) {
  // The space and the capitals make the short and the lower-case spellings differ from the
  // original.
  std::string path = MakeFile("Some Name.bin");
  std::string forwardSlashes = path;
  for (char& c : forwardSlashes) {
    if (c == '\\') c = '/';
  }
  std::string lowerCase = path;
  // tolower is defined only for EOF and values that fit an unsigned char, so a char that may be
  // negative has to be converted first.
  for (char& c : lowerCase) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // Four spellings of one path: as created, in its short form, with forward slashes and in lower
  // case. Each opens the same file, and GetName must return each unchanged.
  const std::string cases[] = {path, ShortPath(path), forwardSlashes, lowerCase};
  for (const std::string& given : cases) {
    SCOPED_TRACE(given);
    ASSERT_FALSE(given.empty());
    DiskFile file;
    ASSERT_TRUE(file.Open(given.c_str()));
    EXPECT_STREQ(given.c_str(), file.GetName());
    EXPECT_EQ(kContent, ReadAll(file));
  }
}

}  // namespace
