// The settings record: one instance for the whole run.
#pragma once

#include <cstdint>

namespace kova {

// Booleans are -1 for true and 0 for false, as the diagnostics line shows them.
inline constexpr int16_t kTrue = -1;
inline constexpr int16_t kFalse = 0;

struct SettingsRecord {
  int16_t CommPort = 0;       // 1-4: COM1-COM4; 5: the user-defined port
  int16_t IRQ = 0;            // interrupt line of the user-defined port
  int16_t BaseIOAddress = 0;  // I/O base address of the user-defined port
  int16_t Model = 0;          // 6 or 12 devices
  int16_t BlackWhite = 0;
  int16_t ShowWarning = 0;
  int16_t DebugMode = 0;
};

// CommPort 1, Model 6, IRQ 4, BaseIOAddress 1016, BlackWhite false,
// ShowWarning true, in that order; DebugMode is left alone.
void ResetSettings(SettingsRecord& settings);

}  // namespace kova
