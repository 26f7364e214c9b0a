// Writes the archive's files into the scratch directory, on a small pool of
// threads where the payload is worth it.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "payload/payload_reader.h"

// At most this many threads inflate and write, and none at all for a
// payload of fewer inflated bytes than EXTRACT_POOL_FROM, for one of jobs
// that average fewer than EXTRACT_JOB_FROM bytes, or on one processor: the
// calling thread then does the work, so a small payload starts as fast as
// ever. Many small files are bound by their creation, which threads only
// contend for (1,000 files of 4 KiB took three times as long on the pool
// under Wine).
constexpr uint32_t EXTRACT_THREAD_LIMIT = 8;
constexpr uint32_t EXTRACT_POOL_FROM = 1u << 20;
constexpr uint32_t EXTRACT_JOB_FROM = 64u << 10;

// Each thread keeps its buffers from job to job, as large as the largest
// packed and inflated bytes it met, so the pool runs no more threads than
// this budget holds at the most any thread may keep: the largest piece's
// packed and inflated bytes, and a whole entry's that runs beside the
// others (at most PIECE_SIZE_LIMIT; a larger one takes its turn alone, as
// when the starting thread does the work, and gives its buffers back). The
// zlib codec's pieces of 2 MiB keep every thread (8 MiB a thread);
// zstd's frame pieces of 32 MiB take 37 to 68 MiB, so 2 to 4 threads (the
// packer cuts 32 MiB that do not shrink into frames of 2 MiB instead).
constexpr uint32_t EXTRACT_MEMORY_BUDGET = 160u << 20;

// Writes every entry of `archive`, whose directory `directory` holds whole,
// into the scratch directory and queues each file for deletion at restart
// in directory order, once it is written in full. An entry is judged before
// anything is written for it: its name (payload/entry_name.h, in the UTF-16
// form the file system sees), its place in the file and, for an entry the
// piece index cuts (payload/piece_index.h), its pieces. Entries, and the
// pieces of cut ones, are inflated and written at once on the pool; what is
// left afterwards is what writing one entry after the other leaves: on a
// failure at entry k, the files of the entries before it written and
// queued, nothing of entry k or any later one, and no scratch directory at
// all when k is the first. `installerPath` gets the path of the last entry
// whose name IsInstallerName, or stays empty. False on a failure.
bool ExtractEntries(const PayloadSource& source, const PayloadArchive& archive, const unsigned char* directory,
                    char (&installerPath)[MAX_PATH]);
