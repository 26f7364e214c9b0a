// Whom this process runs as, for what depends on it: where the scratch
// directory goes, who owns what the launcher creates, and whom its guard
// names.
#pragma once

#include <windows.h>

enum class RunStanding {
  kUser,      // not elevated, or a system that knows no elevation
  kElevated,  // an administrator's full token
  kSystem,    // LocalSystem, as deployment tools and services run programs
};

// Room for the string form of any SID ("S-1-" and up to 15 sub-authorities).
constexpr size_t SID_TEXT_SIZE = 192;

// LocalSystem's SID.
extern const char SYSTEM_SID[];

struct RunAccount {
  RunStanding standing;
  bool secured;                // the system has access tokens; false on one without
  char userSid[SID_TEXT_SIZE];  // the token's user, "S-1-5-21-..."; empty when not secured
};

// Fills `account` from this process's token. A system without token
// functions gives an unsecured kUser account. False when the system has
// tokens but this one or its user cannot be read: then nothing about the run
// may be assumed, and `account` holds an unsecured kUser with no SID.
bool QueryRunAccount(RunAccount& account);

// The string form of `sid` in `out`; false, `out` empty, when it cannot be
// had or would not fit.
bool SidText(PSID sid, char (&out)[SID_TEXT_SIZE]);
