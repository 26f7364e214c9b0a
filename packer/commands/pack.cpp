#include "packer/commands/pack.h"

#include <stdio.h>

#include <memory>

#include "packer/archive/archive_reader.h"
#include "packer/archive/compress.h"
#include "packer/archive/compress_entries.h"
#include "packer/archive/layout.h"
#include "packer/archive/name_rules.h"
#include "packer/archive/payload_tail.h"
#include "packer/host/display_text.h"
#include "packer/host/host_files.h"
#include "packer/pe/pe_image.h"
#include "payload/payload_format.h"
#include "payload/piece_index.h"

namespace {

constexpr size_t kCopyChunk = 1 << 20;
constexpr uint64_t kRebuiltImageLimit = 64u << 20;  // the launcher's is some 50 KiB
constexpr uint64_t kIconFileLimit = 64u << 20;

constexpr uint64_t kFileSizeLimit = 0x100000000ull;  // sizes are 32-bit fields

struct InputEntry {
  std::string path;
  EntryName name;
  InputFile file;
  uint64_t size = 0;
  Bytes stream;
  std::vector<StreamPiece> pieces;  // where the launcher cuts the stream
  std::string error;
};

// The part of the stub that becomes the new launcher's image.
struct Stub {
  InputFile file;
  PeHeaders pe;
  uint64_t imageLength = 0;
  Bytes rebuilt;  // the image with new resources; empty while the stub's own serves
};


// Reads the stub's image after the rules of pe_image.h, which keep a
// signature, data of another tool, or a payload that is not where the
// headers end the image from being carried into the launcher.
bool OpenStub(const PackOptions& options, Stub& stub, Console& console) {
  Fault error = stub.file.Open(options.stub);
  if (!error.empty()) {
    console.Report(Refusal("cannot open the stub " + options.stub + ": " + error));
    return false;
  }
  uint64_t size = 0;
  if (!stub.file.Size(size)) return console.Report(Refusal("cannot read the stub " + options.stub)), false;
  if (size >= READ_POSITION_LIMIT) {
    console.Report(Refusal("the stub " + options.stub + " is 2 GiB or larger; the launcher could not read past it"));
    return false;
  }
  Bytes head(size < PE_HEADERS_READ_SIZE ? static_cast<size_t>(size) : PE_HEADERS_READ_SIZE);
  unsigned char footer[FOOTER_SIZE];
  bool hasFooter = size >= FOOTER_SIZE;
  if (!stub.file.ReadAt(0, head.data(), head.size()) ||
      (hasFooter && !stub.file.ReadAt(size - FOOTER_SIZE, footer, FOOTER_SIZE))) {
    return console.Report(Refusal("cannot read the stub " + options.stub)), false;
  }
  StubTail tail = StubTail::NOTHING;
  std::string fault = ReadPeHeaders(head.data(), head.size(), stub.pe);
  if (fault.empty()) fault = StubFault(stub.pe, size, hasFooter ? footer : nullptr, tail);
  if (fault.empty() && tail == StubTail::PAYLOAD && !options.replacePayload) {
    fault = "already carries a payload; give --replace-payload to replace it";
  }
  // The zstd launcher decodes both codecs and says so in its image version;
  // any other stub would fail on every zstd entry when it runs.
  if (fault.empty() && options.codec == ENTRY_CODEC_ZSTD && stub.pe.minorImageVersion != ZSTD_STUB_IMAGE_VERSION) {
    fault = "decodes zlib streams only, not the zstd frames of --codec zstd: give the zstd stub (launcher_zstd.exe) "
            "or pack with --codec zlib";
  }
  if (!fault.empty()) return console.Report(Refusal("the stub " + options.stub + " " + fault)), false;
  stub.imageLength = stub.pe.imageEnd;
  return true;
}

// Passes the image to `sink` in order, in pieces; false when the stub
// cannot be read or the sink stops.
template <typename Sink>
bool ForEachImagePiece(const Stub& stub, Sink sink) {
  if (!stub.rebuilt.empty()) return sink(stub.rebuilt.data(), stub.rebuilt.size());
  std::vector<unsigned char> chunk(kCopyChunk);
  for (uint64_t offset = 0; offset < stub.imageLength;) {
    size_t length =
        stub.imageLength - offset < kCopyChunk ? static_cast<size_t>(stub.imageLength - offset) : kCopyChunk;
    if (!stub.file.ReadAt(offset, chunk.data(), length) || !sink(chunk.data(), length)) return false;
    offset += length;
  }
  return true;
}

// Names first, all of them, so that one run shows every name to fix.
bool CheckNames(const PackOptions& options, std::vector<std::unique_ptr<InputEntry>>& entries,
                Console& console) {
  bool fine = true;
  NameSet names;
  for (size_t i = 0; i < options.files.size(); ++i) {
    auto entry = std::make_unique<InputEntry>();
    entry->path = options.files[i];
    std::string broken = CheckNameToPack(BaseName(entry->path), options.codePage, entry->name);
    size_t earlier = 0;
    if (broken.empty() && !names.Add(entry->name, i, earlier)) {
      broken = "differs only in letter case from that of " + entries[earlier]->path +
               ", and Windows would write both to one file";
    }
    if (!broken.empty()) {
      console.Report(Refusal("cannot pack " + entry->path + ": the name " + Quoted(entry->name.text) + " " + broken));
      fine = false;
    }
    entries.push_back(std::move(entry));
  }
  return fine;
}

std::string TooLarge(const InputEntry& entry) {
  if (IsCut(entry.size)) {
    return "cannot pack " + entry.path + ": the launcher writes a large entry's pieces below 2 GiB in its file, "
           "at most " + CUT_ENTRY_LIMIT_TEXT + ", and its " + std::to_string(entry.size) + " bytes are more";
  }
  std::string packed = entry.stream.empty() ? "" : " and its " + std::to_string(entry.stream.size()) + " packed bytes";
  return "cannot pack " + entry.path + ": the launcher holds an entry's packed and inflated bytes in memory at "
         "once, at most " + ENTRY_MEMORY_LIMIT_TEXT + " together, and its " + std::to_string(entry.size) +
         " bytes" + packed + " are more";
}

bool OpenInputs(std::vector<std::unique_ptr<InputEntry>>& entries, Console& console) {
  for (auto& entry : entries) {
    Fault error = entry->file.Open(entry->path);
    if (!error.empty()) {
      console.Report(Refusal("cannot open " + entry->path + ": " + error));
      return false;
    }
    if (!entry->file.Size(entry->size)) return console.Report(Refusal("cannot read " + entry->path)), false;
    if (entry->size >= kFileSizeLimit) {
      console.Report(Refusal("cannot pack " + entry->path + ": it is 4 GiB or larger, and sizes are 32-bit"));
      return false;
    }
    // Refused before compressing: its stream can only add to it.
    if (!LauncherCanHold(entry->size, 0, IsCut(entry->size))) return console.Report(Refusal(TooLarge(*entry))), false;
  }
  return true;
}

std::string Percent(uint64_t part, uint64_t whole) {
  char text[16];
  snprintf(text, sizeof(text), "%.1f%%", whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / whole);
  return text;
}

std::string MiB(uint64_t bytes) {
  char text[32];
  snprintf(text, sizeof(text), "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// Progress goes to a terminal, for inputs large enough to wait for.
void CompressAll(std::vector<std::unique_ptr<InputEntry>>& entries, const PackOptions& options,
                 Console& console) {
  uint64_t total = 0;
  std::vector<CompressionJob> jobs;
  for (auto& entry : entries) {
    total += entry->size;
    jobs.push_back({entry->file, entry->size, entry->stream, entry->pieces, entry->error});
  }
  CompressionSettings settings;
  settings.codec = options.codec;
  settings.strength = options.strength;
  settings.zstdLevel = options.zstdLevel;
  settings.jobs = options.jobs;
  bool showProgress = console.IsTerminal() && total >= options.progressThreshold;
  CompressEntries(jobs, settings, [&](uint64_t done) {
    if (showProgress) console.ShowProgress("compressing: " + Percent(done, total) + " of " + MiB(total));
  });
  if (showProgress) console.EndProgress();
}

std::vector<PackedEntry> Packed(const std::vector<std::unique_ptr<InputEntry>>& entries) {
  std::vector<PackedEntry> packed;
  for (auto& entry : entries) packed.push_back({entry->name.encoded, entry->size, entry->stream.size(), entry->pieces});
  return packed;
}

// The image checksum covers the whole file, payload included.
Fault Checksum(const Stub& stub, const std::vector<std::unique_ptr<InputEntry>>& entries, const Bytes& tail,
               uint32_t& value) {
  PeChecksum checksum(ChecksumOffset(stub.pe));
  if (!ForEachImagePiece(stub, [&](const unsigned char* data, size_t length) {
        checksum.Add(data, length);
        return true;
      })) {
    return "cannot read the stub";
  }
  for (auto& entry : entries) checksum.Add(entry->stream.data(), entry->stream.size());
  checksum.Add(tail.data(), tail.size());
  value = checksum.Finish();
  return "";
}

// The image with `checksum` in its field, which lies in the first piece.
Fault CopyImage(const Stub& stub, uint32_t checksum, OutputFile& out) {
  Fault fault;
  bool first = true;
  bool read = ForEachImagePiece(stub, [&](const unsigned char* data, size_t length) {
    if (!first) return (fault = out.Write(data, length)).empty();
    first = false;
    Bytes piece(data, data + length);
    if (!StoreWithin(piece, ChecksumOffset(stub.pe), checksum)) {
      fault = "its checksum field lies beyond its image";
      return false;
    }
    return (fault = out.Write(piece.data(), piece.size())).empty();
  });
  if (!read && fault.empty()) fault = "cannot read the stub";
  return fault;
}

Fault WritePayload(const std::vector<std::unique_ptr<InputEntry>>& entries, const Bytes& tail, OutputFile& out) {
  for (auto& entry : entries) {
    Fault fault = out.Write(entry->stream.data(), entry->stream.size());
    if (!fault.empty()) return fault;
  }
  return out.Write(tail.data(), tail.size());
}

// Written beside the output and moved over it once whole, so a failed run
// leaves no half launcher.
bool WriteLauncher(const PackOptions& options, Stub& stub,
                   const std::vector<std::unique_ptr<InputEntry>>& entries, const Bytes& records,
                   const PayloadLayout& layout, Console& console) {
  std::string temporary;
  OutputFile out;
  Bytes tail = PayloadTail(Packed(entries), records, layout, stub.imageLength);
  uint32_t checksum = 0;
  Fault fault = Checksum(stub, entries, tail, checksum);
  if (fault.empty()) fault = CreateBeside(options.output, options.nameNumbers, out, temporary);
  if (fault.empty()) fault = CopyImage(stub, checksum, out);
  if (fault.empty()) fault = WritePayload(entries, tail, out);
  if (fault.empty()) fault = out.Close();
  stub.file.Close();  // nothing of it is read any more
  if (fault.empty()) fault = MoveOver(temporary, options.output);
  if (fault.empty()) return true;
  (void)out.Close();  // the file is removed whatever its close reports
  if (!temporary.empty()) RemoveFile(temporary);
  console.Report(Refusal("cannot write " + options.output + ": " + fault));
  return false;
}

const InputEntry* EntryToStart(const std::vector<std::unique_ptr<InputEntry>>& entries, unsigned codePage) {
  size_t started = StartedEntry(
      entries.size(), [&](size_t i) { return entries[i]->name.encoded.c_str(); }, LeadBytesOf(codePage));
  return started < entries.size() ? entries[started].get() : nullptr;
}

// Reads the author's icon file; reports why it cannot serve otherwise.
bool ReadIcon(const std::string& path, std::vector<IconImage>& images, Console& console) {
  InputFile file;
  uint64_t size = 0;
  Fault error = file.Open(path);
  if (!error.empty()) return console.Report(Refusal("cannot open the icon " + path + ": " + error)), false;
  Bytes bytes;
  if (file.Size(size) && size < kIconFileLimit) bytes.resize(static_cast<size_t>(size));
  if (bytes.size() != size || !file.ReadAt(0, bytes.data(), bytes.size())) {
    return console.Report(Refusal("cannot read the icon " + path + " (at most 64 MiB)")), false;
  }
  std::string fault = ReadIconFile(bytes, images);
  if (!fault.empty()) return console.Report(Refusal("cannot use the icon " + path + ": it " + fault)), false;
  return true;
}

// What the entry the launcher will start offers: its headers and resources.
struct Installer {
  const InputEntry* entry = nullptr;  // null when no entry is started
  std::string fault;                  // why it is no program the launcher can start
  std::vector<Resource> resources;    // empty where it has none readable
  std::string resourceFault;          // why they cannot be read, where it has some
};

Installer ReadInstaller(const std::vector<std::unique_ptr<InputEntry>>& entries, unsigned codePage) {
  Installer installer;
  installer.entry = EntryToStart(entries, codePage);
  if (installer.entry == nullptr) return installer;
  const InputEntry& entry = *installer.entry;
  if (entry.size == 0) return installer.fault = "is empty", installer;
  Bytes head(entry.size < PE_HEADERS_READ_SIZE ? static_cast<size_t>(entry.size) : PE_HEADERS_READ_SIZE);
  PeHeaders pe;
  if (!entry.file.ReadAt(0, head.data(), head.size())) return installer.fault = "cannot be read", installer;
  installer.fault = ReadPeHeaders(head.data(), head.size(), pe);
  if (installer.fault.empty()) installer.fault = StartableFault(pe);
  // An installer's resources only brand the launcher; unreadable ones count as none.
  uint32_t offset = 0, length = 0, rva = 0;
  if (installer.fault.empty() && ResourceSectionRange(pe, offset, length, rva)) {
    installer.resourceFault = ReadFileResources(entry.file, pe, installer.resources);
    if (!installer.resourceFault.empty()) installer.resources.clear();
  }
  return installer;
}

// The launcher starts its installer as a program: anything else fails there,
// with the launcher's message, on every machine.
bool CheckInstaller(const PackOptions& options, const Installer& installer, Console& console) {
  if (installer.entry == nullptr || installer.fault.empty() || options.allowNonExecutable) return true;
  console.Report(Refusal("cannot pack " + installer.entry->path + " as the installer the launcher starts: it " +
                         installer.fault + "; give --allow-non-executable to pack it anyway"));
  return false;
}

// An output that is one of the files read would be replaced by the launcher
// made of it: the installer, the icon, or the stub every later pack needs
// would be lost. Compared by identity, so that no hard link, symbolic link
// or other spelling of a name gets past.
bool CheckOutputIsNoInput(const PackOptions& options, const Stub& stub,
                          const std::vector<std::unique_ptr<InputEntry>>& entries, Console& console) {
  FileIdentity output, input;
  if (!IdentityOf(options.output, output)) return true;  // nothing there yet
  auto refuse = [&](const std::string& what) {
    console.Report(Refusal("the output " + options.output + " is " + what + "; the launcher would replace it. "
                           "Write the launcher under another name"));
    return false;
  };
  if (stub.file.Identity(input) && input == output) return refuse("the stub " + options.stub);
  for (const auto& entry : entries) {
    if (entry->file.Identity(input) && input == output) return refuse("the input " + entry->path);
  }
  if (!options.branding.icon.empty() && IdentityOf(options.branding.icon, input) && input == output) {
    return refuse("the icon " + options.branding.icon);
  }
  return true;
}

// The level the launcher's manifest will request and where it comes from;
// a level below the installer's is refused unless the author allows it.
bool ChooseLevel(const PackOptions& options, const Installer& installer, const InstallerBranding& branding,
                 ExecutionLevel& level, Origin& origin, Console& console) {
  ExecutionLevel installerLevel = branding.level.level;
  if (options.branding.level != ExecutionLevel::NONE) {
    level = options.branding.level;
    origin = Origin::GIVEN;
  } else {
    level = DefaultLevel(installerLevel);
    origin = installerLevel == ExecutionLevel::NONE ? Origin::DEFAULT : Origin::INSTALLER;
  }
  if (level >= installerLevel) return true;
  std::string why = branding.level.unclear.empty() ? "" : " (its manifest is unclear: " + branding.level.unclear +
                                                              ", so it counts as requireAdministrator)";
  std::string what = std::string("the launcher requests ") + LevelName(level) + ", less than the " +
                     LevelName(installerLevel) + " that " + Quoted(installer.entry->name.text) + " requests" + why +
                     ": Windows will elevate the installer when it starts, from a directory the user's programs "
                     "can write";
  if (!options.allowLowerLevel) {
    console.Report(Refusal("refused: " + what + "; give --allow-lower-level to pack it so"));
    return false;
  }
  console.Report(Note(what));
  return true;
}

// The icon, the version resource, the manifest's level and the run settings
// go into the stub's resources; the section is rebuilt only when they change, so a
// launcher branded again with the same options keeps its bytes.
bool Brand(const PackOptions& options, Stub& stub, const Installer& installer, Console& console) {
  std::vector<IconImage> images;
  if (!options.branding.icon.empty() && !ReadIcon(options.branding.icon, images, console)) return false;
  std::string note;
  InstallerBranding offered = ReadInstallerBranding(installer.resources, note);
  if (!installer.resourceFault.empty()) note = "it " + installer.resourceFault;
  if (!note.empty()) {
    console.Report(Note(installer.entry->path + ": " + note + "; the launcher does not take it"));
  }
  ExecutionLevel level = ExecutionLevel::NONE;
  Origin levelOrigin = Origin::DEFAULT;
  if (!ChooseLevel(options, installer, offered, level, levelOrigin, console)) return false;
  std::vector<Resource> resources;
  std::string fault = ReadFileResources(stub.file, stub.pe, resources);
  if (!fault.empty()) fault = "it " + fault;  // a phrase about the file
  std::vector<Resource> branded = resources;
  if (fault.empty()) {
    fault = ApplyBranding(branded, options.branding, images, offered, level, levelOrigin, BaseName(options.output));
  }
  if (fault.empty()) fault = ApplyRunOptions(branded, options.run);
  if (fault.empty() && branded != resources && stub.imageLength > kRebuiltImageLimit) {
    fault = "its image is larger than 64 MiB";
  }
  if (!fault.empty()) return console.Report(Refusal("cannot brand the stub " + options.stub + ": " + fault)), false;
  if (branded == resources) return true;
  Bytes image(static_cast<size_t>(stub.imageLength));
  if (!stub.file.ReadAt(0, image.data(), image.size())) {
    return console.Report(Refusal("cannot read the stub " + options.stub)), false;
  }
  fault = ReplaceResources(image, stub.pe, branded, stub.rebuilt);
  if (fault.empty() && stub.rebuilt.size() > kRebuiltImageLimit) fault = "its rebuilt image would be larger than 64 MiB";
  if (!fault.empty()) {
    stub.rebuilt.clear();
    return console.Report(Refusal("cannot brand the stub " + options.stub + ": it " + fault)), false;
  }
  stub.imageLength = stub.rebuilt.size();
  return true;
}

void TellStartedEntry(const std::vector<std::unique_ptr<InputEntry>>& entries, unsigned codePage,
                      Console& console) {
  const InputEntry* started = EntryToStart(entries, codePage);
  if (started != nullptr) {
    console.Print("the launcher will start " + Quoted(started->name.text));
  } else {
    console.Report(Warning("no entry ends in \".exe\"; the launcher will unpack the files "
                           "and start nothing"));
  }
}

}  // namespace

int Pack(const PackOptions& options, Console& console) {
  Stub stub;
  std::vector<std::unique_ptr<InputEntry>> entries;
  if (!OpenStub(options, stub, console) || !CheckNames(options, entries, console) ||
      !OpenInputs(entries, console) || !CheckOutputIsNoInput(options, stub, entries, console)) {
    return EXIT_REFUSED;
  }
  Installer installer = ReadInstaller(entries, options.codePage);
  if (!CheckInstaller(options, installer, console) || !Brand(options, stub, installer, console)) return EXIT_REFUSED;
  CompressAll(entries, options, console);
  std::vector<uint64_t> packedSizes;
  for (auto& entry : entries) {
    if (!entry->error.empty()) {
      console.Report(Refusal("cannot pack " + entry->path + ": " + entry->error));
      return EXIT_REFUSED;
    }
    if (!LauncherCanHold(entry->size, entry->stream.size(), IsCut(entry->size))) {
      console.Report(Refusal(TooLarge(*entry)));
      return EXIT_REFUSED;
    }
    packedSizes.push_back(entry->stream.size());
  }
  const Bytes records = PieceRecords(Packed(entries));
  PayloadLayout layout;
  if (!PlanLayout(stub.imageLength, packedSizes, records.size() + PIECE_TRAILER_SIZE, layout)) {
    console.Report(Refusal("the launcher would reach 2 GiB, where the launcher can no longer read"));
    return EXIT_REFUSED;
  }
  if (!WriteLauncher(options, stub, entries, records, layout, console)) return EXIT_REFUSED;
  uint64_t inputBytes = 0;
  for (auto& entry : entries) inputBytes += entry->size;
  console.Print("packed " + std::to_string(entries.size()) + (entries.size() == 1 ? " file" : " files") +
                " of " + std::to_string(inputBytes) + " bytes into " + options.output + ", " +
                std::to_string(layout.fileLength) + " bytes");
  TellStartedEntry(entries, options.codePage, console);
  return EXIT_OK;
}
