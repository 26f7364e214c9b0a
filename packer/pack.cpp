/*
 * Builds a launcher from a stub's image, the compressed input files, a directory and a footer.
 * Pack runs the steps in a fixed order: stub, names, inputs, compression, layout, writing. One
 * InputEntry for each file carries its state from step to step, and the vector keeps the order of
 * options.files, which the layout's offsets and the directory follow. Only CompressAll uses
 * several threads, and it joins them before it returns. A refused step reports its reason on the
 * console and Pack returns EXIT_REFUSED.
 */
#include "packer/pack.h"

#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "packer/archive_reader.h"
#include "packer/host_files.h"
#include "packer/layout.h"
#include "packer/name_rules.h"
#include "payload/payload_format.h"

namespace {

constexpr uint64_t kFileSizeLimit = 0x100000000ull;  // sizes are 32-bit fields
// Bounds the memory CopyImage needs, whatever the size of the stub.
constexpr size_t kCopyChunk = 1 << 20;

// Held through a unique_ptr, so the address stays the same while the vector grows and CompressTask
// can keep a plain pointer to it. `name` is set by CheckNames, `file` and `size` by OpenInputs,
// `stream` and `error` by CompressAll; an empty `error` means success.
struct InputEntry {
  std::string path;
  EntryName name;
  InputFile file;
  uint64_t size = 0;
  std::unique_ptr<PiecewiseCompression> pieces;  // while compressing at level 9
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
  // A stub shorter than the probe is read whole, so the read does not run past its end.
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
  // The check on `size` above keeps this subtraction from wrapping. An image end inside the footer
  // or beyond it would make CopyImage read bytes that are not the image.
  if (footer.payloadStart > size - FOOTER_SIZE) {
    console.Report(Refusal("the stub " + options.stub + " has a payload whose footer puts the image's end (" +
                           std::to_string(footer.payloadStart) + ") beyond the file"));
    return false;
  }
  // From here on the old payload is out of the picture: CopyImage stops at this length, so its
  // streams, directory and footer are not carried over.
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
  // The signature is checked first, so a signed stub is refused even when --replace-payload is
  // given.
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
    // Only names that broke no rule enter the set, so a bad name is reported once, for its own
    // fault, and does not also count as a duplicate.
    if (broken.empty() && !names.Add(entry->name, i, earlier)) {
      broken = "differs only in letter case from that of " + entries[earlier]->path +
               ", and Windows would write both to one file";
    }
    if (!broken.empty()) {
      console.Report(Refusal("cannot pack " + entry->path + ": the name " + Quoted(entry->name.text) + " " + broken));
      fine = false;
    }
    // A refused entry is pushed too. That keeps positions in `entries` equal to those in
    // options.files, which the lookup by `earlier` relies on.
    entries.push_back(std::move(entry));
  }
  return fine;
}

// Stops at the first file that fails, unlike CheckNames. The size taken here is the one that
// CompressAll reads by and WritePayload records.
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
  }
  return true;
}

std::string Percent(uint64_t part, uint64_t whole) {
  char text[16];
  // Empty input counts as complete, which also avoids a division by zero.
  snprintf(text, sizeof(text), "%.1f%%", whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / whole);
  return text;
}

std::string MiB(uint64_t bytes) {
  char text[32];
  snprintf(text, sizeof(text), "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// A `jobs` of 0 means one thread for each hardware thread, and hardware_concurrency may itself
// return 0 when it does not know. There are no more threads than tasks: 8 jobs with 3 tasks give 3
// threads, and no tasks give none.
unsigned ThreadCount(unsigned jobs, size_t tasks) {
  unsigned threads = jobs != 0 ? jobs : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  return tasks < threads ? static_cast<unsigned>(tasks) : threads;
}

// One unit of work for a thread: a piece of a level-9 entry, or a whole
// entry at the strongest setting.
struct CompressTask {
  InputEntry* entry;
  size_t piece;
};

// Each thread takes the next task not yet taken, so one large file keeps
// every thread busy. Every stream depends on its file alone, so the bytes
// do not depend on the threads.
void CompressAll(std::vector<std::unique_ptr<InputEntry>>& entries, const PackOptions& options,
                 Console& console) {
  uint64_t total = 0;
  std::vector<CompressTask> tasks;
  for (auto& entry : entries) {
    total += entry->size;
    // At level 9 a file is split into pieces that different threads can take; at any other
    // strength it is a single task whose piece number is not used.
    if (options.strength == Strength::LEVEL_9) {
      entry->pieces.reset(new PiecewiseCompression(entry->file, entry->size));
      for (size_t piece = 0; piece < entry->pieces->PieceCount(); ++piece) tasks.push_back({entry.get(), piece});
    } else {
      tasks.push_back({entry.get(), 0});
    }
  }
  bool showProgress = console.IsTerminal() && total >= options.progressThreshold;

  ProgressCounter progress;
  // The atomic increment hands each index to exactly one thread, so taking a task needs no lock.
  // Each thread ends after drawing an index past the last task.
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  size_t running = 0;
  auto work = [&] {
    for (size_t i = next++; i < tasks.size(); i = next++) {
      InputEntry& entry = *tasks[i].entry;
      if (entry.pieces) {
        entry.pieces->CompressPiece(tasks[i].piece, progress);
      } else {
        (void)CompressFile(entry.file, entry.size, options.strength, entry.stream, progress, entry.error);
      }
    }
    // The count changes under the mutex that the waiting loop holds while testing it, so the last
    // thread's notification cannot slip in between the test and the wait.
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    finished.notify_all();
  };

  unsigned threads = ThreadCount(options.jobs, tasks.size());
  std::vector<std::thread> workers;
  // Set before the first thread starts: a quick worker may finish and decrement it while others
  // are still being created.
  running = threads;
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
  auto show = [&] { console.ShowProgress("compressing: " + Percent(progress.Done(), total) + " of " + MiB(total)); };
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      // Wakes when a worker ends or after 250 ms, whichever comes first, and the loop then tests
      // `running` again, so a spurious wake-up does no harm. Progress is drawn from this thread
      // alone.
      finished.wait_for(lock, std::chrono::milliseconds(250));
      if (showProgress && running > 0) show();
    }
  }
  // The workers use this function's locals by reference, so they must have ended before it
  // returns. After the joins, their results can be read without a lock.
  for (std::thread& worker : workers) worker.join();
  for (auto& entry : entries) {
    // The pieces can be joined only now that every one has been compressed. Dropping them
    // afterwards frees their memory before the launcher is written.
    if (entry->pieces) {
      (void)entry->pieces->Join(entry->stream, entry->error);
      entry->pieces.reset();
    }
  }
  if (showProgress) {
    // Draws once more, since the loop skips the display when the last worker ends and the line
    // would otherwise stop at an older percentage.
    show();
    console.EndProgress();
  }
}

bool CopyImage(const Stub& stub, OutputFile& out, std::string& error) {
  std::vector<unsigned char> chunk(kCopyChunk);
  for (uint64_t offset = 0; offset < stub.imageLength;) {
    // The last chunk is whatever remains: an image of 2.5 MiB is copied as 1, 1 and 0.5 MiB.
    size_t length = stub.imageLength - offset < kCopyChunk ? static_cast<size_t>(stub.imageLength - offset) : kCopyChunk;
    if (!stub.file.ReadAt(offset, chunk.data(), length)) return error = "cannot read the stub", false;
    if (!out.Write(chunk.data(), length, error)) return false;
    offset += length;
  }
  return true;
}

// Writes strictly in sequence, without seeking, so the order here has to match the offsets
// PlanLayout computed: streams in entry order, padding, directory, footer.
bool WritePayload(const std::vector<std::unique_ptr<InputEntry>>& entries, const PayloadLayout& layout,
                  uint64_t imageLength, OutputFile& out, std::string& error) {
  for (auto& entry : entries) {
    if (!out.Write(entry->stream.data(), entry->stream.size(), error)) return false;
  }
  // Starts as the padding alone; the directory records and the footer are appended behind it, and
  // all of it goes out in one write.
  std::vector<unsigned char> tail(layout.padding, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    PayloadEntry record = {};
    record.offset = layout.offsets[i];
    // Neither cast loses bits: PlanLayout has refused streams that push the directory to 2 GiB,
    // and OpenInputs has refused files of 4 GiB or more.
    record.packedSize = static_cast<uint32_t>(entries[i]->stream.size());
    record.size = static_cast<uint32_t>(entries[i]->size);
    // string::copy writes no terminator. The record is zeroed above and at most ENTRY_NAME_SIZE -
    // 1 bytes are copied, so the last byte stays NUL.
    entries[i]->name.encoded.copy(record.name, ENTRY_NAME_SIZE - 1);
    unsigned char bytes[ENTRY_RECORD_SIZE];
    EncodeEntry(record, bytes);
    tail.insert(tail.end(), bytes, bytes + ENTRY_RECORD_SIZE);
  }
  PayloadFooter footer = {static_cast<uint32_t>(imageLength), static_cast<uint32_t>(entries.size()),
                          layout.directoryOffset, PAYLOAD_MAGIC};
  unsigned char bytes[FOOTER_SIZE];
  EncodeFooter(footer, bytes);
  // The footer must come last, because FindImageEnd looks for it in the final FOOTER_SIZE bytes of
  // a stub.
  tail.insert(tail.end(), bytes, bytes + FOOTER_SIZE);
  return out.Write(tail.data(), tail.size(), error);
}

// Written beside the output and moved over it once whole, so a failed run
// leaves no half launcher, and the output may even be the stub itself.
bool WriteLauncher(const PackOptions& options, Stub& stub,
                   const std::vector<std::unique_ptr<InputEntry>>& entries, const PayloadLayout& layout,
                   Console& console) {
  std::string partial = options.output + ".partial";
  std::string error;
  OutputFile out;
  // The chain stops at the first step that fails, with its reason in `error`. Close belongs to it,
  // since buffered data may fail to reach the disk only then.
  bool written = out.Create(partial, OutputFile::REPLACE, error) && CopyImage(stub, out, error) &&
                 WritePayload(entries, layout, stub.imageLength, out, error) && out.Close(error);
  stub.file.Close();  // the output may replace the stub
  written = written && MoveOver(partial, options.output, error);
  if (!written) {
    // The second Close gets a string of its own, so that it cannot overwrite the reason to be
    // reported. It comes before the removal because Windows does not normally delete a file that
    // is still open.
    std::string ignored;
    (void)out.Close(ignored);
    RemoveFile(partial);
    console.Report(Refusal("cannot write " + options.output + ": " + error));
  }
  return written;
}

void TellStartedEntry(const std::vector<std::unique_ptr<InputEntry>>& entries, Console& console) {
  const InputEntry* started = nullptr;
  for (auto& entry : entries) {
    // When several names match, the last one in entry order is announced.
    if (IsStartedName(entry->name.encoded)) started = entry.get();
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
  // The cheap checks all run before the compression, so a wrong name or an unreadable file is
  // refused without a long wait. Nothing has been written at this point.
  if (!OpenStub(options, stub, console) || !CheckNames(options, entries, console) ||
      !OpenInputs(entries, console)) {
    return EXIT_REFUSED;
  }
  CompressAll(entries, options, console);
  std::vector<uint64_t> packedSizes;
  for (auto& entry : entries) {
    // Errors are examined in entry order after all threads have ended, so with several failures
    // the one reported does not depend on which thread failed first.
    if (!entry->error.empty()) {
      console.Report(Refusal("cannot pack " + entry->path + ": " + entry->error));
      return EXIT_REFUSED;
    }
    packedSizes.push_back(entry->stream.size());
  }
  PayloadLayout layout;
  // The layout needs the compressed sizes, so an oversized launcher is detected only now, but
  // still before the output is touched.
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
  TellStartedEntry(entries, console);
  return EXIT_OK;
}
