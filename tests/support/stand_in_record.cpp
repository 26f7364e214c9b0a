/*
 * Parses a record file back into structs. The whole file is read as text and one offset moves
 * through it, taking the fields in the fixed order of the checks below. A field moves the offset
 * only once it has parsed whole, and the first mismatch ends the reading with the records gathered
 * so far.
 */
#include "tests/support/stand_in_record.h"

#include <stdlib.h>

#include "tests/support/test_files.h"

namespace {

// Takes "<name> <count>\n<count bytes>\n" from `text` at `at`.
bool TakeField(const std::string& text, size_t& at, const char* name, std::string& value) {
  std::string head = std::string(name) + ' ';
  if (text.compare(at, head.size(), head) != 0) return false;
  size_t lineEnd = text.find('\n', at);
  if (lineEnd == std::string::npos) return false;
  size_t count = strtoul(text.c_str() + at + head.size(), nullptr, 10);
  size_t valueAt = lineEnd + 1;
  // The extra one is the closing line break. For "module 3\nabc\n" the value starts at 9, so 13
  // bytes are needed and text[12] must be the break.
  if (valueAt + count + 1 > text.size() || text[valueAt + count] != '\n') return false;
  value = text.substr(valueAt, count);
  at = valueAt + count + 1;
  return true;
}

// Four hexadecimal digits a unit; false on anything else.
bool DecodeUtf16(const std::string& hex, std::wstring& text) {
  if (hex.size() % 4 != 0) return false;
  text.clear();
  for (size_t at = 0; at < hex.size(); at += 4) {
    char* end = nullptr;
    std::string unit = hex.substr(at, 4);
    unsigned long value = strtoul(unit.c_str(), &end, 16);
    // The end pointer shows how far the digits went: "0041" gives the unit 0x41, while "00g1"
    // stops after two characters and is refused.
    if (end != unit.c_str() + 4) return false;
    text.push_back(static_cast<wchar_t>(value));
  }
  return true;
}

}  // namespace

std::vector<StandInRecord> ReadStandInRecords(const std::string& path) {
  std::vector<StandInRecord> records;
  std::string text = ReadText(path);
  const std::string end = "end\n";
  for (size_t at = 0; at < text.size();) {
    StandInRecord record;
    std::string started;
    std::string wideHex;
    if (!TakeField(text, at, "started", started) ||
        !TakeField(text, at, "command-line", record.commandLine) ||
        !TakeField(text, at, "current-directory", record.currentDirectory) ||
        !TakeField(text, at, "module", record.module) ||
        !TakeField(text, at, "command-line-utf16", wideHex) ||
        !DecodeUtf16(wideHex, record.wideCommandLine) || text.compare(at, end.size(), end) != 0) {
      break;
    }
    at += end.size();
    record.started = strtoull(started.c_str(), nullptr, 10);
    records.push_back(record);
  }
  return records;
}
