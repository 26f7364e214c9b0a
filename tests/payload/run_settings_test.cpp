// The launcher's run settings: the resource's bytes and the command-line
// template, whose rules the packer checks with and the launcher builds with.
#include "payload/run_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payload/byte_order.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Widens each character to one 16-bit unit, which is right for ASCII only: where char is signed, a
// byte above 0x7F would turn into a unit such as 0xFFE9.
std::vector<uint16_t> Units(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// Lays the bytes out by hand, three 32-bit fields and then the units, so that EncodeRunSettings is
// checked against something other than itself. The length is a separate argument so that a case
// can state one that does not match its units.
Bytes Resource(uint32_t format, uint32_t mode, uint32_t length, const std::vector<uint16_t>& units) {
  Bytes bytes(RUN_SETTINGS_HEADER_SIZE + 2 * units.size());
  Store32(&bytes[0], format);
  Store32(&bytes[4], mode);
  Store32(&bytes[8], length);
  for (size_t i = 0; i < units.size(); ++i) Store16(&bytes[RUN_SETTINGS_HEADER_SIZE + 2 * i], units[i]);
  return bytes;
}

// The template is bounded by templateLength, not by a terminator. Each unit is narrowed to a char,
// so this suits ASCII templates only.
std::string TemplateOf(const RunSettings& settings) {
  return std::string(settings.commandTemplate, settings.commandTemplate + settings.templateLength);
}

TEST(RunSettings, DefaultsToStartingWithTheLongStandingCommandLine) {
  RunSettings settings;
  DefaultRunSettings(settings);
  EXPECT_EQ(RUN_START, settings.mode);
  EXPECT_EQ("{arguments} --path=\"{launcher}\"", TemplateOf(settings));
}

TEST(RunSettings, EncodesLittleEndianAndReadsItBack) {
  RunSettings settings;
  DefaultRunSettings(settings);
  settings.mode = RUN_WAIT;
  std::vector<uint16_t> units = Units("/S {arguments} ");
  units.push_back(0x00E9);  // a unit above 0xFF shows its byte order
  units.push_back(0x30C6);
  settings.templateLength = static_cast<uint32_t>(units.size());
  std::copy(units.begin(), units.end(), settings.commandTemplate);
  Bytes bytes(RUN_SETTINGS_HEADER_SIZE + 2 * units.size());
  // The return value is the number of bytes written, and it must fill the buffer exactly: the
  // header and two bytes for each unit.
  ASSERT_EQ(bytes.size(), EncodeRunSettings(settings, bytes.data()));
  EXPECT_EQ(Resource(RUN_SETTINGS_FORMAT, RUN_WAIT, static_cast<uint32_t>(units.size()), units), bytes);
  EXPECT_EQ(0xC6, bytes[bytes.size() - 2]);
  EXPECT_EQ(0x30, bytes[bytes.size() - 1]);

  RunSettings read;
  ASSERT_TRUE(DecodeRunSettings(bytes.data(), bytes.size(), read));
  EXPECT_EQ(RUN_WAIT, read.mode);
  EXPECT_EQ(units, std::vector<uint16_t>(read.commandTemplate, read.commandTemplate + read.templateLength));
}

// The packer never writes these; a launcher that meets one must not guess.
TEST(RunSettings, RefusesResourcesItCannotReadExactly) {
  // This is 11 units long, so the lengths 12 and 10 below are each wrong by one. A resource must
  // match its stated length exactly, with neither missing nor spare units.
  const std::vector<uint16_t> fine = Units("{arguments}");
  const struct {
    const char* description;
    Bytes bytes;
    bool accepted;
  } cases[] = {
      {"well formed", Resource(RUN_SETTINGS_FORMAT, RUN_WAIT, 11, fine), true},
      {"an empty template", Resource(RUN_SETTINGS_FORMAT, RUN_START, 0, {}), true},
      {"shorter than the header", Bytes(RUN_SETTINGS_HEADER_SIZE - 1, 0), false},
      {"another format", Resource(2, RUN_WAIT, 11, fine), false},
      {"an unknown mode", Resource(RUN_SETTINGS_FORMAT, 2, 11, fine), false},
      {"a length beyond the units", Resource(RUN_SETTINGS_FORMAT, RUN_WAIT, 12, fine), false},
      {"a length short of the units", Resource(RUN_SETTINGS_FORMAT, RUN_WAIT, 10, fine), false},
      {"a length beyond the limit", Resource(RUN_SETTINGS_FORMAT, RUN_WAIT, COMMAND_TEMPLATE_LIMIT + 1,
                                             std::vector<uint16_t>(COMMAND_TEMPLATE_LIMIT + 1, 'a')),
       false},
      {"a template that cannot be built", Resource(RUN_SETTINGS_FORMAT, RUN_WAIT, 5, Units("{arg}")), false},
  };
  // The last case is sound as bytes and is refused for its unknown field, so decoding applies the
  // template rules as well. In the case beyond the limit the length and the units agree, which
  // leaves the limit as the only reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    RunSettings settings;
    EXPECT_EQ(c.accepted, DecodeRunSettings(c.bytes.data(), c.bytes.size(), settings));
  }
}

TEST(CommandTemplate, NamesTheFirstFault) {
  const struct {
    std::string text;
    TemplateFault fault;
  } cases[] = {
      {"", TEMPLATE_OK},
      {"{arguments} --path=\"{launcher}\"", TEMPLATE_OK},
      {"/S --path=\"{launcher}\" {arguments}", TEMPLATE_OK},
      {"\"--path={launcher}\" {arguments} {arguments}", TEMPLATE_OK},
      {"/GUID={{1234}} {arguments}", TEMPLATE_OK},
      {"\"{{\" }}", TEMPLATE_OK},
      {"/S", TEMPLATE_OK},
      {"{argument}", TEMPLATE_UNKNOWN_FIELD},
      {"{Arguments}", TEMPLATE_UNKNOWN_FIELD},
      {"{}", TEMPLATE_UNKNOWN_FIELD},
      {"{arguments", TEMPLATE_UNCLOSED_FIELD},
      {"{arg{arguments}", TEMPLATE_UNCLOSED_FIELD},
      {"/S }", TEMPLATE_STRAY_BRACE},
      {"--path={launcher}", TEMPLATE_LAUNCHER_UNQUOTED},
      {"\"a\" {launcher}", TEMPLATE_LAUNCHER_UNQUOTED},
      {"\"{arguments}\"", TEMPLATE_ARGUMENTS_QUOTED},
      {"--path=\"{launcher}", TEMPLATE_UNBALANCED_QUOTES},
      {"/S\t{arguments}", TEMPLATE_CONTROL_CHARACTER},
      {"/S\r\n", TEMPLATE_CONTROL_CHARACTER},
      {std::string(COMMAND_TEMPLATE_LIMIT, 'a'), TEMPLATE_OK},
      {std::string(COMMAND_TEMPLATE_LIMIT + 1, 'a'), TEMPLATE_TOO_LONG},
  };
  for (const auto& c : cases) {
    // Shortened so that a failure does not print the templates that are as long as the limit.
    SCOPED_TRACE(c.text.substr(0, 60));
    std::vector<uint16_t> units = Units(c.text);
    EXPECT_EQ(c.fault, CheckCommandTemplate(units.data(), units.size()));
  }
}

// What a walk saw, one piece a line: T:text, A or L.
struct Seen {
  std::string pieces;
  // The default of -1 only counts further down and never meets 0, so such a walk is not stopped.
  int stopAfter = -1;  // pieces to take before the sink stops the walk
};

bool Record(void* context, TemplatePieceKind kind, const uint16_t* units, size_t length) {
  Seen& seen = *static_cast<Seen*>(context);
  // Checked before anything is noted, so the piece that stops the walk leaves no trace. With
  // stopAfter at 1, the first piece is taken and the second refused.
  if (seen.stopAfter == 0) return false;
  --seen.stopAfter;
  if (kind == PIECE_ARGUMENTS) seen.pieces += "A|";
  if (kind == PIECE_LAUNCHER) seen.pieces += "L|";
  if (kind == PIECE_TEXT) seen.pieces += "T:" + std::string(units, units + length) + "|";
  return true;
}

TEST(CommandTemplate, WalksItsPiecesInOrder) {
  const struct {
    std::string text;
    std::string pieces;  // "" for a template that is refused
  } cases[] = {
      {"{arguments} --path=\"{launcher}\"", "A|T: --path=\"|L|T:\"|"},
      {"/S --path=\"{launcher}\" {arguments}", "T:/S --path=\"|L|T:\" |A|"},
      {"{arguments}", "A|"},
      {"/GUID={{x}}", "T:/GUID=|T:{x|T:}|"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint16_t> units = Units(c.text);
    Seen seen;
    EXPECT_TRUE(WalkCommandTemplate(units.data(), units.size(), Record, &seen));
    EXPECT_EQ(c.pieces, seen.pieces);
  }
}

TEST(CommandTemplate, GivesNoPieceOfATemplateItRefuses) {
  // The unknown field comes last, after text and a valid field. That the sink still sees nothing
  // shows that the whole template is checked before the first piece is handed out.
  std::vector<uint16_t> units = Units("/S {arguments} {nothing}");
  Seen seen;
  EXPECT_FALSE(WalkCommandTemplate(units.data(), units.size(), Record, &seen));
  EXPECT_EQ("", seen.pieces);
}

TEST(CommandTemplate, StopsWhereTheSinkStops) {
  std::vector<uint16_t> units = Units("/S {arguments} x");
  Seen seen;
  seen.stopAfter = 1;
  // A sink that stops gives the same false as a refused template, so the result alone does not
  // tell a caller which of the two happened.
  EXPECT_FALSE(WalkCommandTemplate(units.data(), units.size(), Record, &seen));
  EXPECT_EQ("T:/S |", seen.pieces);
}

}  // namespace
