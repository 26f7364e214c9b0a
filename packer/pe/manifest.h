// The application manifest's requested execution level: read from an
// installer's manifest, written into the launcher's. A manifest is read as
// XML by a real parser, because an installer's is outside input: a level
// inside a comment, a CDATA section or another namespace is no level.
#pragma once

#include <string>

#include "packer/host/fault.h"

enum class ExecutionLevel { NONE, AS_INVOKER, HIGHEST_AVAILABLE, REQUIRE_ADMINISTRATOR };

// "asInvoker", "highestAvailable" or "requireAdministrator"; "" for NONE.
const char* LevelName(ExecutionLevel level);
// False for any other text; `level` unchanged then.
[[nodiscard]] bool ParseLevel(const std::string& text, ExecutionLevel& level);

// What a manifest says about the level Windows starts its program at.
struct ManifestLevel {
  // NONE when the manifest is clear and names no level. Levels compare in
  // the order of the rights they ask for.
  ExecutionLevel level = ExecutionLevel::NONE;
  // Why the manifest cannot be read for sure (no well-formed XML, a
  // document type declaration, two levels, an unknown one); `level` is
  // REQUIRE_ADMINISTRATOR then, the most the program could get.
  std::string unclear;
};

// Reads the manifest `text` (XML in UTF-8 or, with its byte order mark,
// UTF-16): the level attribute of the one requestedExecutionLevel element on
// the path assembly, trustInfo, security, requestedPrivileges, in the
// namespaces Windows reads there (asm.v1 for the assembly, asm.v2 or asm.v3
// below it).
[[nodiscard]] ManifestLevel ReadManifestLevel(const std::string& text);

// The level alone, for callers that treat an unclear manifest as Windows'
// strictest reading would.
[[nodiscard]] inline ExecutionLevel RequestedLevel(const std::string& text) { return ReadManifestLevel(text).level; }

// `text` with the level attribute of its requestedExecutionLevel element set
// to `level`, every other byte kept. Returns "" or the fault (a manifest
// that is unclear or not in UTF-8, no such element with a level attribute);
// `text` unchanged then.
[[nodiscard]] Fault SetRequestedLevel(std::string& text, ExecutionLevel level);
