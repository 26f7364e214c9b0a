#include "packer/pe/manifest.h"

#include <expat.h>
#include <string.h>

#include "packer/host/display_text.h"

namespace {

constexpr char kSeparator = '|';  // between a name's namespace and its local part
const char kAsmV1[] = "urn:schemas-microsoft-com:asm.v1";
const char kAsmV2[] = "urn:schemas-microsoft-com:asm.v2";
const char kAsmV3[] = "urn:schemas-microsoft-com:asm.v3";
// The elements from the root down to the level's own.
const char* const kPath[] = {"assembly", "trustInfo", "security", "requestedPrivileges", "requestedExecutionLevel"};
constexpr int kPathLength = sizeof(kPath) / sizeof(kPath[0]);

bool IsPathElement(const char* name, int depth) {
  const char* separator = strchr(name, kSeparator);
  if (separator == nullptr) return false;
  std::string space(name, separator);
  bool inSpace = depth == 0 ? space == kAsmV1 : space == kAsmV2 || space == kAsmV3;
  return inSpace && strcmp(separator + 1, kPath[depth]) == 0;
}

struct Reading {
  XML_Parser parser = nullptr;
  int depth = 0;      // of the element being read
  int pathDepth = 0;  // how many of the enclosing elements follow kPath
  int levels = 0;     // requestedExecutionLevel elements met on the path
  std::string value;  // the level attribute's
  bool hasValue = false;
  XML_Index tagStart = -1;  // the level element's start tag, in bytes of the input
  int tagLength = 0;
  std::string unclear;
};

void Stop(Reading& reading, const std::string& why) {
  if (reading.unclear.empty()) reading.unclear = why;
  (void)XML_StopParser(reading.parser, XML_FALSE);
}

void XMLCALL StartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  Reading& reading = *static_cast<Reading*>(data);
  if (reading.depth == reading.pathDepth && reading.pathDepth < kPathLength &&
      IsPathElement(name, reading.pathDepth)) {
    ++reading.pathDepth;
    if (reading.pathDepth == kPathLength) {
      if (++reading.levels > 1) return Stop(reading, "it names more than one requestedExecutionLevel");
      reading.tagStart = XML_GetCurrentByteIndex(reading.parser);
      reading.tagLength = XML_GetCurrentByteCount(reading.parser);
      for (const XML_Char** attribute = attributes; *attribute != nullptr; attribute += 2) {
        if (strcmp(attribute[0], "level") == 0) {
          reading.value = attribute[1];
          reading.hasValue = true;
        }
      }
    }
  }
  ++reading.depth;
}

void XMLCALL EndElement(void* data, const XML_Char*) {
  Reading& reading = *static_cast<Reading*>(data);
  --reading.depth;
  if (reading.pathDepth > reading.depth) reading.pathDepth = reading.depth;
}

// Manifests have no document type; one could declare entities that stand
// for anything.
void XMLCALL StartDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  Stop(*static_cast<Reading*>(data), "it has a document type declaration");
}

// Parses `text` in one piece, in `encoding` or (null) the one the document
// declares. False when the parser cannot be made.
bool Parse(const std::string& text, const char* encoding, Reading& reading) {
  XML_Parser parser = XML_ParserCreateNS(encoding, kSeparator);
  if (parser == nullptr) return false;
  reading.parser = parser;
  XML_SetUserData(parser, &reading);
  XML_SetElementHandler(parser, StartElement, EndElement);
  XML_SetStartDoctypeDeclHandler(parser, StartDoctype);
  bool parsed = text.size() <= static_cast<size_t>(INT32_MAX) &&
                XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
  if (!parsed && reading.unclear.empty()) {
    reading.unclear = "it is no well-formed XML (line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
                      XML_ErrorString(XML_GetErrorCode(parser)) + ")";
  }
  XML_ParserFree(parser);
  reading.parser = nullptr;
  return true;
}

ManifestLevel Unclear(const std::string& why) { return {ExecutionLevel::REQUIRE_ADMINISTRATOR, why}; }

// The value of attribute `name` within one well-formed start tag: [start,
// end) of the bytes between its quotes. False when the tag has none.
bool FindAttribute(const std::string& tag, const std::string& name, size_t& start, size_t& end) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t at = tag.find_first_of(" \t\r\n/>");  // past the element's name
  while (at < tag.size()) {
    while (at < tag.size() && isSpace(tag[at])) ++at;
    size_t nameStart = at;
    while (at < tag.size() && tag[at] != '=' && !isSpace(tag[at]) && tag[at] != '/' && tag[at] != '>') ++at;
    if (at == nameStart) return false;  // the tag's end
    std::string attribute = tag.substr(nameStart, at - nameStart);
    while (at < tag.size() && (isSpace(tag[at]) || tag[at] == '=')) ++at;
    if (at >= tag.size()) return false;
    char quote = tag[at];
    size_t close = tag.find(quote, at + 1);
    if (close == std::string::npos) return false;
    if (attribute == name) return start = at + 1, end = close, true;
    at = close + 1;
  }
  return false;
}

ManifestLevel Classify(const Reading& reading) {
  if (!reading.unclear.empty()) return Unclear(reading.unclear);
  if (reading.levels == 0) return {};
  if (!reading.hasValue) return Unclear("its requestedExecutionLevel has no level attribute");
  ManifestLevel found;
  if (!ParseLevel(reading.value, found.level)) return Unclear("it requests an unknown level " + Quoted(reading.value));
  return found;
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

ManifestLevel ReadManifestLevel(const std::string& text) {
  Reading reading;
  if (!Parse(text, nullptr, reading)) return Unclear("it cannot be parsed: out of memory");
  return Classify(reading);
}

// Read as Windows reads it, then once more as UTF-8 whatever it declares,
// so that the byte offsets the parser reports are offsets into text the new
// value can be written into.
Fault SetRequestedLevel(std::string& text, ExecutionLevel level) {
  ManifestLevel found = ReadManifestLevel(text);
  if (!found.unclear.empty()) return found.unclear;
  Reading reading;
  if (!Parse(text, "UTF-8", reading)) return "it cannot be parsed: out of memory";
  found = Classify(reading);
  if (!found.unclear.empty()) return found.unclear;
  if (found.level == ExecutionLevel::NONE || reading.tagStart < 0 ||
      static_cast<uint64_t>(reading.tagStart) + static_cast<uint64_t>(reading.tagLength) > text.size()) {
    return "it names no requestedExecutionLevel with a level attribute";
  }
  std::string tag = text.substr(static_cast<size_t>(reading.tagStart), static_cast<size_t>(reading.tagLength));
  size_t start = 0, end = 0;
  if (!FindAttribute(tag, "level", start, end)) return "it names no requestedExecutionLevel with a level attribute";
  text.replace(static_cast<size_t>(reading.tagStart) + start, end - start, LevelName(level));
  return "";
}
