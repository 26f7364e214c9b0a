/*
 * Finds the payload archive at the end of a launcher by working backwards: the file's end, or the
 * start of its certificate table when it is signed, gives the footer, the footer gives the
 * directory, and the directory gives the entries. ReadArchive fills an ArchiveView along that
 * path. EntryRangeFault is to be asked about an entry before InflateEntry, which does not check
 * the entry's range itself. Faults come back as text, empty on success.
 */
#include "packer/archive_reader.h"

#include <stdio.h>
#include <zlib.h>

namespace {

constexpr size_t kChunkSize = 256 * 1024;

std::string Hex(uint64_t value) {
  char text[24];
  snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// zlib's inflate state, ended with its scope.
class Inflater {
 public:
  // inflateInit reads the allocator and input fields of the stream, so they must be zeroed first;
  // the member initialisers below run before this body.
  Inflater() { ready = inflateInit(&stream) == Z_OK; }
  ~Inflater() {
    if (ready) (void)inflateEnd(&stream);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool Ready() const { return ready; }
  z_stream& Stream() { return stream; }

 private:
  z_stream stream = {};
  bool ready = false;
};

std::string StreamFault(int status, const z_stream& stream) {
  // Z_NEED_DICT is a positive status rather than a zlib error, so it gets words of its own.
  if (status == Z_NEED_DICT) return "bad stream: it needs a preset dictionary";
  std::string reason = stream.msg != nullptr ? stream.msg : "zlib error " + std::to_string(status);
  return "bad stream: " + reason;
}

}  // namespace

// An archive end short of the file's size is what marks a file as signed. For a size beyond 32
// bits the answer is false and archiveEnd keeps the caller's value.
bool IsSigned(const unsigned char* head, size_t headLength, uint64_t fileSize, uint32_t& archiveEnd) {
  if (fileSize > UINT32_MAX) return false;
  uint32_t size = static_cast<uint32_t>(fileSize);
  archiveEnd = ArchiveEnd(head, headLength, size);
  return archiveEnd != size;
}

std::string ReadArchive(const InputFile& file, ArchiveView& view) {
  if (!file.Size(view.fileSize)) return "its size cannot be read";
  // The launcher sees a file of 4 GiB or more as 0xFFFFFFFF bytes long, and
  // its footer read would then start far beyond 2 GiB.
  if (view.fileSize > UINT32_MAX) return "the file is 4 GiB or larger, so its footer lies beyond 2 GiB";
  if (view.fileSize < FOOTER_SIZE) return "the file is too short to hold a footer";

  unsigned char head[PE_HEADER_PROBE_SIZE];
  size_t headLength = view.fileSize < sizeof(head) ? static_cast<size_t>(view.fileSize) : sizeof(head);
  if (!file.ReadAt(0, head, headLength)) return "the file cannot be read";
  view.end = static_cast<uint32_t>(view.fileSize);
  uint32_t archiveEnd = 0;
  if (IsSigned(head, headLength, view.fileSize, archiveEnd)) {
    view.certificateSize = view.end - archiveEnd;
    view.end = archiveEnd;
  }
  view.readLimit = view.end;
  // Checked again because view.end may have moved down to the certificate table; with fewer than
  // FOOTER_SIZE bytes before it, the subtraction below would wrap.
  if (view.end < FOOTER_SIZE) return "the file is too short to hold a footer before its certificate table";
  uint32_t footerOffset = view.end - FOOTER_SIZE;
  if (!IsReadPosition(footerOffset)) return "the footer starts at or beyond 2 GiB (" + Hex(footerOffset) + ")";

  unsigned char footerBytes[FOOTER_SIZE];
  if (!file.ReadAt(footerOffset, footerBytes, FOOTER_SIZE)) return "the footer cannot be read";
  view.footer = DecodeFooter(footerBytes);
  if (view.footer.magic != PAYLOAD_MAGIC) {
    return "wrong magic " + Hex(view.footer.magic) + " (expected " + Hex(PAYLOAD_MAGIC) +
           "): no payload archive ends this file";
  }

  uint32_t length = 0;
  if (!DirectoryLength(view.footer.entryCount, length)) {
    return "the directory length (" + std::to_string(view.footer.entryCount) +
           " entries of 76 bytes) is beyond 32 bits";
  }
  if (!IsReadPosition(view.footer.directoryOffset)) {
    return "the directory starts at or beyond 2 GiB (" + Hex(view.footer.directoryOffset) + ")";
  }
  // Checking the range before the allocation keeps a damaged entry count from asking for more
  // memory than the file has bytes.
  if (!RangeWithin(view.footer.directoryOffset, length, view.readLimit)) {
    return "the directory (" + std::to_string(length) + " bytes at " + Hex(view.footer.directoryOffset) +
           ") lies outside the file";
  }
  std::vector<unsigned char> directory(length);
  if (!file.ReadAt(view.footer.directoryOffset, directory.data(), length)) return "the directory cannot be read";
  view.entries.clear();
  for (uint32_t i = 0; i < view.footer.entryCount; ++i) {
    view.entries.push_back(DecodeEntry(directory.data() + static_cast<size_t>(i) * ENTRY_RECORD_SIZE));
  }
  return "";
}

std::string EntryRangeFault(const ArchiveView& view, const PayloadEntry& entry) {
  if (!IsReadPosition(entry.offset)) return "its data starts at or beyond 2 GiB (" + Hex(entry.offset) + ")";
  if (!RangeWithin(entry.offset, entry.packedSize, view.readLimit)) {
    // The second test, against the whole file, just words the fault. In a file of 1000 bytes whose
    // table starts at 900, 50 bytes at 880 end at 930, inside the file but in the table. The cast
    // loses nothing, as ReadArchive refuses larger files.
    bool intoTable = view.certificateSize != 0 && RangeWithin(entry.offset, entry.packedSize,
                                                              static_cast<uint32_t>(view.fileSize));
    return "its data (" + std::to_string(entry.packedSize) + " bytes at " + Hex(entry.offset) + ") " +
           (intoTable ? "reaches into the certificate table" : "lies outside the file");
  }
  return "";
}

std::string InflateEntry(const InputFile& file, const PayloadEntry& entry, const InflateSink& sink) {
  Inflater inflater;
  if (!inflater.Ready()) return "zlib could not start";
  z_stream& stream = inflater.Stream();
  std::vector<unsigned char> in(kChunkSize);
  std::vector<unsigned char> out(kChunkSize);
  uint64_t consumed = 0;
  uint64_t produced = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      // A zlib stream's checksum follows its compressed data, so a whole stream still has input
      // left while output is pending. An entry with a packedSize of 0 ends here on the first turn.
      if (consumed == entry.packedSize) return "bad stream: its data ends before the stream does";
      size_t length = entry.packedSize - consumed < kChunkSize ? static_cast<size_t>(entry.packedSize - consumed)
                                                               : kChunkSize;
      if (!file.ReadAt(entry.offset + consumed, in.data(), length)) return "its data cannot be read";
      consumed += length;
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(length);
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
    // Z_BUF_ERROR means that this call could make no progress; the next turn brings new input or
    // an emptied output buffer.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return StreamFault(status, stream);
    size_t length = out.size() - stream.avail_out;
    produced += length;
    // Tested before the sink is called, so the sink gets at most entry.size bytes however far the
    // stream would inflate. It may already hold part of the entry when a later fault is returned.
    if (produced > entry.size) {
      return "it inflates to more than its size of " + std::to_string(entry.size) + " bytes";
    }
    if (sink && length > 0 && !sink(out.data(), length)) return "the output could not be written";
  }
  if (produced != entry.size) {
    return "wrong size: it inflates to " + std::to_string(produced) + " bytes, its record says " +
           std::to_string(entry.size);
  }
  return "";
}
