// Unpacks the payload appended to the launcher's own executable and starts
// the installer it carries.
#pragma once

// Writes every archived file into the scratch directory, queueing each one for
// deletion at restart once it is written in full, then starts the last entry
// whose name ends in ".exe" (any letter case) with `arguments` and --path=.
// True when every file was written and the installer, if there is one, was
// started (or the user declined to let it run elevated); false on the first
// failure, leaving the files written so far in place.
bool ExtractAndLaunch(const char* arguments);
