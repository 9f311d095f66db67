#include "base/extended_code_item.h"

#include <cstring>

namespace kova {

namespace {

constexpr std::size_t kDeviceWidth = 5;
constexpr std::size_t kCodeWidth = 2;
constexpr std::size_t kDescriptionWidth = 16;
constexpr std::size_t kCodeStart = kDeviceWidth + 1;
constexpr std::size_t kDescriptionStart = kCodeStart + kCodeWidth + 1;

// `text` cut to `width` characters, put over the blanks at `at`.
void PutField(std::string_view text, std::size_t width, char* at) {
  const std::string_view cut = text.substr(0, width);
  if (!cut.empty()) std::memcpy(at, cut.data(), cut.size());
}

// Characters [start, start + width) of `item`, trailing blanks removed; an item
// shorter than its layout gives what it has.
std::string Part(const std::string& item, std::size_t start, std::size_t width) {
  if (start >= item.size()) return {};
  std::string part = item.substr(start, width);
  part.erase(part.find_last_not_of(' ') + 1);
  return part;
}

}  // namespace

std::string ExtendedCodeItem::Make(std::string_view device, std::string_view code,
                                   std::string_view description) {
  // Made in place: a large settings file makes tens of thousands of these.
  std::string item(kDescriptionStart + kDescriptionWidth, ' ');
  PutField(device, kDeviceWidth, item.data());
  PutField(code, kCodeWidth, item.data() + kCodeStart);
  PutField(description, kDescriptionWidth, item.data() + kDescriptionStart);
  return item;
}

std::string ExtendedCodeItem::Device(const std::string& item) {
  return Part(item, 0, kDeviceWidth);
}

std::string ExtendedCodeItem::Code(const std::string& item) {
  return Part(item, kCodeStart, kCodeWidth);
}

std::optional<std::string> ExtendedCodeItem::CodeField(const std::string& code) {
  if (code.size() <= kCodeWidth) return code;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (code.size() == kCodeWidth + 1 && code[0] == 'A' && digit(code[1]) && digit(code[2])) {
    return code.substr(1);
  }
  return std::nullopt;
}

std::string ExtendedCodeItem::Description(const std::string& item) {
  return Part(item, kDescriptionStart, kDescriptionWidth);
}

}  // namespace kova
