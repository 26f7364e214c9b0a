/*
 * Carries a run from the launcher's own file to a started installer: it opens the file, locates
 * the archive, reads its directory, takes the guard, writes the entries and launches. Each step
 * uses what earlier ones filled in, and the first to fail decides the LaunchResult.
 */
#include "launcher/extract.h"

#include <windows.h>

#include <string.h>

#include "fs/disk_file.h"
#include "fs/scoped_buffer.h"
#include "fs/scoped_handle.h"
#include "fs/scratch_directory.h"
#include "launcher/extract_entries.h"
#include "launcher/guard.h"
#include "launcher/installer_start.h"
#include "launcher/own_file.h"
#include "payload/payload_format.h"
#include "payload/payload_reader.h"

namespace {

bool ReadFromDiskFile(void* file, uint32_t offset, uint32_t length, void* buffer) {
  return static_cast<DiskFile*>(file)->ReadAt(offset, length, buffer);
}

// The launcher's own file and the archive found in it.
struct Archive {
  DiskFile file;
  // Points at the `file` of this same object, so an Archive must stay where it was built. The size
  // is 0 until ReadDirectory sets it.
  PayloadSource source = {&file, ReadFromDiskFile, 0};
  PayloadArchive found = {};
};

// The order matters: LocateArchive needs the file's size, and the directoryLength it finds sizes
// the buffer that ReadArchiveDirectory fills.
bool ReadDirectory(Archive& archive, ScopedBuffer& directory) {
  return archive.file.GetSize(archive.source.size) &&
         LocateArchive(archive.source, archive.found) == PAYLOAD_OK &&
         directory.Allocate(archive.found.directoryLength) &&
         ReadArchiveDirectory(archive.source, archive.found, directory.Get()) == PAYLOAD_OK;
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
    // A failed wait or query reports 0, never a half-obtained code.
    installerExitCode = 0;
    return LAUNCH_NOT_STARTED;
  }
  return LAUNCH_DONE;
}

}  // namespace

LaunchResult ExtractAndLaunch(const wchar_t* arguments, const RunSettings& settings,
                              DWORD& installerExitCode) {
  installerExitCode = 0;
  // Allocated before anything is written, so a shortage of memory for the start fails the run
  // while no file exists yet.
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
  if (!ExtractEntries(archive.source, archive.found, directory.Get(), installerPath)) {
    return LAUNCH_EXTRACTION_FAILED;
  }
  // ExtractEntries clears the path first and fills it only for a name ending in ".exe", so empty
  // means there is nothing to start, which counts as success.
  if (installerPath[0] == '\0') return LAUNCH_DONE;
  // Started by its path, so only while that still leads to the directory held.
  if (GetScratchDirectory() == nullptr) return LAUNCH_EXTRACTION_FAILED;
  return Launch(installerPath, arguments, launcherPath, settings, startRoom.Get(), installerExitCode);
}
