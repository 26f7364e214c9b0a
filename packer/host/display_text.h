// The one way text taken from a file reaches a terminal or a message: entry
// names, version keys and strings, resource names, manifest values. A file
// is outside input, and its text could otherwise carry escape sequences or
// reorder what the reader sees.
#pragma once

#include <string>

// `text` (meant as UTF-8) with every character that could act on a terminal
// or mislead a reader written as an escape: bytes that are not UTF-8 and C0
// controls, DEL and the C1 controls as \xNN, the marks that reorder text and
// the line and paragraph separators as \u{NNNN}, and the quote and the
// backslash as \" and \\. Two different texts never look alike.
std::string Escaped(const std::string& text);

// Escaped(text) within double quotes.
std::string Quoted(const std::string& text);
