#include "launcher/extract.h"

#include <windows.h>

#include <mbstring.h>
#include <string.h>
#include <zlib.h>

#include "fs/ansi_string.h"
#include "fs/disk_file.h"
#include "fs/restart_delete.h"
#include "fs/scoped_buffer.h"
#include "fs/scratch_directory.h"
#include "launcher/installer_start.h"
#include "launcher/own_file.h"
#include "payload/payload_format.h"

namespace {

constexpr size_t kLongPathSize = 1024;  // output path

bool IsLeadByte(unsigned char byte) { return _ismbblead(byte) != 0; }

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
  uLongf length = entry.size;
  if (uncompress(inflated.Get(), &length, packed.Get(), entry.packedSize) != Z_OK) return false;
  // A stream may end short of `size`; the file is still `size` bytes long,
  // and its tail holds zeros rather than whatever the heap held before.
  memset(inflated.Get() + length, 0, entry.size - length);
  return true;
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

  // The directory is new and this run's alone: a file already in it was
  // planted there.
  DiskFile output;
  if (!output.CreateNew(outputPath) || !output.WriteAt(0, entry.size, inflated.Get())) return false;
  (void)DeleteFileOnRestart(outputPath);  // a file that cannot be queued stays

  // A cut installer path would start some other program.
  if (IsInstallerName(entryName) && !CopyText(installerPath, MAX_PATH, outputPath)) return false;
  return true;
}

}  // namespace

bool IsInstallerName(const char* name) {
  const char* dot = FindLastChar(name, '.');
  return dot != nullptr && _mbsicmp(reinterpret_cast<const unsigned char*>(dot),
                                    reinterpret_cast<const unsigned char*>(".exe")) == 0;
}

bool ExtractAndLaunch(const char* arguments) {
  char launcherPath[MAX_PATH];
  Archive archive;
  if (!OpenOwnFile(archive.file, launcherPath)) return false;
  PayloadFooter footer;
  ScopedBuffer directory;
  if (!ReadDirectory(archive, footer, directory)) return false;

  char installerPath[MAX_PATH];
  memset(installerPath, 0, sizeof(installerPath));
  for (uint32_t i = 0; i < footer.entryCount; ++i) {
    PayloadEntry entry = DecodeEntry(directory.Get() + i * ENTRY_RECORD_SIZE);
    if (!ExtractEntry(archive, entry, installerPath)) return false;
  }
  return installerPath[0] == '\0' || StartInstaller(installerPath, arguments, launcherPath);
}
