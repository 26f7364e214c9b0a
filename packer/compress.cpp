#include "packer/compress.h"

#include <zlib.h>

#ifdef PACKER_HAVE_ZOPFLI
#include <zopfli/zopfli.h>
#endif

namespace {

constexpr size_t kChunkSize = 256 * 1024;

// zlib's state, ended with its scope.
class Deflater {
 public:
  Deflater() {
    // Window 32 KiB and level 9 make the header 78 DA. The default memory
    // level 8, as compress2 uses: level 9's larger blocks come out bigger
    // on executables.
    ready = deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ready) (void)deflateEnd(&stream);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool Ready() const { return ready; }

  // Feeds `length` bytes, the last ones when `finish`, and appends what
  // comes out to `out`.
  bool Feed(const unsigned char* data, size_t length, bool finish, Bytes& out) {
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = static_cast<uInt>(length);
    unsigned char buffer[kChunkSize / 4];
    int status;
    do {
      stream.next_out = buffer;
      stream.avail_out = sizeof(buffer);
      status = deflate(&stream, finish ? Z_FINISH : Z_NO_FLUSH);
      if (status == Z_STREAM_ERROR) return false;
      out.insert(out.end(), buffer, buffer + (sizeof(buffer) - stream.avail_out));
    } while (stream.avail_out == 0 || (finish && status != Z_STREAM_END));
    return true;
  }

 private:
  z_stream stream = {};
  bool ready = false;
};

bool CompressLevel9(const InputFile& file, uint64_t size, Bytes& stream, ProgressCounter& progress,
                    std::string& error) {
  Deflater deflater;
  if (!deflater.Ready()) return error = "zlib could not start", false;
  std::vector<unsigned char> chunk(kChunkSize);
  stream.clear();
  uint64_t offset = 0;
  do {
    size_t length = size - offset < kChunkSize ? static_cast<size_t>(size - offset) : kChunkSize;
    if (!file.ReadAt(offset, chunk.data(), length)) return error = "cannot read it in full", false;
    offset += length;
    if (!deflater.Feed(chunk.data(), length, offset == size, stream)) {
      return error = "zlib failed", false;
    }
    progress.Add(length);
  } while (offset < size);
  return true;
}

#ifdef PACKER_HAVE_ZOPFLI
// Zopfli's optimal parse, kept only where it beats level 9: its streams are
// smaller for nearly every file, but not for every one.
bool CompressBest(const InputFile& file, uint64_t size, Bytes& stream, ProgressCounter& progress,
                  std::string& error) {
  ProgressCounter level9Progress;
  if (!CompressLevel9(file, size, stream, level9Progress, error)) return false;
  std::vector<unsigned char> data(static_cast<size_t>(size));
  if (!file.ReadAt(0, data.data(), data.size())) return error = "cannot read it in full", false;
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  unsigned char* out = nullptr;
  size_t outLength = 0;
  ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, data.data(), data.size(), &out, &outLength);
  if (out != nullptr && outLength < stream.size()) stream.assign(out, out + outLength);
  free(out);
  progress.Add(size);
  return true;
}
#endif

}  // namespace

bool HasBestStrength() {
#ifdef PACKER_HAVE_ZOPFLI
  return true;
#else
  return false;
#endif
}

bool CompressFile(const InputFile& file, uint64_t size, Strength strength, Bytes& stream,
                  ProgressCounter& progress, std::string& error) {
#ifdef PACKER_HAVE_ZOPFLI
  if (strength == Strength::BEST) return CompressBest(file, size, stream, progress, error);
#endif
  (void)strength;  // callers ask for BEST only where HasBestStrength()
  return CompressLevel9(file, size, stream, progress, error);
}
