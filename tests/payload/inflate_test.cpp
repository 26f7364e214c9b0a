// The launcher's inflater against zlib's uncompress, the reference reader of
// the format: on every stream of the table both must give the same verdict,
// the verdict the format asks for, and the same bytes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "payload/inflate.h"
#include "tests/support/payload_builder.h"

namespace {

// Text with long matches, so streams hold back-references and both kinds of
// Huffman blocks.
Bytes SampleContent() {
  std::string text;
  for (int i = 0; i < 400; ++i) {
    text += "entry " + std::to_string(i * 7919 % 1000) + " of the payload; ";
  }
  return ToBytes(text);
}

void PutBigEndian32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

uint32_t Adler32Of(const Bytes& data) {
  return static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
}

// The header bytes CMF and FLG with FLG's check bits set so that the pair
// passes FCHECK.
Bytes Header(unsigned char cmf, unsigned char flagBits) {
  unsigned char flg = flagBits & 0xE0;
  flg += static_cast<unsigned char>(31 - (cmf * 256u + flg) % 31) % 31;
  Bytes header;
  header.push_back(cmf);
  header.push_back(flg);
  return header;
}

// A zlib stream whose deflate data was made with `dictionary` preloaded,
// but which announces none: its first matches reach before the data.
Bytes StreamReachingBeforeItsData(const Bytes& content, const Bytes& dictionary) {
  z_stream stream = {};
  deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size()));
  Bytes raw(deflateBound(&stream, static_cast<uLong>(content.size())));
  stream.next_in = const_cast<unsigned char*>(content.data());
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = raw.data();
  stream.avail_out = static_cast<uInt>(raw.size());
  deflate(&stream, Z_FINISH);
  raw.resize(stream.total_out);
  deflateEnd(&stream);
  Bytes out = Header(0x78, 0x80);
  out.insert(out.end(), raw.begin(), raw.end());
  PutBigEndian32(out, Adler32Of(content));
  return out;
}

// One stored block holding `data`, its NLEN given.
Bytes StoredStream(const Bytes& data, uint16_t nlen) {
  Bytes out = Header(0x78, 0x00);
  uint16_t len = static_cast<uint16_t>(data.size());
  out.insert(out.end(), {0x01, static_cast<unsigned char>(len), static_cast<unsigned char>(len >> 8),
                         static_cast<unsigned char>(nlen), static_cast<unsigned char>(nlen >> 8)});
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian32(out, Adler32Of(data));
  return out;
}

Bytes Cut(const Bytes& bytes, size_t length) { return Bytes(bytes.begin(), bytes.begin() + length); }

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

Bytes WithBitFlipped(Bytes bytes, size_t bit) {
  bytes[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
  return bytes;
}

struct Case {
  std::string description;
  Bytes stream;
  size_t size;     // capacity given: the entry's `size`
  bool accepted;   // what the format asks for
};

std::vector<Case> Cases() {
  const Bytes content = SampleContent();
  const Bytes good = Compress(content);
  const size_t n = content.size();
  Bytes body(good.begin() + 2, good.end());
  Bytes withDictionaryFlag = Header(0x78, 0xA0);  // FDICT, then a DICTID
  PutBigEndian32(withDictionaryFlag, Adler32Of(ToBytes("dictionary")));
  withDictionaryFlag.insert(withDictionaryFlag.end(), body.begin(), body.end());
  Bytes badFcheck = good;
  badFcheck[1] ^= 0x01;
  const Bytes stored = ToBytes("stored");

  std::vector<Case> cases = {
      {"a whole stream", good, n, true},
      {"a stream shorter than size", good, n + 300, true},
      {"bytes after the stream", Joined(good, Bytes(40, 0x5A)), n, true},
      {"a second stream after the first", Joined(good, Compress(ToBytes("second"))), n, true},
      {"size 0 and an empty stream", Compress({}), 0, true},
      {"a stored block", StoredStream(stored, static_cast<uint16_t>(~stored.size())), stored.size(), true},
      {"wrong Adler-32", WithBitFlipped(good, good.size() * 8 - 1), n, false},
      {"output longer than size", good, n - 1, false},
      {"size 0 and a stream with data", good, 0, false},
      {"cut in the data", Cut(good, good.size() / 2), n, false},
      {"cut in the Adler-32", Cut(good, good.size() - 2), n, false},
      {"cut before the Adler-32", Cut(good, good.size() - 4), n, false},
      {"only the header", Cut(good, 2), n, false},
      {"empty input", {}, n, false},
      {"bad FCHECK", badFcheck, n, false},
      {"compression method 9", Joined(Header(0x79, 0x80), body), n, false},
      {"window larger than 32 KiB (CINFO 8)", Joined(Header(0x88, 0x80), body), n, false},
      {"a preset dictionary", withDictionaryFlag, n, false},
      {"stored block with a wrong NLEN", StoredStream(stored, 0), stored.size(), false},
      {"a distance before the data", StreamReachingBeforeItsData(content, content), n, false},
  };
  // Flips in the block header, the Huffman tables and the compressed
  // symbols; each breaks the data or its checksum.
  for (size_t bit : {16u, 19u, 40u, 200u, 1000u, 4000u}) {
    cases.push_back({"bit " + std::to_string(bit) + " flipped", WithBitFlipped(good, bit), n, false});
  }
  return cases;
}

TEST(Inflate, AgreesWithUncompressOnEveryStream) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.description);
    Bytes reference(c.size + 1);
    uLongf referenceLength = c.size;
    int referenceResult = uncompress(reference.data(), &referenceLength, c.stream.data(),
                                     static_cast<uLong>(c.stream.size()));
    EXPECT_EQ(c.accepted, referenceResult == Z_OK) << "zlib's verdict: " << referenceResult;

    // Filled with a marker, so a tail left unwritten or a write past `size`
    // shows.
    Bytes packed = c.stream;
    Bytes inflated(c.size + 1, 0xEE);
    bool accepted = InflateEntryStream(packed.data(), static_cast<uint32_t>(packed.size()),
                                       inflated.data(), static_cast<uint32_t>(c.size));
    EXPECT_EQ(c.accepted, accepted);
    EXPECT_EQ(0xEE, inflated[c.size]) << "wrote past size";
    if (accepted && referenceResult == Z_OK) {
      Bytes expected(reference.begin(), reference.begin() + referenceLength);
      expected.resize(c.size, 0);  // the tail past a short stream is zeros
      EXPECT_EQ(expected, Bytes(inflated.begin(), inflated.end() - 1));
    }
  }
}

}  // namespace
