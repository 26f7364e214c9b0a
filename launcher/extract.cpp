#include "launcher/extract.h"

#include <windows.h>

#include <mbstring.h>
#include <string.h>

#include "fs/ansi_string.h"
#include "fs/disk_file.h"
#include "fs/restart_delete.h"
#include "fs/scoped_buffer.h"
#include "fs/scratch_directory.h"
#include "launcher/command_line.h"
#include "payload/inflate.h"
#include "payload/payload_format.h"

namespace {

constexpr size_t kLongPathSize = 1024;  // output path and installer command line

bool IsLeadByte(unsigned char byte) { return _ismbblead(byte) != 0; }

// A path that was cut to fit would name some other file, so only a whole
// one is accepted.
bool GetLauncherPath(char (&path)[MAX_PATH]) {
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return length != 0 && length < MAX_PATH;
}

// The launcher's own file, and how far payload reads may reach in it.
struct Archive {
  DiskFile file;
  uint32_t end = 0;        // where the footer ends
  uint32_t readLimit = 0;  // `end` in a signed file; no limit otherwise
};

bool ReadPayload(Archive& archive, uint32_t offset, uint32_t length, void* buffer) {
  return RangeWithin(offset, length, archive.readLimit) && archive.file.ReadAt(offset, length, buffer);
}

// In a signed launcher the certificate table follows the footer; nothing
// may be read from it, since the signature does not cover it.
bool LocateArchiveEnd(Archive& archive) {
  uint32_t size = 0;
  if (!archive.file.GetSize(size)) return false;
  unsigned char head[PE_HEADER_PROBE_SIZE];
  uint32_t headLength = size < sizeof(head) ? size : sizeof(head);
  if (!archive.file.ReadAt(0, headLength, head)) return false;
  archive.end = ArchiveEnd(head, headLength, size);
  archive.readLimit = archive.end != size ? archive.end : 0xFFFFFFFFu;
  return true;
}

bool ReadDirectory(Archive& archive, PayloadFooter& footer, ScopedBuffer& directory) {
  unsigned char footerBytes[FOOTER_SIZE];
  if (!LocateArchiveEnd(archive) ||
      !ReadPayload(archive, archive.end - FOOTER_SIZE, FOOTER_SIZE, footerBytes)) {
    return false;
  }
  footer = DecodeFooter(footerBytes);
  uint32_t length = 0;
  return footer.magic == PAYLOAD_MAGIC && DirectoryLength(footer.entryCount, length) &&
         directory.Allocate(length) &&
         ReadPayload(archive, footer.directoryOffset, length, directory.Get());
}

bool ReadAndInflate(Archive& archive, const PayloadEntry& entry, ScopedBuffer& packed,
                    ScopedBuffer& inflated) {
  if (!packed.Allocate(entry.packedSize) ||
      !ReadPayload(archive, entry.offset, entry.packedSize, packed.Get()) ||
      !inflated.Allocate(entry.size)) {
    return false;
  }
  return InflateEntryStream(packed.Get(), entry.packedSize, inflated.Get(), entry.size);
}

bool ExtractEntry(Archive& archive, const PayloadEntry& entry, char (&installerPath)[MAX_PATH]) {
  ScopedBuffer packed;
  ScopedBuffer inflated;
  if (!ReadAndInflate(archive, entry, packed, inflated)) return false;

  // A name that could reach outside the scratch directory fails the run
  // before anything is written for it.
  char entryName[ENTRY_NAME_SIZE];
  if (!CopyEntryName(entry, entryName) || !IsBareEntryName(entryName, IsLeadByte)) return false;

  const char* scratch = GetScratchDirectory();
  char outputPath[kLongPathSize] = "";
  if (scratch == nullptr || !AppendText(outputPath, sizeof(outputPath), scratch) ||
      !AppendText(outputPath, sizeof(outputPath), entryName)) {
    return false;
  }

  DiskFile output;
  if (!output.Create(outputPath) || !output.WriteAt(0, entry.size, inflated.Get())) return false;
  (void)DeleteFileOnRestart(outputPath);  // a file that cannot be queued stays

  // A cut installer path would start some other program.
  if (IsInstallerName(entryName) && !CopyText(installerPath, MAX_PATH, outputPath)) return false;
  return true;
}

void StartInstaller(const char* installerPath, const char* arguments, const char* launcherPath) {
  char commandLine[kLongPathSize];
  FormatInstallerCommandLine(commandLine, sizeof(commandLine), installerPath, arguments,
                             launcherPath);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  memset(&process, 0, sizeof(process));
  // The launcher does not wait for the installer, nor look at whether it
  // started: there is nothing left for it to do either way.
  if (CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                     nullptr, &startup, &process)) {
    (void)CloseHandle(process.hThread);
    (void)CloseHandle(process.hProcess);
  }
}

}  // namespace

bool IsInstallerName(const char* name) {
  const char* dot = FindLastChar(name, '.');
  return dot != nullptr && _mbsicmp(reinterpret_cast<const unsigned char*>(dot),
                                    reinterpret_cast<const unsigned char*>(".exe")) == 0;
}

bool ExtractAndLaunch(const char* arguments) {
  char launcherPath[MAX_PATH];
  if (!GetLauncherPath(launcherPath)) return false;
  Archive archive;
  if (!archive.file.Open(launcherPath)) return false;
  PayloadFooter footer;
  ScopedBuffer directory;
  if (!ReadDirectory(archive, footer, directory)) return false;

  char installerPath[MAX_PATH];
  memset(installerPath, 0, sizeof(installerPath));
  for (uint32_t i = 0; i < footer.entryCount; ++i) {
    PayloadEntry entry = DecodeEntry(directory.Get() + i * ENTRY_RECORD_SIZE);
    if (!ExtractEntry(archive, entry, installerPath)) return false;
  }
  if (installerPath[0] != '\0') StartInstaller(installerPath, arguments, launcherPath);
  return true;
}
