// Where a launcher's archive ends: before a certificate table that a
// code-signing tool appended, which the PE headers of the image record.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Bytes of the file's start that ArchiveEnd needs to see the PE headers of
// the launcher image.
constexpr uint32_t PE_HEADER_PROBE_SIZE = 1024;

// Where the archive ends within a file of `fileSize` bytes whose first bytes
// are `head`. A code-signing tool appends its certificate table after the
// footer and records it in the PE security directory; when that directory
// has a non-zero offset and size and ends exactly at the end of the file, the
// archive ends where the table starts. Otherwise it ends with the file.
uint32_t ArchiveEnd(const unsigned char* head, size_t headLength, uint32_t fileSize);
