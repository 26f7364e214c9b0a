/*
 * Reads and rewrites the level attribute of a manifest by searching its text, without an XML
 * parser. Both directions share FindLevelValue, which yields the range between the quotes.
 * RequestedLevel runs it on a narrowed copy and parses that range; SetRequestedLevel runs it on
 * the original and replaces the range.
 */
#include "packer/manifest.h"

namespace {

const char kElement[] = "requestedExecutionLevel";

// A manifest in UTF-16 says nothing outside ASCII that matters here, so its
// low bytes stand for it.
std::string Narrow(const std::string& text) {
  bool utf16 =
      text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE;
  if (!utf16) return text;
  std::string narrow;
  // A unit with a nonzero high byte becomes '?', so that its low byte cannot pass for an ASCII
  // letter or quote.
  for (size_t i = 2; i + 1 < text.size(); i += 2) narrow += text[i + 1] == 0 ? text[i] : '?';
  return narrow;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Finds the value of the element's level attribute: [start, end) within
// its quotes. False when there is none.
bool FindLevelValue(const std::string& text, size_t& start, size_t& end) {
  for (size_t at = text.find(kElement); at != std::string::npos; at = text.find(kElement, at + 1)) {
    // The element's own name: after "<" or a namespace prefix's ":".
    if (at == 0 || (text[at - 1] != '<' && text[at - 1] != ':')) continue;
    size_t close = text.find('>', at);
    if (close == std::string::npos) return false;
    size_t nameEnd = at + sizeof(kElement) - 1;
    // Without a delimiter here, this is a longer name that merely starts the same. The name holds
    // no '>', so `close` is at or after nameEnd and the index is valid.
    if (!IsSpace(text[nameEnd]) && text[nameEnd] != '/' && text[nameEnd] != '>') continue;
    for (size_t i = at + sizeof(kElement) - 1; i + 6 < close; ++i) {
      // The blank before the word keeps out an attribute whose name only ends in "level".
      if (!IsSpace(text[i]) || text.compare(i + 1, 5, "level") != 0) continue;
      size_t j = i + 6;
      while (j < close && IsSpace(text[j])) ++j;
      if (j >= close || text[j] != '=') continue;
      ++j;
      while (j < close && IsSpace(text[j])) ++j;
      if (j >= close || (text[j] != '"' && text[j] != '\'')) continue;
      size_t quoteEnd = text.find(text[j], j + 1);
      if (quoteEnd == std::string::npos || quoteEnd > close) return false;
      start = j + 1;
      end = quoteEnd;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* LevelName(ExecutionLevel level) {
  switch (level) {
    case ExecutionLevel::AS_INVOKER:
      return "asInvoker";
    case ExecutionLevel::HIGHEST_AVAILABLE:
      return "highestAvailable";
    case ExecutionLevel::REQUIRE_ADMINISTRATOR:
      return "requireAdministrator";
    case ExecutionLevel::NONE:
      break;
  }
  return "";
}

bool ParseLevel(const std::string& text, ExecutionLevel& level) {
  for (ExecutionLevel candidate :
       {ExecutionLevel::AS_INVOKER, ExecutionLevel::HIGHEST_AVAILABLE, ExecutionLevel::REQUIRE_ADMINISTRATOR}) {
    if (text == LevelName(candidate)) return level = candidate, true;
  }
  return false;
}

ExecutionLevel RequestedLevel(const std::string& text) {
  std::string narrow = Narrow(text);
  size_t start = 0, end = 0;
  ExecutionLevel level = ExecutionLevel::NONE;
  // An unknown value leaves `level` at NONE, the same answer as for no attribute at all.
  if (FindLevelValue(narrow, start, end)) (void)ParseLevel(narrow.substr(start, end - start), level);
  return level;
}

bool SetRequestedLevel(std::string& text, ExecutionLevel level) {
  size_t start = 0, end = 0;
  // Searches the original bytes, not a narrowed copy, because the replacement needs positions in
  // `text` itself.
  if (!FindLevelValue(text, start, end)) return false;
  text.replace(start, end - start, LevelName(level));
  return true;
}
