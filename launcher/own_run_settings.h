// The run settings the author packed into this launcher (payload/run_settings.h).
#pragma once

#include "payload/run_settings.h"

// Reads the launcher's own RUNSETTINGS resource into `settings`; a launcher
// without one gets DefaultRunSettings(). False, with `settings` holding the
// defaults, when the resource is there but cannot be read or is refused:
// the author's choice cannot be known then, so the run must not go on.
bool ReadOwnRunSettings(RunSettings& settings);
