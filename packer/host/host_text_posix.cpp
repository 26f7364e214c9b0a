// Code page conversion through the C library's iconv, which knows the
// Windows code pages as "CP<number>".
#include "packer/host/host_text.h"

#include <errno.h>
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <string>

namespace {

std::string IconvName(unsigned codePage) { return "CP" + std::to_string(codePage); }

// One conversion descriptor, closed with its scope.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : handle(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (IsOpen()) (void)iconv_close(handle);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool IsOpen() const { return handle != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`; false on an invalid or incomplete sequence, with
  // iconv's reason in `error`.
  bool Run(const std::string& in, std::string& out, int& error) {
    if (!IsOpen()) return error = EINVAL, false;
    std::string result(in.size() * 4 + 16, '\0');
    char* inPointer = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    size_t written = 0;
    for (;;) {
      char* outPointer = &result[written];
      size_t outLeft = result.size() - written;
      size_t status = inLeft != 0 ? iconv(handle, &inPointer, &inLeft, &outPointer, &outLeft)
                                  : iconv(handle, nullptr, nullptr, &outPointer, &outLeft);
      written = result.size() - outLeft;
      if (status != static_cast<size_t>(-1) && inLeft == 0) break;
      if (status == static_cast<size_t>(-1) && errno != E2BIG) return error = errno, false;
      result.resize(result.size() * 2);
    }
    result.resize(written);
    out = result;
    return true;
  }

 private:
  iconv_t handle;
};

bool Convert(const std::string& to, const std::string& from, const std::string& in,
             std::string& out) {
  Converter converter(to, from);
  int error = 0;
  return converter.Run(in, out, error);
}

}  // namespace

bool HostKnowsCodePage(unsigned codePage) {
  return Converter("UTF-8", IconvName(codePage)).IsOpen() &&
         Converter(IconvName(codePage), "UTF-8").IsOpen();
}

bool HostFromUtf8(const std::string& utf8, unsigned codePage, std::string& out) {
  return Convert(IconvName(codePage), "UTF-8", utf8, out);
}

bool HostToUtf8(const std::string& bytes, unsigned codePage, std::string& out) {
  return Convert("UTF-8", IconvName(codePage), bytes, out);
}

bool HostIsLeadByte(unsigned codePage, unsigned char byte) {
  // A lead byte alone is the start of a character that never ends.
  Converter converter("UTF-8", IconvName(codePage));
  std::string out;
  int error = 0;
  return !converter.Run(std::string(1, static_cast<char>(byte)), out, error) && error == EINVAL;
}

std::string HostUpperCase(const std::string& utf8) {
  // The case tables must not depend on the locale the user happens to run in.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string wide;
  if (!Convert("WCHAR_T", "UTF-8", utf8, wide)) return utf8;
  for (size_t i = 0; i + sizeof(wchar_t) <= wide.size(); i += sizeof(wchar_t)) {
    wchar_t* c = reinterpret_cast<wchar_t*>(&wide[i]);
    *c = unicode != static_cast<locale_t>(0) ? static_cast<wchar_t>(towupper_l(*c, unicode))
                                             : static_cast<wchar_t>(towupper(*c));
  }
  std::string upper;
  return Convert("UTF-8", "WCHAR_T", wide, upper) ? upper : utf8;
}
