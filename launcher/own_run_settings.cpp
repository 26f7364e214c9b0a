/*
 * Defaults go in first, then the resource found in the running module is decoded over them, so a
 * missing one succeeds and an unusable one fails.
 */
#include "launcher/own_run_settings.h"

#include <windows.h>

bool ReadOwnRunSettings(RunSettings& settings) {
  DefaultRunSettings(settings);
  HRSRC found = FindResourceA(nullptr, RUN_SETTINGS_RESOURCE_NAME,
                              MAKEINTRESOURCEA(RUN_SETTINGS_RESOURCE_TYPE));
  if (found == nullptr) return true;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes != nullptr &&
      DecodeRunSettings(static_cast<const unsigned char*>(bytes), SizeofResource(nullptr, found), settings)) {
    return true;
  }
  // Overwrites whatever a refused decode left in `settings`.
  DefaultRunSettings(settings);
  return false;
}
