/*
 * Puts the starting values into the caller's record, overwriting options ParseOptions stored
 * earlier, except DebugMode.
 */
#include "base/settings_record.h"

namespace kova {

void ResetSettings(SettingsRecord& settings) {
  settings.CommPort = 1;
  settings.Model = 6;
  settings.IRQ = 4;
  settings.BaseIOAddress = 1016;
  settings.BlackWhite = kFalse;
  settings.ShowWarning = kTrue;
}

}  // namespace kova
