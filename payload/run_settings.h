// How the launcher runs its installer, as the author chose when packing: a
// resource of the launcher's own (RT_RCDATA "RUNSETTINGS", language neutral)
// that the packer writes and the launcher reads. A launcher without it runs
// with DefaultRunSettings().
//
// The resource, all integers unsigned little-endian:
//
//   u32 format (RUN_SETTINGS_FORMAT)
//   u32 mode (RUN_START or RUN_WAIT)
//   u32 template length in UTF-16 units (at most COMMAND_TEMPLATE_LIMIT)
//   the template's UTF-16 units, no terminator; nothing after them
//
// The template gives what follows the quoted installer path on the
// installer's command line. In it {arguments} stands for the launcher's own
// arguments exactly as received, {launcher} for the launcher's full path,
// {{ and }} for one brace; everything else stands for itself. Needs no
// Windows: the packer checks with the same rules the launcher builds with.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t RUN_SETTINGS_FORMAT = 1;
constexpr uint16_t RUN_SETTINGS_RESOURCE_TYPE = 10;  // RT_RCDATA
#define RUN_SETTINGS_RESOURCE_NAME "RUNSETTINGS"
constexpr uint32_t RUN_SETTINGS_HEADER_SIZE = 12;
constexpr uint32_t COMMAND_TEMPLATE_LIMIT = 1024;  // UTF-16 units

enum RunMode : uint32_t {
  RUN_START = 0,  // start the installer and exit at once with 0
  RUN_WAIT = 1,   // wait for it, pass its exit code on, remove the files
};

// The launcher's classic command line, what a launcher without run settings
// hands on: "\"installer\" arguments --path=\"launcher\"".
#define DEFAULT_COMMAND_TEMPLATE "{arguments} --path=\"{launcher}\""

struct RunSettings {
  RunMode mode;
  uint32_t templateLength;  // units in `commandTemplate`
  uint16_t commandTemplate[COMMAND_TEMPLATE_LIMIT];
};

// RUN_START with the default template.
void DefaultRunSettings(RunSettings& settings);

// Reads the resource's `size` bytes. False for a format other than
// RUN_SETTINGS_FORMAT, an unknown mode, a template beyond the limit, a size
// other than the header's and the template's, or a template that
// CheckCommandTemplate refuses; `settings` is unspecified then.
bool DecodeRunSettings(const unsigned char* bytes, size_t size, RunSettings& settings);

// The resource's bytes for `settings` into `out`, which holds
// RUN_SETTINGS_HEADER_SIZE + 2 x templateLength bytes; returns that size.
size_t EncodeRunSettings(const RunSettings& settings, unsigned char* out);

enum TemplateFault {
  TEMPLATE_OK = 0,
  TEMPLATE_TOO_LONG,            // more than COMMAND_TEMPLATE_LIMIT units
  TEMPLATE_CONTROL_CHARACTER,   // a unit below 32: no line of a command line holds one
  TEMPLATE_UNKNOWN_FIELD,       // {name} with another name
  TEMPLATE_UNCLOSED_FIELD,      // { without its }
  TEMPLATE_STRAY_BRACE,         // a } that closes nothing and is not doubled
  TEMPLATE_LAUNCHER_UNQUOTED,   // {launcher} outside double quotes: a path with blanks splits
  TEMPLATE_ARGUMENTS_QUOTED,    // {arguments} inside double quotes: their own quotes would end them
  TEMPLATE_UNBALANCED_QUOTES,   // an open quote at the end takes the rest of the line
};

enum TemplatePieceKind { PIECE_TEXT, PIECE_ARGUMENTS, PIECE_LAUNCHER };

// The first fault of the template's `length` units, or TEMPLATE_OK.
TemplateFault CheckCommandTemplate(const uint16_t* units, size_t length);

// Receives the template's pieces in order: for PIECE_TEXT the units to copy
// (a doubled brace arrives as one), for the fields none. False stops the walk.
typedef bool (*TemplatePieceSink)(void* context, TemplatePieceKind kind, const uint16_t* units,
                                  size_t length);

// Passes every piece of the template to `sink` once CheckCommandTemplate
// accepts it. False when it does not (no piece reaches the sink then) or
// when the sink stopped the walk.
bool WalkCommandTemplate(const uint16_t* units, size_t length, TemplatePieceSink sink,
                         void* context);
