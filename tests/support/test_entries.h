// Entries for the archives of payload_builder.h: named contents, streams of
// a test's own, and the deterministic bytes they hold. Portable: used by the
// host tests and the Windows tests.
#pragma once

#include <stddef.h>

#include <string>

#include "tests/support/payload_builder.h"

// Deterministic bytes that do not compress to nothing, different per `seed`.
inline Bytes PatternBytes(size_t length, unsigned seed) {
  Bytes bytes(length);
  unsigned state = seed * 2654435761u + 1;
  for (unsigned char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(state >> 23);
  }
  return bytes;
}

// An entry `name` holding `content`, stored as its zlib stream.
inline TestEntry FileEntry(const std::string& name, const Bytes& content) {
  TestEntry entry;
  entry.name = name;
  entry.content = content;
  return entry;
}

inline TestEntry TextEntry(const std::string& name, const std::string& text) {
  return FileEntry(name, ToBytes(text));
}

// `entry` storing `stream` instead of the zlib stream of its content.
inline TestEntry WithRawStream(TestEntry entry, const Bytes& stream) {
  entry.rawStream = true;
  entry.stream = stream;
  return entry;
}

// An entry holding `content` whose stream fails only its Adler-32 check.
inline TestEntry CorruptEntry(const std::string& name, const Bytes& content) {
  Bytes stream = Compress(content);
  stream.back() ^= 0xFF;  // the last byte belongs to the Adler-32
  return WithRawStream(FileEntry(name, content), stream);
}
