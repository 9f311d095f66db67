// One item of the command list, as the settings file's CODE= lines make it.
#pragma once

#include <string>

namespace kova {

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
