// Settings defaults, the command-list item layout and the number rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/number_rule.h"
#include "core/settings_record.h"

namespace kova {

// CommPort 1, Model 6, IRQ 4, BaseIOAddress 1016, BlackWhite false,
// ShowWarning true, in that order; DebugMode is left alone.
void ResetSettings(SettingsRecord& settings);

// One item of the command list: device word (5), blank, code (2), blank,
// description (16): exactly 25 characters.
class ExtendedCodeItem {
 public:
  static std::string Make(const std::string& device, const std::string& code,
                          const std::string& description);
  // The three parts of an item, trailing blanks removed.
  static std::string Device(const std::string& item);
  static std::string Code(const std::string& item);
  static std::string Description(const std::string& item);
};

}  // namespace kova
