// Starting the extracted installer.
#pragma once

// Starts `installerPath` with "\"installerPath\" arguments
// --path=\"launcherPath\"" (cut on a character boundary to 1023 bytes) in the
// launcher's own current directory, without waiting for it. An installer
// that needs administrator rights the launcher lacks is started through the
// shell's "runas" verb, which asks the user for consent. True when it
// started, or when the user declined that consent (nothing is then left to
// report); false on any other failure.
bool StartInstaller(const char* installerPath, const char* arguments, const char* launcherPath);
