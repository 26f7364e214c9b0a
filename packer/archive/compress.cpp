#include "packer/archive/compress.h"

#include <zlib.h>

#ifdef PACKER_HAVE_ZOPFLI
#include <zopfli/zopfli.h>
#endif

namespace {

constexpr size_t kWindowSize = 32 * 1024;  // how far back deflate's matches reach
const unsigned char kZlibHeader[] = {0x78, 0xDA};  // 32 KiB window, level 9

// zlib's state for one raw deflate stream (no header, no checksum), ended
// with its scope.
class RawDeflater {
 public:
  RawDeflater() {
    // Level 9 with the default memory level 8, as compress2 uses: level
    // 9's larger blocks come out bigger on executables.
    ready = deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~RawDeflater() {
    if (ready) (void)deflateEnd(&stream);
  }
  RawDeflater(const RawDeflater&) = delete;
  RawDeflater& operator=(const RawDeflater&) = delete;

  bool Ready() const { return ready; }

  bool Prime(const unsigned char* dictionary, size_t length) {
    return deflateSetDictionary(&stream, dictionary, static_cast<uInt>(length)) == Z_OK;
  }

  // Deflates `length` bytes into `out`, ending the stream with Z_FINISH,
  // or else on a byte boundary with Z_SYNC_FLUSH or Z_FULL_FLUSH, so that
  // another raw stream can follow directly.
  bool Deflate(const unsigned char* data, size_t length, int flush, Bytes& out) {
    const bool last = flush == Z_FINISH;
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = static_cast<uInt>(length);
    out.clear();
    int status;
    do {
      size_t used = out.size();
      out.resize(used + deflateBound(&stream, stream.avail_in) + 16);
      stream.next_out = out.data() + used;
      stream.avail_out = static_cast<uInt>(out.size() - used);
      status = deflate(&stream, flush);
      if (status == Z_STREAM_ERROR) return false;
      out.resize(out.size() - stream.avail_out);
    } while (last ? status != Z_STREAM_END : stream.avail_out == 0);
    out.shrink_to_fit();  // held until the file is joined: by what it takes, not by the bound
    return true;
  }

 private:
  z_stream stream = {};
  bool ready = false;
};

void PutBigEndian32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

#ifdef PACKER_HAVE_ZOPFLI
// Zopfli's optimal parse, kept only where it beats level 9: its streams are
// smaller for nearly every file, but not for every one. A file that the
// launcher gets in pieces keeps its level-9 pieces.
Fault CompressBest(const InputFile& file, uint64_t size, Bytes& stream, std::vector<StreamPiece>& pieces,
                   ProgressCounter& progress) {
  ProgressCounter level9Progress;
  Fault fault = CompressFile(file, size, Strength::LEVEL_9, stream, pieces, level9Progress);
  if (!fault.empty()) return fault;
  if (IsCut(size)) return progress.Add(size), "";
  std::vector<unsigned char> data(static_cast<size_t>(size));
  if (!file.ReadAt(0, data.data(), data.size())) return "cannot read it in full";
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  unsigned char* out = nullptr;
  size_t outLength = 0;
  ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, data.data(), data.size(), &out, &outLength);
  if (out != nullptr && outLength < stream.size()) stream.assign(out, out + outLength);
  free(out);
  progress.Add(size);
  return "";
}
#endif

}  // namespace

namespace {

constexpr size_t kUnitsPerPiece = PIECE_SIZE / COMPRESS_PIECE_SIZE;

uint64_t UnitLength(uint64_t size, size_t index) { return PartLength(size, index, COMPRESS_PIECE_SIZE); }

// Whether unit `index` of a file of `size` bytes starts one of the
// launcher's pieces, after which nothing may refer back.
bool StartsPiece(uint64_t size, size_t index) { return IsCut(size) && index % kUnitsPerPiece == 0; }

}  // namespace

PiecewiseCompression::PiecewiseCompression(const InputFile& file, uint64_t size)
    : file(file), size(size), units(PartCount(size, COMPRESS_PIECE_SIZE)) {
  for (Unit& unit : units) unit.error = "not compressed";
}

void PiecewiseCompression::CompressPiece(size_t index, ProgressCounter& progress) {
  Unit& unit = units[index];
  uint64_t start = static_cast<uint64_t>(index) * COMPRESS_PIECE_SIZE;
  size_t length = static_cast<size_t>(UnitLength(size, index));
  // A unit is larger than the window, so a primer never reaches back into
  // the piece before.
  size_t primer = StartsPiece(size, index) ? 0 : start < kWindowSize ? static_cast<size_t>(start) : kWindowSize;
  std::vector<unsigned char> data(primer + length);
  if (!file.ReadAt(start - primer, data.data(), data.size())) {
    unit.error = "cannot read it in full";
    return;
  }
  const bool last = index + 1 == units.size();
  const int flush = last ? Z_FINISH : StartsPiece(size, index + 1) ? Z_FULL_FLUSH : Z_SYNC_FLUSH;
  RawDeflater deflater;
  if (!deflater.Ready() || (primer > 0 && !deflater.Prime(data.data(), primer)) ||
      !deflater.Deflate(data.data() + primer, length, flush, unit.deflated)) {
    unit.error = "zlib failed";
    return;
  }
  unit.adler = static_cast<uint32_t>(adler32(1, data.data() + primer, static_cast<uInt>(length)));
  unit.error.clear();
  progress.Add(length);
}

Fault PiecewiseCompression::Join(Bytes& stream, std::vector<StreamPiece>& pieces) {
  size_t total = sizeof(kZlibHeader) + 4;
  for (const Unit& unit : units) {
    if (!unit.error.empty()) return unit.error;
    total += unit.deflated.size();
  }
  stream.assign(kZlibHeader, kZlibHeader + sizeof(kZlibHeader));
  stream.reserve(total);
  pieces.clear();
  uLong adler = 1;
  for (size_t i = 0; i < units.size(); ++i) {
    Unit& unit = units[i];
    uint64_t length = UnitLength(size, i);
    if (StartsPiece(size, i)) pieces.push_back({static_cast<uint32_t>(stream.size()), 0, 1});
    if (!pieces.empty()) {
      StreamPiece& piece = pieces.back();
      piece.adler = static_cast<uint32_t>(adler32_combine(piece.adler, unit.adler, static_cast<z_off_t>(length)));
      piece.size += static_cast<uint32_t>(length);
    }
    stream.insert(stream.end(), unit.deflated.begin(), unit.deflated.end());
    Bytes().swap(unit.deflated);  // a large file is held once, not twice
    adler = adler32_combine(adler, unit.adler, static_cast<z_off_t>(length));
  }
  PutBigEndian32(stream, static_cast<uint32_t>(adler));
  return "";
}

bool HasBestStrength() {
#ifdef PACKER_HAVE_ZOPFLI
  return true;
#else
  return false;
#endif
}

Fault CompressFile(const InputFile& file, uint64_t size, Strength strength, Bytes& stream,
                   std::vector<StreamPiece>& pieces, ProgressCounter& progress) {
#ifdef PACKER_HAVE_ZOPFLI
  if (strength == Strength::BEST) return CompressBest(file, size, stream, pieces, progress);
#endif
  (void)strength;  // callers ask for BEST only where HasBestStrength()
  PiecewiseCompression compression(file, size);
  for (size_t i = 0; i < compression.PieceCount(); ++i) compression.CompressPiece(i, progress);
  return compression.Join(stream, pieces);
}
