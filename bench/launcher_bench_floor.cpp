// The lower bound for the launcher's work, measured in-process: an empty
// process start (a KERNEL32-only program), reading the packed bytes of every
// entry, inflating them with the launcher's inflater (or, built with
// BOUND_WITH_ZLIB, with zlib's uncompress) and writing them out, then one
// process creation up to the new program's first instruction.
//
// usage: launcher_bench_floor LAUNCHER OUT_DIR PROBE RESULT_FILE [STORED_DIR]
//
// LAUNCHER is a launcher carrying a payload; its entries go to OUT_DIR
// (created, must not exist). PROBE is the KERNEL32-only probe, which appends
// its start time to %PROBE_RECORD%. RESULT_FILE receives three figures in
// milliseconds: empty start, read-inflate-write, process creation, then the
// read, the inflation and the writing on their own. With STORED_DIR, each
// entry's file is read as it is from STORED_DIR instead of being read
// packed and inflated: the I/O floor, what reading and writing the same
// files costs.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef BOUND_WITH_ZLIB
#include <zlib.h>
#endif

#include <string>
#include <vector>

#include "payload/inflate.h"
#include "payload/payload_format.h"
#include "tests/support/stand_in_record.h"

namespace {

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double Milliseconds(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

// Starts `program` and returns the counter value the probe recorded at its
// first instruction, or 0.
LONGLONG StartAndReadRecord(const std::string& program, const std::string& record) {
  DeleteFileA(record.c_str());
  SetEnvironmentVariableA("PROBE_RECORD", record.c_str());
  std::string line = "\"" + program + "\"";
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                      nullptr, &startup, &process)) {
    return 0;
  }
  WaitForSingleObject(process.hProcess, 60000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::vector<StandInRecord> records = ReadStandInRecords(record);
  return records.empty() ? 0 : static_cast<LONGLONG>(records.front().started);
}

bool Inflate(const unsigned char* packed, uint32_t packedSize, unsigned char* inflated, uint32_t size) {
#ifdef BOUND_WITH_ZLIB
  uLongf length = size;
  return uncompress(inflated, &length, packed, packedSize) == Z_OK;
#else
  return InflateEntryStream(packed, packedSize, inflated, size);
#endif
}

bool ReadAt(HANDLE file, uint32_t offset, uint32_t length, void* buffer) {
  DWORD got = 0;
  return SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) !=
             INVALID_SET_FILE_POINTER &&
         ReadFile(file, buffer, length, &got, nullptr) && got == length;
}

// Time spent in each step of the extraction, in counter ticks.
struct Steps {
  LONGLONG read = 0, inflate = 0, write = 0;
};

// Reads the whole file `path`, which must be `size` bytes long.
bool ReadStored(const std::string& path, uint32_t size, unsigned char* buffer) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool read = GetFileSize(file, nullptr) == size && ReadAt(file, 0, size, buffer);
  CloseHandle(file);
  return read;
}

// What the launcher does for its payload, without its checks and services;
// with `storedDir`, the entries' files come as they are from there.
bool ExtractAll(const char* launcher, const std::string& outDir, const std::string& storedDir,
                std::string& lastProgram, Steps& steps) {
  HANDLE file = CreateFileA(launcher, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD size = GetFileSize(file, nullptr);
  unsigned char footerBytes[FOOTER_SIZE];
  bool ok = ReadAt(file, size - FOOTER_SIZE, FOOTER_SIZE, footerBytes);
  PayloadFooter footer = DecodeFooter(footerBytes);
  std::vector<unsigned char> directory(footer.entryCount * ENTRY_RECORD_SIZE);
  ok = ok && ReadAt(file, footer.directoryOffset, directory.size(), directory.data()) &&
       CreateDirectoryA(outDir.c_str(), nullptr);
  for (uint32_t i = 0; ok && i < footer.entryCount; ++i) {
    PayloadEntry entry = DecodeEntry(&directory[i * ENTRY_RECORD_SIZE]);
    unsigned char* packed = static_cast<unsigned char*>(malloc(entry.packedSize));
    unsigned char* inflated = static_cast<unsigned char*>(malloc(entry.size ? entry.size : 1));
    LONGLONG start = Now();
    ok = packed != nullptr && inflated != nullptr;
    if (storedDir.empty()) {
      ok = ok && ReadAt(file, entry.offset, entry.packedSize, packed);
    } else {
      ok = ok && ReadStored(storedDir + "\\" + entry.name, entry.size, inflated);
    }
    LONGLONG read = Now();
    ok = ok && (!storedDir.empty() || Inflate(packed, entry.packedSize, inflated, entry.size));
    LONGLONG inflatedAt = Now();
    std::string path = outDir + "\\" + entry.name;
    HANDLE out = ok ? CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr)
                    : INVALID_HANDLE_VALUE;
    DWORD written = 0;
    ok = out != INVALID_HANDLE_VALUE && WriteFile(out, inflated, entry.size, &written, nullptr) &&
         written == entry.size;
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    steps.read += read - start;
    steps.inflate += inflatedAt - read;
    steps.write += Now() - inflatedAt;
    free(inflated);
    free(packed);
    lastProgram = path;
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    fprintf(stderr, "usage: %s LAUNCHER OUT_DIR PROBE RESULT_FILE [STORED_DIR]\n", argv[0]);
    return 2;
  }
  std::string outDir = argv[2];
  std::string record = std::string(argv[4]) + ".probe";

  // A process's first CreateProcessA pays for set-up of its own; the
  // launcher's start is timed by a parent that is past it, so this is too.
  (void)StartAndReadRecord(argv[3], record);
  LONGLONG before = Now();
  LONGLONG probeStarted = StartAndReadRecord(argv[3], record);
  double emptyStart = Milliseconds(probeStarted - before);

  std::string program;
  Steps steps;
  before = Now();
  bool extracted = ExtractAll(argv[1], outDir, argc == 6 ? argv[5] : "", program, steps);
  double work = Milliseconds(Now() - before);

  before = Now();
  LONGLONG installerStarted = extracted ? StartAndReadRecord(program, record) : 0;
  double spawn = Milliseconds(installerStarted - before);
  DeleteFileA(record.c_str());

  FILE* result = fopen(argv[4], "w");
  if (result == nullptr) return 1;
  bool ok = probeStarted != 0 && installerStarted != 0;
  fprintf(result, "%s %.3f %.3f %.3f %.3f %.3f %.3f\n", ok ? "ok" : "failed", emptyStart, work,
          spawn, Milliseconds(steps.read), Milliseconds(steps.inflate), Milliseconds(steps.write));
  fclose(result);
  return ok ? 0 : 1;
}
