/*
 * Turns a run's result and mode into an exit code and a choice about the message.
 */
#include "launcher/run_result.h"

DWORD LauncherExitCode(RunMode mode, LaunchResult result, DWORD installerExitCode) {
  // Indexed by LaunchResult, so the order must follow the enum: LAUNCH_DECLINED, 4, gives 1223.
  static const DWORD kCodes[] = {
      0,  // LAUNCH_DONE: the installer's own
      LAUNCHER_EXIT_EXTRACTION_FAILED, LAUNCHER_EXIT_NOT_STARTED, LAUNCHER_EXIT_LINE_TOO_LONG,
      LAUNCHER_EXIT_DECLINED,          LAUNCHER_EXIT_ALREADY_RUNNING,
      LAUNCHER_EXIT_EXTRACTION_FAILED,  // LAUNCH_SETTINGS_DAMAGED
  };
  if (result == LAUNCH_SETTINGS_DAMAGED) return kCodes[result];
  if (mode != RUN_WAIT) return 0;
  return result == LAUNCH_DONE ? installerExitCode : kCodes[result];
}

bool ShowsFailureMessage(LaunchResult result) {
  return result != LAUNCH_DONE && result != LAUNCH_DECLINED && result != LAUNCH_ALREADY_RUNNING;
}
