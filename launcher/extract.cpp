#include "launcher/extract.h"

#include <windows.h>

#include <mbstring.h>
#include <string.h>

#include "fs/ansi_string.h"
#include "fs/disk_file.h"
#include "fs/exact_names.h"
#include "fs/restart_delete.h"
#include "fs/scoped_buffer.h"
#include "fs/scoped_handle.h"
#include "fs/scratch_directory.h"
#include "launcher/guard.h"
#include "launcher/installer_start.h"
#include "launcher/own_file.h"
#include "payload/entry_name.h"
#include "payload/inflate.h"
#include "payload/payload_format.h"
#include "payload/payload_reader.h"

namespace {

constexpr size_t kLongPathSize = 1024;  // output path

bool IsLeadByte(unsigned char byte) { return _ismbblead(byte) != 0; }

bool ReadFromDiskFile(void* file, uint32_t offset, uint32_t length, void* buffer) {
  return static_cast<DiskFile*>(file)->ReadAt(offset, length, buffer);
}

// The launcher's own file and the archive found in it.
struct Archive {
  DiskFile file;
  PayloadSource source = {&file, ReadFromDiskFile, 0};
  PayloadArchive found = {};
};

bool ReadDirectory(Archive& archive, ScopedBuffer& directory) {
  return archive.file.GetSize(archive.source.size) &&
         LocateArchive(archive.source, archive.found) == PAYLOAD_OK &&
         directory.Allocate(archive.found.directoryLength) &&
         ReadArchiveDirectory(archive.source, archive.found, directory.Get()) == PAYLOAD_OK;
}

// The rules are judged on the name the file system will see: the UTF-16
// form that every ANSI call turns the bytes into. Bytes that are no
// characters of the code page have no such form.
bool IsAcceptedName(const char* entryName) {
  wchar_t wide[ENTRY_NAME_SIZE];  // never more units than the name has bytes
  return ToUtf16Exactly(entryName, wide, ENTRY_NAME_SIZE) && CheckEntryName(wide) == ENTRY_NAME_OK;
}

// The entry's place is checked before anything is allocated for it.
bool ReadAndInflate(Archive& archive, const PayloadEntry& entry, ScopedBuffer& packed,
                    ScopedBuffer& inflated) {
  if (CheckEntryRange(archive.found, entry) != PAYLOAD_OK || !packed.Allocate(entry.packedSize) ||
      ReadEntryData(archive.source, archive.found, entry, packed.Get()) != PAYLOAD_OK ||
      !inflated.Allocate(entry.size)) {
    return false;
  }
  return InflateEntryStream(packed.Get(), entry.packedSize, inflated.Get(), entry.size);
}

bool ExtractEntry(Archive& archive, const PayloadEntry& entry, char (&installerPath)[MAX_PATH]) {
  ScopedBuffer packed;
  ScopedBuffer inflated;
  if (!ReadAndInflate(archive, entry, packed, inflated)) return false;

  char entryName[ENTRY_NAME_SIZE];
  if (!CopyEntryName(entry, entryName) || !IsAcceptedName(entryName)) return false;

  const char* scratch = GetScratchDirectory();
  char outputPath[kLongPathSize] = "";
  if (scratch == nullptr || !AppendText(outputPath, sizeof(outputPath), scratch) ||
      !AppendText(outputPath, sizeof(outputPath), entryName)) {
    return false;
  }

  // The directory is new and this run's alone: a file already in it was
  // planted there.
  DiskFile output;
  if (!output.CreateNew(outputPath) || !output.WriteAt(0, entry.size, inflated.Get())) return false;
  (void)DeleteFileOnRestart(outputPath);  // a file that cannot be queued stays

  // A cut installer path would start some other program.
  if (IsInstallerName(entryName, IsLeadByte) && !CopyText(installerPath, MAX_PATH, outputPath)) return false;
  return true;
}

// Starts the installer and, in RUN_WAIT, waits for it to end. `room` holds
// START_ROOM_SIZE bytes.
LaunchResult Launch(const char* installerPath, const wchar_t* arguments, const wchar_t* launcherPath,
                    const RunSettings& settings, unsigned char* room, DWORD& installerExitCode) {
  const bool wait = settings.mode == RUN_WAIT;
  ScopedKernelHandle process(nullptr);
  StartResult started =
      StartInstaller(installerPath, arguments, launcherPath, settings, room, wait ? &process : nullptr);
  if (started == START_LINE_TOO_LONG) return LAUNCH_LINE_TOO_LONG;
  if (started == START_DECLINED) return wait ? LAUNCH_DECLINED : LAUNCH_DONE;
  if (started != START_RUNNING) return LAUNCH_NOT_STARTED;
  if (!wait) return LAUNCH_DONE;
  if (WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.Get(), &installerExitCode)) {
    installerExitCode = 0;
    return LAUNCH_NOT_STARTED;
  }
  return LAUNCH_DONE;
}

}  // namespace

LaunchResult ExtractAndLaunch(const wchar_t* arguments, const RunSettings& settings,
                              DWORD& installerExitCode) {
  installerExitCode = 0;
  ScopedBuffer startRoom;
  if (!startRoom.Allocate(START_ROOM_SIZE)) return LAUNCH_EXTRACTION_FAILED;
  wchar_t launcherPath[MAX_PATH];
  Archive archive;
  if (!OpenOwnFile(archive.file, launcherPath)) return LAUNCH_EXTRACTION_FAILED;
  ScopedBuffer directory;
  if (!ReadDirectory(archive, directory)) return LAUNCH_EXTRACTION_FAILED;
  // Nothing is written before the guard is held.
  if (!TakeLauncherGuard(archive.file, archive.found, directory.Get())) return LAUNCH_ALREADY_RUNNING;

  char installerPath[MAX_PATH];
  memset(installerPath, 0, sizeof(installerPath));
  for (uint32_t i = 0; i < archive.found.footer.entryCount; ++i) {
    PayloadEntry entry = DecodeEntry(directory.Get() + i * ENTRY_RECORD_SIZE);
    if (!ExtractEntry(archive, entry, installerPath)) return LAUNCH_EXTRACTION_FAILED;
  }
  if (installerPath[0] == '\0') return LAUNCH_DONE;
  // Started by its path, so only while that still leads to the directory held.
  if (GetScratchDirectory() == nullptr) return LAUNCH_EXTRACTION_FAILED;
  return Launch(installerPath, arguments, launcherPath, settings, startRoom.Get(), installerExitCode);
}
