#include "launcher/extract_entries.h"

#include <mbstring.h>
#include <new>
#include <stdint.h>
#include <string.h>

#include "fs/ansi_string.h"
#include "fs/disk_file.h"
#include "fs/exact_names.h"
#include "fs/restart_delete.h"
#include "fs/scoped_buffer.h"
#include "fs/scoped_handle.h"
#include "fs/scratch_directory.h"
#include "payload/entry_name.h"
#include "payload/inflate.h"
#include "payload/payload_format.h"
#include "payload/piece_index.h"

namespace {

constexpr size_t kLongPathSize = 1024;  // output path

bool IsLeadByte(unsigned char byte) { return _ismbblead(byte) != 0; }

// `count` objects in one heap block, destroyed and freed with its scope.
template <class T>
class ScopedArray {
 public:
  ScopedArray() = default;
  ~ScopedArray() {
    for (size_t i = 0; i < count; ++i) At(i).~T();
  }
  ScopedArray(const ScopedArray&) = delete;
  ScopedArray& operator=(const ScopedArray&) = delete;

  bool Allocate(size_t wanted) {
    if (wanted > SIZE_MAX / sizeof(T) || !block.Allocate(wanted * sizeof(T))) return false;
    for (; count < wanted; ++count) new (&At(count)) T();
    return true;
  }
  T& At(size_t i) const { return reinterpret_cast<T*>(block.Get())[i]; }

 private:
  ScopedBuffer block;
  size_t count = 0;
};

// One entry while its work is under way.
struct EntryState {
  PayloadEntry entry = {};
  EntryPieces pieces = {};  // none: inflated whole
  uint32_t streamAdler = 0;
  DiskFile file;  // a cut entry's, open while its pieces are written
  volatile LONG jobsLeft = 0;
  volatile LONG failed = 0;
  volatile LONG created = 0;  // its file exists
};

// One piece of work: a whole entry, or one piece of a cut one, with all it
// needs to know of its bytes.
struct Job {
  uint32_t entry;
  uint32_t start;   // of its packed bytes, from the entry's start
  uint32_t length;  // of its packed bytes
  uint32_t at;      // where its bytes go in the file
  PieceRecord piece;
  unsigned place;   // of a piece (PiecePlace)
};

// What the threads share. Jobs are taken in order from `next`; an entry
// before `limit` is written, one from it on is skipped, and a failure at an
// entry lowers the limit to it, since nothing after it is kept.
struct Plan {
  const PayloadSource* source;
  const unsigned char* records;
  EntryState* entries;
  Job* jobs;
  LONG jobCount;
  volatile LONG next;
  volatile LONG limit;
  HANDLE settled;    // set each time an entry is done or has failed
  HANDLE largeTurn;  // set while no large whole entry is being inflated
};

// The rules are judged on the name the file system will see: the UTF-16
// form that every ANSI call turns the bytes into. Bytes that are no
// characters of the code page have no such form.
bool IsAcceptedName(const char* entryName) {
  wchar_t wide[ENTRY_NAME_SIZE];  // never more units than the name has bytes
  return ToUtf16Exactly(entryName, wide, ENTRY_NAME_SIZE) && CheckEntryName(wide) == ENTRY_NAME_OK;
}

// Everything about an entry that can be judged before its data are read.
bool IsSound(const PayloadArchive& archive, const unsigned char* records, EntryState& state) {
  char name[ENTRY_NAME_SIZE];
  return CopyEntryName(state.entry, name) && IsAcceptedName(name) &&
         CheckEntryRange(archive, state.entry) == PAYLOAD_OK &&
         (state.pieces.count == 0 || CheckEntryPieces(state.entry, records, state.pieces, state.streamAdler));
}

// The path of `entry`'s file in `scratch`, which is null once the scratch
// directory's path no longer leads to the directory this run holds.
bool BuildPathIn(const char* scratch, const PayloadEntry& entry, char (&path)[kLongPathSize]) {
  char name[ENTRY_NAME_SIZE];
  path[0] = '\0';
  return scratch != nullptr && CopyEntryName(entry, name) && AppendText(path, sizeof(path), scratch) &&
         AppendText(path, sizeof(path), name);
}

// Asks where the scratch directory is each time: a file is only ever
// created by a path that still leads to the directory this run holds.
bool BuildOutputPath(const PayloadEntry& entry, char (&path)[kLongPathSize]) {
  return BuildPathIn(GetScratchDirectory(), entry, path);
}

// The directory is new and this run's alone: a file already in it was
// planted there.
bool CreateOutput(EntryState& state, DiskFile& output) {
  char path[kLongPathSize];
  if (!BuildOutputPath(state.entry, path) || !output.CreateNew(path)) return false;
  state.created = 1;
  return true;
}

// Grows `buffer` to hold `size` bytes; each thread keeps its buffers from
// job to job.
bool Fit(ScopedBuffer& buffer, size_t& room, size_t size) {
  if (buffer.Get() != nullptr && size <= room) return true;
  room = 0;
  if (!buffer.Allocate(size)) return false;
  room = size;
  return true;
}

struct WorkBuffers {
  ScopedBuffer packed;
  ScopedBuffer inflated;
  size_t packedRoom = 0;
  size_t inflatedRoom = 0;
};

bool RunJob(const Plan& plan, const Job& job, WorkBuffers& buffers) {
  EntryState& state = plan.entries[job.entry];
  const PayloadSource& source = *plan.source;
  const bool cut = state.pieces.count != 0;
  if (!Fit(buffers.packed, buffers.packedRoom, size_t{job.length} + (cut ? PIECE_END_SIZE : 0)) ||
      !Fit(buffers.inflated, buffers.inflatedRoom, job.piece.size) ||
      (job.length != 0 &&
       !source.readAt(source.file, state.entry.offset + job.start, job.length, buffers.packed.Get()))) {
    return false;
  }
  unsigned char* packed = buffers.packed.Get();
  unsigned char* inflated = buffers.inflated.Get();
  if (cut) {
    return InflatePiece(packed, job.length, job.place, state.streamAdler, job.piece, inflated) &&
           state.file.WriteAt(job.at, job.piece.size, inflated);
  }
  DiskFile output;
  return InflateEntryStream(packed, job.length, inflated, job.piece.size) && CreateOutput(state, output) &&
         output.WriteAt(0, job.piece.size, inflated);
}

// The most packed and the most inflated bytes of any piece: a thread keeps
// buffers as large as both, maybe from two pieces. Within 32 bits together:
// neither is above a frame piece's limits.
struct HeldBytes {
  uint32_t packed;
  uint32_t inflated;
};

// The jobs of one entry: itself whole, or each of its pieces.
Job* PlanJobs(const EntryState& state, uint32_t entry, const unsigned char* records, Job* job, HeldBytes& most) {
  if (state.pieces.count == 0) {
    *job = {entry, 0, state.entry.packedSize, 0, {entry, 0, state.entry.size, 0}, 0};
    return job + 1;
  }
  const unsigned frames = PiecesAreFrames(records, state.pieces) ? unsigned{PIECE_FRAMES} : 0;
  uint32_t at = 0;
  for (uint32_t i = 0; i < state.pieces.count; ++i, ++job) {
    job->entry = entry;
    job->piece = DecodePieceRecord(records + static_cast<size_t>(state.pieces.first + i) * PIECE_RECORD_SIZE);
    job->place = frames | (i + 1 == state.pieces.count ? unsigned{PIECE_LAST} : 0);
    // The first piece of a zlib stream is read with the stream's header.
    if (i == 0 && frames == 0) job->place |= PIECE_FIRST;
    job->start = (job->place & PIECE_FIRST) != 0 ? 0 : job->piece.offset;
    job->length = job->piece.offset + PiecePackedSpan(state.entry, records, state.pieces, i) - job->start;
    if (job->length > most.packed) most.packed = job->length;
    if (job->piece.size > most.inflated) most.inflated = job->piece.size;
    job->at = at;
    at += job->piece.size;
  }
  return job;
}

// Nothing after a failed entry is kept, so no job of a later one starts;
// another thread may have failed at an earlier entry meanwhile.
void LowerLimit(Plan& plan, LONG entry) {
  LONG seen = plan.limit;
  while (entry < seen) {
    const LONG was = InterlockedCompareExchange(&plan.limit, entry, seen);
    if (was == seen) return;
    seen = was;
  }
}

// A whole entry larger than a piece may need as much memory as the process
// can have (an archive the packer did not cut holds one entry's packed and
// inflated bytes at once), so such entries take turns, one at a time, and
// the thread lets go of their buffers afterwards.
bool RunJobInTurn(const Plan& plan, const Job& job, WorkBuffers& buffers) {
  const EntryState& state = plan.entries[job.entry];
  const bool large = state.pieces.count == 0 && uint64_t{job.length} + job.piece.size > PIECE_SIZE_LIMIT;
  if (!large) return RunJob(plan, job, buffers);
  if (plan.largeTurn != nullptr) (void)WaitForSingleObject(plan.largeTurn, INFINITE);
  const bool done = RunJob(plan, job, buffers);
  buffers.packed.Free();
  buffers.inflated.Free();
  if (plan.largeTurn != nullptr) (void)SetEvent(plan.largeTurn);
  return done;
}

DWORD WINAPI Work(void* context) {
  Plan& plan = *static_cast<Plan*>(context);
  WorkBuffers buffers;
  for (;;) {
    const LONG next = InterlockedIncrement(&plan.next) - 1;
    if (next >= plan.jobCount) return 0;
    const Job& job = plan.jobs[next];
    EntryState& state = plan.entries[job.entry];
    if (static_cast<LONG>(job.entry) >= plan.limit || state.failed) continue;
    if (RunJobInTurn(plan, job, buffers)) {
      if (InterlockedDecrement(&state.jobsLeft) != 0) continue;
    } else {
      state.failed = 1;
      LowerLimit(plan, static_cast<LONG>(job.entry));
    }
    if (plan.settled != nullptr) (void)SetEvent(plan.settled);
  }
}

// The threads of the pool, joined when it leaves scope.
class Workers {
 public:
  Workers() = default;
  ~Workers() {
    if (count != 0) (void)WaitForMultipleObjects(count, threads, TRUE, INFINITE);
    for (DWORD i = 0; i < count; ++i) (void)CloseHandle(threads[i]);
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Starts up to `wanted` threads, as many as the system gives.
  void Start(DWORD wanted, Plan& plan) {
    for (; count < wanted; ++count) {
      threads[count] = CreateThread(nullptr, 0, Work, &plan, 0, nullptr);
      if (threads[count] == nullptr) return;
    }
  }
  DWORD Count() const { return count; }

 private:
  HANDLE threads[EXTRACT_THREAD_LIMIT];
  DWORD count = 0;
};

// How many threads the payload is worth: none below EXTRACT_POOL_FROM, for
// jobs of fewer than EXTRACT_JOB_FROM bytes on average or on one processor,
// never more than there are processors or jobs, nor than
// EXTRACT_MEMORY_BUDGET holds of the buffers each thread may keep.
DWORD PoolSize(uint64_t inflated, uint32_t jobs, const HeldBytes& most) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  DWORD size = system.dwNumberOfProcessors;
  if (size > EXTRACT_THREAD_LIMIT) size = EXTRACT_THREAD_LIMIT;
  if (size > jobs) size = jobs;
  // A whole entry that runs beside the others takes at most PIECE_SIZE_LIMIT.
  const DWORD budgeted = EXTRACT_MEMORY_BUDGET / (most.packed + PIECE_END_SIZE + most.inflated + PIECE_SIZE_LIMIT);
  if (size > budgeted) size = budgeted;
  const bool worth = inflated >= EXTRACT_POOL_FROM && inflated >= uint64_t{jobs} * EXTRACT_JOB_FROM;
  return !worth || size < 2 ? 0 : size;
}

// The piece index, where the archive has one; an archive without one, or
// whose index fails its own checks, has its entries inflated whole.
bool ReadIndex(const PayloadSource& source, const PayloadArchive& archive, PieceIndexPlace& index,
               ScopedBuffer& records) {
  return LocatePieceIndex(source, archive, index) == PAYLOAD_OK && records.Allocate(index.recordsLength) &&
         ReadPieceIndex(source, archive, index, records.Get()) == PAYLOAD_OK;
}

// Queues the files of the entries before the first failure, each once it is
// written in full and in directory order whatever finishes first, and puts
// the path of the last one named as an installer into `installerPath`.
// Returns how many entries keep their files; `whole` tells that every one
// of the `count` did. An installer whose path would be cut ends the run
// after its own file: it would start some other program. The directory's
// path is checked after every wait for the pool, not for every file: the
// files found written together are queued by one look at it, which on
// many small files would otherwise cost more than writing them.
uint32_t QueueInOrder(const Plan& plan, uint32_t count, char (&installerPath)[MAX_PATH], bool& whole) {
  whole = false;
  const char* scratch = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    EntryState& state = plan.entries[i];
    bool waited = false;
    for (; state.jobsLeft != 0 && state.failed == 0; waited = true) {
      (void)WaitForSingleObject(plan.settled, INFINITE);
    }
    // A failed entry's other pieces may still be written: its file is
    // closed only once the pool is joined.
    if (state.failed != 0) return i;
    (void)state.file.Close();
    if (scratch == nullptr || waited) scratch = GetScratchDirectory();
    char path[kLongPathSize];
    if (!BuildPathIn(scratch, state.entry, path)) return i;
    (void)DeleteFileOnRestart(path);  // a file that cannot be queued stays
    if (IsInstallerName(state.entry.name, IsLeadByte) && !CopyText(installerPath, MAX_PATH, path)) return i + 1;
  }
  whole = true;
  return count;
}

// Takes away what entries from `failed` on left, and the scratch directory
// made for them when the first entry failed.
void RemoveFrom(const Plan& plan, uint32_t failed, uint32_t count, bool madeDirectory) {
  for (uint32_t i = failed; i < count; ++i) {
    EntryState& state = plan.entries[i];
    char path[kLongPathSize];
    (void)state.file.Close();
    if (state.created != 0 && BuildOutputPath(state.entry, path)) (void)DeleteFileA(path);
  }
  if (failed == 0 && madeDirectory) RemoveScratchDirectory();
}

}  // namespace

bool ExtractEntries(const PayloadSource& source, const PayloadArchive& archive, const unsigned char* directory,
                    char (&installerPath)[MAX_PATH]) {
  memset(installerPath, 0, sizeof(installerPath));
  PieceIndexPlace index;
  ScopedBuffer records;
  const uint32_t count = archive.footer.entryCount;
  ScopedArray<EntryState> entries;
  if (!ReadIndex(source, archive, index, records) || !entries.Allocate(count)) return false;

  // Every entry is judged first; the first that fails ends the run there.
  uint32_t sound = 0;
  uint32_t jobCount = 0;
  uint64_t inflated = 0;
  bool anyCut = false;
  for (; sound < count; ++sound) {
    EntryState& state = entries.At(sound);
    state.entry = DecodeEntry(directory + static_cast<size_t>(sound) * ENTRY_RECORD_SIZE);
    if (index.found) state.pieces = FindEntryPieces(records.Get(), index.recordCount, sound);
    if (!IsSound(archive, records.Get(), state)) break;
    state.jobsLeft = state.pieces.count != 0 ? state.pieces.count : 1;
    jobCount += state.jobsLeft;
    anyCut = anyCut || state.pieces.count != 0;
    inflated += state.entry.size;
  }
  ScopedBuffer jobs;
  if (sound == 0) return count == 0;
  if (jobCount > SIZE_MAX / sizeof(Job) || !jobs.Allocate(jobCount * sizeof(Job))) return false;

  Plan plan = {&source, records.Get(), &entries.At(0), reinterpret_cast<Job*>(jobs.Get()),
               static_cast<LONG>(jobCount), 0, static_cast<LONG>(sound), nullptr, nullptr};
  Job* job = plan.jobs;
  HeldBytes most = {0, 0};
  for (uint32_t i = 0; i < sound; ++i) job = PlanJobs(entries.At(i), i, records.Get(), job, most);

  // With threads at work, or a cut entry's file to make before its pieces,
  // the directory is made here first: the threads only ever look it up.
  // Otherwise the first file written makes it, so that a first entry that
  // fails to inflate leaves none, as ever.
  const DWORD threads = PoolSize(inflated, jobCount, most);
  const bool upFront = threads != 0 || anyCut;
  uint32_t created = sound;
  if (upFront) {
    created = 0;
    if (GetScratchDirectory() != nullptr) {
      while (created < sound && (entries.At(created).pieces.count == 0 ||
                                 CreateOutput(entries.At(created), entries.At(created).file))) {
        ++created;
      }
    }
  }
  plan.limit = static_cast<LONG>(created);
  uint32_t kept = 0;
  bool whole = false;
  {
    ScopedKernelHandle settled(threads != 0 ? CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr);
    ScopedKernelHandle largeTurn(threads != 0 ? CreateEventW(nullptr, FALSE, TRUE, nullptr) : nullptr);
    plan.settled = settled.Get();
    plan.largeTurn = largeTurn.Get();
    Workers workers;
    if (settled.IsValid() && largeTurn.IsValid()) workers.Start(threads, plan);
    if (workers.Count() == 0) (void)Work(&plan);
    kept = QueueInOrder(plan, created, installerPath, whole);
  }
  if (whole && created == count) return true;
  RemoveFrom(plan, kept, sound, upFront);
  return false;
}
