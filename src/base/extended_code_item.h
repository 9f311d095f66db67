// One item of the command list, as the settings file's CODE= lines make it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kova {

// One item of the command list: device word (5), blank, code (2), blank,
// description (16): exactly 25 characters.
class ExtendedCodeItem {
 public:
  static std::string Make(std::string_view device, std::string_view code,
                          std::string_view description);
  // The three parts of an item, trailing blanks removed.
  static std::string Device(const std::string& item);
  static std::string Code(const std::string& item);
  static std::string Description(const std::string& item);

  // A code as the user writes it (upper case, no blanks around it) as the
  // item's code field keeps it: at most two characters. The remote's manual
  // writes codes as "A" and two digits (the program presses the "A " key
  // itself), so "A10" is code "10"; any other longer code has no place in the
  // field, and cutting it would send another code than the user wrote.
  // Nothing when the code cannot be kept whole.
  static std::optional<std::string> CodeField(const std::string& code);
};

}  // namespace kova
