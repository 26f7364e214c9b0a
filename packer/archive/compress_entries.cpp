/*
 * Splits the jobs into tasks, lets worker threads claim them from a shared atomic counter, and
 * assembles the streams once the workers have ended. The calling thread compresses nothing itself:
 * it waits, reports progress and does the joining. Tasks of one job may run in any order, since
 * each writes to its own unit or frame.
 */
#include "packer/archive/compress_entries.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "packer/archive/zstd_compress.h"

namespace {

// No more threads than tasks, nor than `memoryCap` allows.
unsigned ThreadCount(unsigned jobs, size_t tasks, uint64_t memoryCap) {
  unsigned threads = jobs != 0 ? jobs : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  // A cap of 0, when one piece alone exceeds the budget, still leaves one thread. With 8 jobs, a
  // cap of 3 and 2 tasks, the result is 2; without tasks it is 0.
  if (threads > memoryCap) threads = memoryCap == 0 ? 1 : static_cast<unsigned>(memoryCap);
  return tasks < threads ? static_cast<unsigned>(tasks) : threads;
}

// A job while it is compressed: by units at level 9, by frames for zstd,
// or whole at zlib's strongest setting.
struct Work {
  const CompressionJob* job;
  std::unique_ptr<PiecewiseCompression> compression;
  std::unique_ptr<ZstdCompression> frames;
};

// One unit of work for a thread.
struct CompressTask {
  Work* work;
  size_t unit;
};

}  // namespace

void CompressEntries(const std::vector<CompressionJob>& jobs, const CompressionSettings& settings,
                     const std::function<void(uint64_t done)>& tick) {
  int level = settings.zstdLevel != 0 ? settings.zstdLevel : ZSTD_LEVEL_DEFAULT;
  uint64_t memoryCap = settings.codec == ENTRY_CODEC_ZSTD ? ZSTD_MEMORY_BUDGET / ZstdPieceMemory(level) : UINT64_MAX;
  // Sized once, up front: the tasks keep pointers to its elements, which growing the vector would
  // invalidate.
  std::vector<Work> works(jobs.size());
  std::vector<CompressTask> tasks;
  for (size_t i = 0; i < jobs.size(); ++i) {
    Work& work = works[i];
    work.job = &jobs[i];
    if (settings.codec == ENTRY_CODEC_ZSTD) {
      work.frames.reset(new ZstdCompression(jobs[i].file, jobs[i].size, level));
      for (size_t frame = 0; frame < work.frames->PieceCount(); ++frame) tasks.push_back({&work, frame});
    } else if (settings.strength == Strength::LEVEL_9) {
      work.compression.reset(new PiecewiseCompression(jobs[i].file, jobs[i].size));
      for (size_t unit = 0; unit < work.compression->PieceCount(); ++unit) tasks.push_back({&work, unit});
    } else {
      tasks.push_back({&work, 0});
    }
  }

  ProgressCounter progress;
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  size_t running = 0;
  auto compress = [&] {
    // The atomic increment gives each index to one thread only. Each worker stops at its first
    // index past the end.
    for (size_t i = next++; i < tasks.size(); i = next++) {
      Work& work = *tasks[i].work;
      const CompressionJob& job = *work.job;
      if (work.frames) {
        work.frames->CompressPiece(tasks[i].unit, progress);
      } else if (work.compression) {
        work.compression->CompressPiece(tasks[i].unit, progress);
      } else {
        job.fault = CompressFile(job.file, job.size, settings.strength, job.stream, job.pieces, progress);
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    finished.notify_all();
  };

  unsigned threads = ThreadCount(settings.jobs, tasks.size(), memoryCap);
  std::vector<std::thread> workers;
  // Set before any thread starts, because a quick worker may decrement it while others are still
  // being created.
  running = threads;
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(compress);
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      // A finishing worker or the timeout ends the wait; the loop checks `running` again, so a
      // spurious wake does no harm. `tick` runs with the mutex held.
      finished.wait_for(lock, std::chrono::milliseconds(250));
      if (tick && running > 0) tick(progress.Done());
    }
  }
  for (std::thread& worker : workers) worker.join();
  // Jobs compressed whole have neither object and already hold their fault from the worker.
  for (Work& work : works) {
    const CompressionJob& job = *work.job;
    if (work.frames) {
      job.fault = work.frames->Join(job.stream, job.pieces);
    } else if (work.compression) {
      job.fault = work.compression->Join(job.stream, job.pieces);
    }
  }
  if (tick) tick(progress.Done());
}
