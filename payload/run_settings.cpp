/*
 * Converts run settings to and from their resource bytes, and parses the command template in one
 * scan that either only checks it or also hands its pieces to a sink. Decoding ends with that
 * check, so a template it accepts can be walked too. Encoding checks nothing and relies on its
 * caller for a valid length and template. WalkCommandTemplate scans twice, first without a sink,
 * so a late fault is found before the first piece goes out.
 */
#include "payload/run_settings.h"

#include "payload/byte_order.h"

namespace {

const char kArgumentsField[] = "arguments";
const char kLauncherField[] = "launcher";

bool IsField(const uint16_t* units, size_t length, const char* name) {
  size_t i = 0;
  for (; i < length && name[i] != '\0'; ++i) {
    if (units[i] != static_cast<unsigned char>(name[i])) return false;
  }
  // Both must end together: this refuses a prefix such as {arg} as well as a longer name such as
  // {argumentsx}.
  return i == length && name[i] == '\0';
}

bool Emit(TemplatePieceSink sink, void* context, TemplatePieceKind kind, const uint16_t* units,
          size_t length, bool& stopped) {
  // Without a sink the scan must run on to the end, so this reports success. Empty text is
  // dropped, but a field's piece also has length 0 and must still go out.
  if (sink == nullptr || (kind == PIECE_TEXT && length == 0)) return true;
  stopped = !sink(context, kind, units, length);
  return !stopped;
}

// One pass for both the check and the walk, so the two cannot disagree.
// With a sink, pieces are passed as they are found; callers that must not
// see a piece of a faulty template check first.
TemplateFault Walk(const uint16_t* units, size_t length, TemplatePieceSink sink, void* context,
                   bool& stopped) {
  stopped = false;
  if (length > COMMAND_TEMPLATE_LIMIT) return TEMPLATE_TOO_LONG;
  bool quoted = false;
  size_t textStart = 0;
  for (size_t i = 0; i < length; ++i) {
    uint16_t unit = units[i];
    if (unit < 32) return TEMPLATE_CONTROL_CHARACTER;
    if (unit == '"') quoted = !quoted;
    if (unit != '{' && unit != '}') continue;
    // A sink that stops the walk is no fault of the template; the caller learns of it through
    // `stopped`.
    if (!Emit(sink, context, PIECE_TEXT, units + textStart, i - textStart, stopped)) return TEMPLATE_OK;
    if (i + 1 < length && units[i + 1] == unit) {  // a doubled brace is one brace of text
      // The next text starts at the second brace: a{{b gives the pieces "a" and "{b".
      textStart = ++i;
      continue;
    }
    if (unit == '}') return TEMPLATE_STRAY_BRACE;
    // Stopping at an opening brace too makes {a{b} an unclosed field, not an unknown one.
    size_t close = i + 1;
    while (close < length && units[close] != '}' && units[close] != '{') ++close;
    if (close == length || units[close] != '}') return TEMPLATE_UNCLOSED_FIELD;
    TemplatePieceKind kind;
    if (IsField(units + i + 1, close - i - 1, kArgumentsField)) {
      if (quoted) return TEMPLATE_ARGUMENTS_QUOTED;
      kind = PIECE_ARGUMENTS;
    } else if (IsField(units + i + 1, close - i - 1, kLauncherField)) {
      if (!quoted) return TEMPLATE_LAUNCHER_UNQUOTED;
      kind = PIECE_LAUNCHER;
    } else {
      return TEMPLATE_UNKNOWN_FIELD;
    }
    if (!Emit(sink, context, kind, nullptr, 0, stopped)) return TEMPLATE_OK;
    i = close;
    textStart = close + 1;
  }
  if (quoted) return TEMPLATE_UNBALANCED_QUOTES;
  (void)Emit(sink, context, PIECE_TEXT, units + textStart, length - textStart, stopped);
  return TEMPLATE_OK;
}

}  // namespace

void DefaultRunSettings(RunSettings& settings) {
  static const char kDefault[] = DEFAULT_COMMAND_TEMPLATE;
  settings.mode = RUN_START;
  // Leaves out the literal's terminating zero, which is no part of the template.
  settings.templateLength = sizeof(kDefault) - 1;
  for (uint32_t i = 0; i < settings.templateLength; ++i) {
    settings.commandTemplate[i] = static_cast<unsigned char>(kDefault[i]);
  }
}

bool DecodeRunSettings(const unsigned char* bytes, size_t size, RunSettings& settings) {
  if (size < RUN_SETTINGS_HEADER_SIZE || Load32(bytes) != RUN_SETTINGS_FORMAT) return false;
  uint32_t mode = Load32(bytes + 4);
  uint32_t length = Load32(bytes + 8);
  // The limit keeps the copy below inside commandTemplate. The size must then match exactly: 3
  // units need 12 + 6 = 18 bytes.
  if ((mode != RUN_START && mode != RUN_WAIT) || length > COMMAND_TEMPLATE_LIMIT ||
      size != RUN_SETTINGS_HEADER_SIZE + 2 * static_cast<size_t>(length)) {
    return false;
  }
  settings.mode = static_cast<RunMode>(mode);
  settings.templateLength = length;
  for (uint32_t i = 0; i < length; ++i) {
    settings.commandTemplate[i] = Load16(bytes + RUN_SETTINGS_HEADER_SIZE + 2 * i);
  }
  return CheckCommandTemplate(settings.commandTemplate, length) == TEMPLATE_OK;
}

size_t EncodeRunSettings(const RunSettings& settings, unsigned char* out) {
  Store32(out, RUN_SETTINGS_FORMAT);
  Store32(out + 4, settings.mode);
  Store32(out + 8, settings.templateLength);
  for (uint32_t i = 0; i < settings.templateLength; ++i) {
    Store16(out + RUN_SETTINGS_HEADER_SIZE + 2 * i, settings.commandTemplate[i]);
  }
  return RUN_SETTINGS_HEADER_SIZE + 2 * static_cast<size_t>(settings.templateLength);
}

TemplateFault CheckCommandTemplate(const uint16_t* units, size_t length) {
  bool stopped = false;
  return Walk(units, length, nullptr, nullptr, stopped);
}

bool WalkCommandTemplate(const uint16_t* units, size_t length, TemplatePieceSink sink,
                         void* context) {
  if (CheckCommandTemplate(units, length) != TEMPLATE_OK) return false;
  bool stopped = false;
  (void)Walk(units, length, sink, context, stopped);
  return !stopped;
}
