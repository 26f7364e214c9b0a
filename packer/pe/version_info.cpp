/*
 * Converts a version resource to and from a VersionInfo by way of a tree of blocks. Reading parses
 * the whole tree first, each block confined to its parent's bytes, and then picks out the fixed
 * numbers, one string table and the translations; other blocks are dropped, so writing back does
 * not restore them. Writing builds a new tree and serializes it from the leaves up, since a
 * block's length is known only once its children are in place. The remaining functions set a
 * string and convert versions between dotted text and two 32-bit halves.
 */
#include "packer/pe/version_info.h"

#include <stdlib.h>

namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructVersion = 0x00010000;
constexpr size_t kFixedSize = 52;
constexpr uint16_t kBinary = 0;
constexpr uint16_t kText = 1;
// Real resources nest four deep (the root, StringFileInfo, a table, a
// string); the bound keeps a crafted one from taking the stack.
constexpr int kMaxDepth = 8;

// One node of the resource: wLength, wValueLength, wType, its key, then its
// value and its children, each on a 4-byte boundary.
struct Block {
  std::u16string key;
  uint16_t type = kText;
  uint16_t valueLength = 0;  // bytes for binary values, characters for text
  Bytes value;
  std::vector<Block> children;
};

void AppendText(Bytes& out, const std::u16string& text) {
  for (char16_t unit : text) Append16(out, unit);
  Append16(out, 0);
}

// The length field counts the block up to its last byte, without the
// padding that may follow it. `fits` turns false when a length or a text
// value's length in characters exceeds its 16-bit field.
Bytes Serialize(const Block& block, bool& fits) {
  Bytes out(6, 0);
  AppendText(out, block.key);
  PadTo(out, 4);
  out.insert(out.end(), block.value.begin(), block.value.end());
  for (const Block& child : block.children) {
    // Padding comes before a child, so the last one leaves none in the length. It counts from this
    // block's start, which holds in the parent too because blocks begin on multiples of 4.
    PadTo(out, 4);
    Bytes bytes = Serialize(child, fits);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  // 0x1FFFE is 65535 characters of two bytes. `fits` is only ever cleared, so a child's failure
  // reaches the caller, who must start with true.
  if (out.size() > 0xFFFF || block.value.size() > 0x1FFFE) fits = false;
  Store16(&out[0], static_cast<uint32_t>(out.size()));
  Store16(&out[2], block.valueLength);
  Store16(&out[4], block.type);
  return out;
}

// `limit` is the parent's end; `end` returns this block's own end without padding, from which the
// caller aligns to the next sibling.
std::string ParseBlock(const Bytes& data, size_t offset, size_t limit, int depth, Block& block, size_t& end) {
  if (depth > kMaxDepth) return "its blocks nest deeper than " + std::to_string(kMaxDepth);
  if (offset + 6 > limit) return "a block is cut short";
  size_t length = Load16(&data[offset]);
  if (length < 6 || offset + length > limit) return "a block's length runs past its parent";
  end = offset + length;
  block.valueLength = Load16(&data[offset + 2]);
  block.type = Load16(&data[offset + 4]);
  size_t at = offset + 6;
  for (;; at += 2) {
    if (at + 2 > end) return "a block's key has no end";
    char16_t unit = static_cast<char16_t>(Load16(&data[at]));
    if (unit == 0) break;
    block.key.push_back(unit);
  }
  // For a root key of 15 characters the terminator is at 36, so the value starts at 38 rounded up
  // to 40.
  at = AlignUp(static_cast<uint32_t>(at + 2), 4);
  size_t valueBytes = block.type == kText ? block.valueLength * 2u : block.valueLength;
  if (at + valueBytes > end) {
    // A text value's length sometimes counts bytes; what is there is the value.
    if (block.type != kText || at > end) return "a block's value runs past the block";
    // With a length of 10 meant as bytes, 20 were asked for; cutting at the block's end yields
    // what is there. The test above keeps this subtraction from wrapping when padding passes
    // `end`.
    valueBytes = end - at;
  }
  block.value.assign(data.begin() + at, data.begin() + at + valueBytes);
  at = AlignUp(static_cast<uint32_t>(at + valueBytes), 4);
  while (at < end) {
    Block child;
    size_t childEnd = 0;
    std::string fault = ParseBlock(data, at, end, depth + 1, child, childEnd);
    if (!fault.empty()) return fault;
    block.children.push_back(std::move(child));
    at = AlignUp(static_cast<uint32_t>(childEnd), 4);
  }
  return "";
}

// Stops at the first zero unit, so a value reads the same with or without a terminator; an odd
// last byte is ignored.
std::u16string TextValue(const Bytes& value) {
  std::u16string text;
  for (size_t i = 0; i + 1 < value.size(); i += 2) {
    char16_t unit = static_cast<char16_t>(Load16(&value[i]));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// The count includes the terminator: "1.0" gives 4 characters in 8 bytes. A count too large for 16
// bits wraps here, but Serialize detects it from the value's bytes.
Block TextBlock(const std::u16string& key, const std::u16string& value) {
  Block block;
  block.key = key;
  AppendText(block.value, value);
  block.valueLength = static_cast<uint16_t>(value.size() + 1);
  return block;
}

}  // namespace

Fault ReadVersionInfo(const Bytes& data, VersionInfo& info) {
  info = VersionInfo();
  info.strings.clear();
  // The defaults include a translation, which would otherwise stay in front of those read.
  info.translations.clear();
  Block root;
  size_t end = 0;
  std::string fault = ParseBlock(data, 0, data.size(), 1, root, end);
  if (!fault.empty()) return fault;
  if (root.key != u"VS_VERSION_INFO") return "it is not a VS_VERSION_INFO block";
  if (root.value.size() != kFixedSize || Load32(root.value.data()) != kFixedSignature) {
    return "it has no fixed file information";
  }
  for (size_t i = 0; i < 11; ++i) info.fixed[i] = Load32(&root.value[8 + i * 4]);
  bool haveTable = false;
  for (const Block& child : root.children) {
    if (child.key == u"StringFileInfo" && !haveTable && !child.children.empty()) {
      const Block& table = child.children[0];
      info.tableKey = table.key;
      for (const Block& string : table.children) info.strings.push_back({string.key, TextValue(string.value)});
      haveTable = true;
    } else if (child.key == u"VarFileInfo") {
      for (const Block& var : child.children) {
        if (var.key != u"Translation") continue;
        for (size_t i = 0; i + 4 <= var.value.size(); i += 4) info.translations.push_back(Load32(&var.value[i]));
      }
    }
  }
  return "";
}

bool WriteVersionInfo(const VersionInfo& info, Bytes& data) {
  Block root;
  root.key = u"VS_VERSION_INFO";
  root.type = kBinary;
  Append32(root.value, kFixedSignature);
  Append32(root.value, kFixedStructVersion);
  for (uint32_t field : info.fixed) Append32(root.value, field);
  // Serialize writes this field as given, so it must be set once the value is complete.
  root.valueLength = static_cast<uint16_t>(root.value.size());

  Block table;
  table.key = info.tableKey;
  for (const auto& string : info.strings) {
    table.children.push_back(TextBlock(string.first, string.second));
  }
  Block strings;
  strings.key = u"StringFileInfo";
  strings.children.push_back(std::move(table));
  root.children.push_back(std::move(strings));

  Block translation;
  translation.key = u"Translation";
  translation.type = kBinary;
  for (uint32_t pair : info.translations) Append32(translation.value, pair);
  translation.valueLength = static_cast<uint16_t>(translation.value.size());
  Block vars;
  vars.key = u"VarFileInfo";
  vars.children.push_back(std::move(translation));
  root.children.push_back(std::move(vars));

  bool fits = true;
  data = Serialize(root, fits);
  return fits;
}

void SetVersionString(VersionInfo& info, const std::u16string& key, const std::u16string& value) {
  for (auto& string : info.strings) {
    if (string.first == key) return void(string.second = value);
  }
  info.strings.push_back({key, value});
}

bool ParseDottedVersion(const std::string& text, uint32_t& most, uint32_t& least) {
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t count = 0;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // Refuses a fifth part before it is stored, and empty parts as in "1..2" or "1.". The digit
    // test matters because strtoul accepts signs and spaces; five digits keep the number within 32
    // bits.
    if (count == 4 || part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    uint32_t value = static_cast<uint32_t>(strtoul(part.c_str(), nullptr, 10));
    if (value > 0xFFFF) return false;
    parts[count++] = value;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // "1.2" gives 0x00010002 and 0. Both are assigned only here, so a refused text leaves them
  // alone.
  most = parts[0] << 16 | parts[1];
  least = parts[2] << 16 | parts[3];
  return true;
}

std::string DottedVersion(uint32_t most, uint32_t least) {
  return std::to_string(most >> 16) + "." + std::to_string(most & 0xFFFF) + "." + std::to_string(least >> 16) + "." +
         std::to_string(least & 0xFFFF);
}
