// The application manifest's requested execution level: read from an
// installer's manifest, written into the launcher's.
#pragma once

#include <string>

enum class ExecutionLevel { NONE, AS_INVOKER, HIGHEST_AVAILABLE, REQUIRE_ADMINISTRATOR };

// "asInvoker", "highestAvailable" or "requireAdministrator"; "" for NONE.
const char* LevelName(ExecutionLevel level);
// False for any other text; `level` unchanged then.
bool ParseLevel(const std::string& text, ExecutionLevel& level);

// The level that the manifest `text` (UTF-8 or UTF-16 XML) requests, or
// NONE when it names no requestedExecutionLevel with a level attribute.
// Levels compare in the order of the rights they ask for.
ExecutionLevel RequestedLevel(const std::string& text);

// `text` with the level attribute of its requestedExecutionLevel element set
// to `level`, everything else kept. False when the manifest has no such
// element with a level attribute; `text` unchanged then.
bool SetRequestedLevel(std::string& text, ExecutionLevel level);
