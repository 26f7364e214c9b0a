/*
 * Assembles a command line in the caller's buffer: the quoted installer path first, then the
 * template, whose pieces arrive through a callback. Both stages append through one WideLine, so
 * the length and the refusal flag carry over. The terminator is written once, at the end.
 */
#include "launcher/installer_command.h"

#include <string.h>
#include <wchar.h>

namespace {

static_assert(sizeof(wchar_t) == sizeof(uint16_t), "the launcher's wide strings are UTF-16");

// A bounded line that refuses rather than cuts: once something did not fit,
// nothing more is added.
struct WideLine {
  wchar_t* out;
  size_t capacity;
  size_t length;
  bool fits;
  const wchar_t* arguments;
  const wchar_t* launcher;
};

// The template's units and a wide string's are the same UTF-16 units, so
// one copy serves both.
void AppendUnits(WideLine& line, const void* units, size_t count) {
  // Equality is refused too, which keeps one unit for the terminator: with capacity 8 and length
  // 5, two units fit and three do not.
  if (!line.fits || count >= line.capacity - line.length) {
    line.fits = false;
    return;
  }
  memcpy(line.out + line.length, units, count * sizeof(wchar_t));
  line.length += count;
}

void AppendWide(WideLine& line, const wchar_t* text) { AppendUnits(line, text, wcslen(text)); }

bool AppendPiece(void* context, TemplatePieceKind kind, const uint16_t* units, size_t length) {
  WideLine& line = *static_cast<WideLine*>(context);
  if (kind == PIECE_TEXT) AppendUnits(line, units, length);
  if (kind == PIECE_ARGUMENTS) AppendWide(line, line.arguments);
  if (kind == PIECE_LAUNCHER) AppendWide(line, line.launcher);
  return line.fits;
}

}  // namespace

bool BuildInstallerCommandLine(const RunSettings& settings, const wchar_t* installer,
                               const wchar_t* arguments, const wchar_t* launcher, wchar_t* out,
                               size_t capacity, size_t& parameters) {
  // Even a refusal writes out[0] below, so a buffer of no units has to be turned away first.
  if (capacity == 0) return false;
  WideLine line = {out, capacity, 0, true, arguments, launcher};
  AppendWide(line, L"\"");
  AppendWide(line, installer);
  AppendWide(line, L"\"");
  if (settings.templateLength != 0) AppendWide(line, L" ");
  // For C:\a.exe this is 11 with a template and 10 without one.
  parameters = line.length;
  bool built = line.fits && WalkCommandTemplate(settings.commandTemplate, settings.templateLength,
                                                AppendPiece, &line);
  out[built ? line.length : 0] = L'\0';
  return built;
}
