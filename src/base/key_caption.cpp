/*
 * Trims blanks, then translates each remaining byte separately, so one caption byte yields either
 * one ASCII character or a three-byte UTF-8 arrow.
 */
#include "base/key_caption.h"

namespace kova {

std::string PrintableCaption(std::string_view caption) {
  const std::size_t first = caption.find_first_not_of(' ');
  // A blank or empty caption ends here; substr with npos would throw std::out_of_range.
  if (first == std::string_view::npos) return {};
  caption = caption.substr(first, caption.find_last_not_of(' ') - first + 1);
  std::string text;
  for (char c : caption) {
    switch (static_cast<unsigned char>(c)) {
      case 0x1E:
        text += "\u25B2";
        break;
      case 0x1F:
        text += "\u25BC";
        break;
      case 0x10:
        text += "\u25BA";
        break;
      case 0x11:
        text += "\u25C4";
        break;
      default:
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
  }
  return text;
}

}  // namespace kova
