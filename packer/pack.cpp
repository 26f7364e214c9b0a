#include "packer/pack.h"

#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "packer/archive_reader.h"
#include "packer/host_files.h"
#include "packer/layout.h"
#include "packer/name_rules.h"
#include "payload/payload_format.h"

namespace {

constexpr uint64_t kFileSizeLimit = 0x100000000ull;  // sizes are 32-bit fields
constexpr size_t kCopyChunk = 1 << 20;

struct InputEntry {
  std::string path;
  EntryName name;
  InputFile file;
  uint64_t size = 0;
  Bytes stream;
  std::string error;
};

// The part of the stub that becomes the new launcher's image.
struct Stub {
  InputFile file;
  uint64_t imageLength = 0;
};

std::string Refusal(const std::string& text) { return "bootstrap-pack: " + text; }

bool ReadStubHead(const Stub& stub, uint64_t size, const std::string& path, Console& console) {
  unsigned char head[PE_HEADER_PROBE_SIZE];
  size_t headLength = size < sizeof(head) ? static_cast<size_t>(size) : sizeof(head);
  uint32_t archiveEnd = 0;
  if (!stub.file.ReadAt(0, head, headLength)) return console.Report(Refusal("cannot read the stub " + path)), false;
  if (IsSigned(head, headLength, size, archiveEnd)) {
    console.Report(Refusal("the stub " + path +
                           " is signed, and appending a payload would break its signature; pack an "
                           "unsigned stub and sign the launcher afterwards"));
    return false;
  }
  return true;
}

// A stub that carries a payload already ends with the magic; its footer's
// payloadStart tells where its image ends.
bool FindImageEnd(const PackOptions& options, Stub& stub, uint64_t size, Console& console) {
  stub.imageLength = size;
  unsigned char footerBytes[FOOTER_SIZE];
  if (size < FOOTER_SIZE || !stub.file.ReadAt(size - FOOTER_SIZE, footerBytes, FOOTER_SIZE)) return true;
  PayloadFooter footer = DecodeFooter(footerBytes);
  if (footer.magic != PAYLOAD_MAGIC) return true;
  if (!options.replacePayload) {
    console.Report(Refusal("the stub " + options.stub +
                           " already carries a payload; give --replace-payload to replace it"));
    return false;
  }
  if (footer.payloadStart > size - FOOTER_SIZE) {
    console.Report(Refusal("the stub " + options.stub + " has a payload whose footer puts the image's end (" +
                           std::to_string(footer.payloadStart) + ") beyond the file"));
    return false;
  }
  stub.imageLength = footer.payloadStart;
  return true;
}

bool OpenStub(const PackOptions& options, Stub& stub, Console& console) {
  std::string error;
  if (!stub.file.Open(options.stub, error)) {
    console.Report(Refusal("cannot open the stub " + options.stub + ": " + error));
    return false;
  }
  uint64_t size = 0;
  if (!stub.file.Size(size)) return console.Report(Refusal("cannot read the stub " + options.stub)), false;
  if (size >= READ_POSITION_LIMIT) {
    console.Report(Refusal("the stub " + options.stub + " is 2 GiB or larger; the launcher could not read past it"));
    return false;
  }
  return ReadStubHead(stub, size, options.stub, console) && FindImageEnd(options, stub, size, console);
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
  std::string packed = entry.stream.empty() ? "" : " and its " + std::to_string(entry.stream.size()) + " packed bytes";
  return "cannot pack " + entry.path + ": the launcher holds an entry's packed and inflated bytes in memory at "
         "once, at most " + ENTRY_MEMORY_LIMIT_TEXT + " together, and its " + std::to_string(entry.size) +
         " bytes" + packed + " are more";
}

bool OpenInputs(std::vector<std::unique_ptr<InputEntry>>& entries, Console& console) {
  for (auto& entry : entries) {
    std::string error;
    if (!entry->file.Open(entry->path, error)) {
      console.Report(Refusal("cannot open " + entry->path + ": " + error));
      return false;
    }
    if (!entry->file.Size(entry->size)) return console.Report(Refusal("cannot read " + entry->path)), false;
    if (entry->size >= kFileSizeLimit) {
      console.Report(Refusal("cannot pack " + entry->path + ": it is 4 GiB or larger, and sizes are 32-bit"));
      return false;
    }
    // Refused before compressing: its stream can only add to it.
    if (!LauncherCanHold(entry->size, 0)) return console.Report(Refusal(TooLarge(*entry))), false;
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

unsigned ThreadCount(unsigned jobs, size_t entries) {
  unsigned threads = jobs != 0 ? jobs : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  return entries < threads ? static_cast<unsigned>(entries) : threads;
}

// Each thread takes the next file not yet taken. Every file's stream depends
// on that file alone, so the bytes do not depend on the threads.
void CompressAll(std::vector<std::unique_ptr<InputEntry>>& entries, const PackOptions& options,
                 Console& console) {
  uint64_t total = 0;
  for (auto& entry : entries) total += entry->size;
  bool showProgress = console.IsTerminal() && total >= options.progressThreshold;

  ProgressCounter progress;
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  size_t running = 0;
  auto work = [&] {
    for (size_t i = next++; i < entries.size(); i = next++) {
      InputEntry& entry = *entries[i];
      (void)CompressFile(entry.file, entry.size, options.strength, entry.stream, progress, entry.error);
    }
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    finished.notify_all();
  };

  unsigned threads = ThreadCount(options.jobs, entries.size());
  std::vector<std::thread> workers;
  running = threads;
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
  auto show = [&] { console.ShowProgress("compressing: " + Percent(progress.Done(), total) + " of " + MiB(total)); };
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      finished.wait_for(lock, std::chrono::milliseconds(250));
      if (showProgress && running > 0) show();
    }
  }
  for (std::thread& worker : workers) worker.join();
  if (showProgress) {
    show();
    console.EndProgress();
  }
}

bool CopyImage(const Stub& stub, OutputFile& out, std::string& error) {
  std::vector<unsigned char> chunk(kCopyChunk);
  for (uint64_t offset = 0; offset < stub.imageLength;) {
    size_t length = stub.imageLength - offset < kCopyChunk ? static_cast<size_t>(stub.imageLength - offset) : kCopyChunk;
    if (!stub.file.ReadAt(offset, chunk.data(), length)) return error = "cannot read the stub", false;
    if (!out.Write(chunk.data(), length, error)) return false;
    offset += length;
  }
  return true;
}

bool WritePayload(const std::vector<std::unique_ptr<InputEntry>>& entries, const PayloadLayout& layout,
                  uint64_t imageLength, OutputFile& out, std::string& error) {
  for (auto& entry : entries) {
    if (!out.Write(entry->stream.data(), entry->stream.size(), error)) return false;
  }
  std::vector<unsigned char> tail(layout.padding, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    PayloadEntry record = {};
    record.offset = layout.offsets[i];
    record.packedSize = static_cast<uint32_t>(entries[i]->stream.size());
    record.size = static_cast<uint32_t>(entries[i]->size);
    entries[i]->name.encoded.copy(record.name, ENTRY_NAME_SIZE - 1);
    unsigned char bytes[ENTRY_RECORD_SIZE];
    EncodeEntry(record, bytes);
    tail.insert(tail.end(), bytes, bytes + ENTRY_RECORD_SIZE);
  }
  PayloadFooter footer = {static_cast<uint32_t>(imageLength), static_cast<uint32_t>(entries.size()),
                          layout.directoryOffset, PAYLOAD_MAGIC};
  unsigned char bytes[FOOTER_SIZE];
  EncodeFooter(footer, bytes);
  tail.insert(tail.end(), bytes, bytes + FOOTER_SIZE);
  return out.Write(tail.data(), tail.size(), error);
}

// A name beside `output` that nothing holds, created and opened here, so the
// file written is one this run made: an existing file or a link planted under
// a guessable name is refused by the exclusive create and left as it is.
bool CreateTemporaryBeside(const std::string& output, OutputFile& out, std::string& temporary,
                           std::string& error) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    snprintf(suffix, sizeof(suffix), ".%08x.partial", static_cast<unsigned>(random()));
    temporary = output + suffix;
    if (out.Create(temporary, OutputFile::NEW_ONLY, error)) return true;
    if (!PathExists(temporary)) break;  // not a clash of names: a real failure
  }
  temporary.clear();
  return false;
}

// Written beside the output and moved over it once whole, so a failed run
// leaves no half launcher, and the output may even be the stub itself.
bool WriteLauncher(const PackOptions& options, Stub& stub,
                   const std::vector<std::unique_ptr<InputEntry>>& entries, const PayloadLayout& layout,
                   Console& console) {
  std::string temporary;
  std::string error;
  OutputFile out;
  bool written = CreateTemporaryBeside(options.output, out, temporary, error) && CopyImage(stub, out, error) &&
                 WritePayload(entries, layout, stub.imageLength, out, error) && out.Close(error);
  stub.file.Close();  // the output may replace the stub
  written = written && MoveOver(temporary, options.output, error);
  if (!written) {
    std::string ignored;
    (void)out.Close(ignored);
    if (!temporary.empty()) RemoveFile(temporary);
    console.Report(Refusal("cannot write " + options.output + ": " + error));
  }
  return written;
}

void TellStartedEntry(const std::vector<std::unique_ptr<InputEntry>>& entries, unsigned codePage,
                      Console& console) {
  const InputEntry* started = nullptr;
  for (auto& entry : entries) {
    if (IsInstallerName(entry->name.encoded.c_str(), LeadBytesOf(codePage))) started = entry.get();
  }
  if (started != nullptr) {
    console.Print("the launcher will start " + Quoted(started->name.text));
  } else {
    console.Report("bootstrap-pack: warning: no entry ends in \".exe\"; the launcher will unpack the files "
                   "and start nothing");
  }
}

}  // namespace

int Pack(const PackOptions& options, Console& console) {
  Stub stub;
  std::vector<std::unique_ptr<InputEntry>> entries;
  if (!OpenStub(options, stub, console) || !CheckNames(options, entries, console) ||
      !OpenInputs(entries, console)) {
    return EXIT_REFUSED;
  }
  CompressAll(entries, options, console);
  std::vector<uint64_t> packedSizes;
  for (auto& entry : entries) {
    if (!entry->error.empty()) {
      console.Report(Refusal("cannot pack " + entry->path + ": " + entry->error));
      return EXIT_REFUSED;
    }
    if (!LauncherCanHold(entry->size, entry->stream.size())) {
      console.Report(Refusal(TooLarge(*entry)));
      return EXIT_REFUSED;
    }
    packedSizes.push_back(entry->stream.size());
  }
  PayloadLayout layout;
  if (!PlanLayout(stub.imageLength, packedSizes, layout)) {
    console.Report(Refusal("the launcher would reach 2 GiB, where the launcher can no longer read"));
    return EXIT_REFUSED;
  }
  if (!WriteLauncher(options, stub, entries, layout, console)) return EXIT_REFUSED;
  uint64_t inputBytes = 0;
  for (auto& entry : entries) inputBytes += entry->size;
  console.Print("packed " + std::to_string(entries.size()) + (entries.size() == 1 ? " file" : " files") +
                " of " + std::to_string(inputBytes) + " bytes into " + options.output + ", " +
                std::to_string(layout.fileLength) + " bytes");
  TellStartedEntry(entries, options.codePage, console);
  return EXIT_OK;
}
