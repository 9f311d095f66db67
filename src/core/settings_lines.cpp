// The settings file's lines: reading them into the settings and the command
// list, and making them from both. No file and no screen here, so the fuzz
// target can take this unit alone.
#include "core/settings_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/extended_code_item.h"
#include "base/number_rule.h"
#include "base/settings_record.h"
#include "core/message_text.h"

namespace kova {

namespace {

// Views, not copies: a settings file of tens of thousands of CODE lines is
// read line by line at every start.
std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Letters a to z only: bytes above 127 are code page 437 characters and stay.
void UpperCaseInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

bool IsYes(std::string_view value) {
  return (!value.empty() && value[0] == 'Y') || value == "TRUE" || value == "ON" || value == "1";
}

bool IsNo(std::string_view value) {
  return (!value.empty() && value[0] == 'N') || value == "FALSE" || value == "OFF" || value == "0";
}

// The value's number rounded into a field when the number as read is in
// (low, high) and its rounded value lies in [first, last]. The second range
// catches what rounding pushes out (COMMPORT=0.4) and what no 16-bit field
// holds (BASE_IO_ADDRESS=40000).
std::optional<int16_t> Ranged(std::string_view value, double low, double high, int first,
                              int last) {
  const double number = ReadNumber(std::string(value));
  if (!(number > low && number < high)) return std::nullopt;
  const std::optional<int16_t> rounded = RoundToField(number);
  if (!rounded || *rounded < first || *rounded > last) return std::nullopt;
  return rounded;
}

// A CODE value "device,code,description" as a command-list item; nothing
// when a part is missing or the code cannot be kept whole. Commas after the
// second belong to the description.
// `value` may be in any case: the item is in upper case, as the whole line
// is read.
std::optional<std::string> CodeItem(std::string_view value) {
  const std::size_t c1 = value.find(',');
  if (c1 == std::string_view::npos || c1 == 0 || c1 + 1 == value.size()) return std::nullopt;
  const std::string_view device = Trim(value.substr(0, c1));
  const std::string_view rest = Trim(value.substr(c1 + 1));
  const std::size_t c2 = rest.find(',');
  if (c2 == std::string_view::npos || c2 == 0 || c2 + 1 == rest.size()) return std::nullopt;
  std::string codeText(Trim(rest.substr(0, c2)));
  UpperCaseInPlace(codeText);
  const std::optional<std::string> code = ExtendedCodeItem::CodeField(codeText);
  if (!code) return std::nullopt;
  const std::string_view description = Trim(rest.substr(c2 + 1));
  std::string item = ExtendedCodeItem::Make(device, *code, description);
  UpperCaseInPlace(item);
  return item;
}

// Applies one key and value; returns 0 or the key's error code.
int ApplySetting(std::string_view key, std::string_view value, SettingsRecord& settings,
                 std::vector<std::string>& items) {
  if (key == "CODE") {
    std::optional<std::string> item = CodeItem(value);
    if (!item) return kMsgIniCode;
    items.push_back(std::move(*item));
  } else if (key == "BW") {
    if (IsYes(value)) {
      settings.BlackWhite = kTrue;
    } else if (IsNo(value)) {
      settings.BlackWhite = kFalse;
    } else {
      return kMsgIniBlackWhite;
    }
  } else if (key == "WARNING") {
    if (IsYes(value)) {
      settings.ShowWarning = kTrue;
    } else if (IsNo(value)) {
      settings.ShowWarning = kFalse;
    } else {
      return kMsgIniWarning;
    }
  } else if (key == "COMMPORT") {
    // 4.6 passes the test and rounds to 5, the user-defined port.
    const std::optional<int16_t> port = Ranged(value, 0, 5, 1, 5);
    if (!port) return kMsgIniCommPort;
    settings.CommPort = *port;
  } else if (key == "IRQ") {
    const std::optional<int16_t> irq = Ranged(value, 0, 16, 1, 15);
    if (!irq) return kMsgIniIrq;
    settings.IRQ = *irq;
    settings.CommPort = 5;
  } else if (key == "BASE_IO_ADDRESS") {
    const std::optional<int16_t> address = Ranged(value, 0, HUGE_VAL, 1, 32767);
    if (!address) return kMsgIniBaseIOAddress;
    settings.BaseIOAddress = *address;
    settings.CommPort = 5;
  } else if (key == "DEBUGMODE") {
    if (!IsYes(value)) return kMsgIniDirective;
    settings.DebugMode = kTrue;
  } else if (key == "MODEL") {
    // The rest of the program knows the 6- and 12-device remotes only, so a
    // value that starts with "6" but reads as 60 or 6.6 is refused too.
    if (value.empty() || (value[0] != '6' && value != "12")) return kMsgIniModel;
    const std::optional<int16_t> model = RoundToField(ReadNumber(std::string(value)));
    if (model != 6 && model != 12) return kMsgIniModel;
    settings.Model = *model;
  } else {
    return kMsgIniDirective;
  }
  return 0;
}

std::string Number(int value) { return std::to_string(value); }

std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string TimeText(const std::tm& now) {
  return TwoDigits(now.tm_hour) + ":" + TwoDigits(now.tm_min) + ":" + TwoDigits(now.tm_sec);
}

std::string DateText(const std::tm& now) {
  char year[16];
  std::snprintf(year, sizeof year, "%04d", now.tm_year + 1900);
  return TwoDigits(now.tm_mon + 1) + "-" + TwoDigits(now.tm_mday) + "-" + year;
}

}  // namespace

namespace {

// One line of a settings file, read as if in upper case throughout; `upper`
// is a buffer kept from line to line.
int ParseSettingsLine(std::string_view raw, SettingsRecord& settings,
                      std::vector<std::string>& items, std::string& upper) {
  // Only the very first character makes a comment: " ;x=1" is a directive.
  if (!raw.empty() && (raw[0] == ';' || raw[0] == '*')) return 0;
  const std::size_t equals = raw.find('=');
  if (equals == std::string_view::npos || equals == 0 || equals + 1 == raw.size()) return 0;
  std::string key(Trim(raw.substr(0, equals)));
  UpperCaseInPlace(key);
  const std::string_view value = Trim(raw.substr(equals + 1));
  // The many CODE lines of a large file go straight to their item, which
  // comes out in upper case; other values are compared in upper case.
  if (key == "CODE") {
    std::optional<std::string> item = CodeItem(value);
    if (!item) return kMsgIniCode;
    items.push_back(std::move(*item));
    return 0;
  }
  upper.assign(value);
  UpperCaseInPlace(upper);
  return ApplySetting(key, upper, settings, items);
}

}  // namespace

int ParseSettingsLines(const std::vector<std::string>& lines, SettingsRecord& settings,
                       std::vector<std::string>& items, std::size_t* badLine) {
  std::string upper;
  items.reserve(items.size() + lines.size());
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (const int code = ParseSettingsLine(lines[index], settings, items, upper); code != 0) {
      if (badLine != nullptr) *badLine = index;
      return code;
    }
  }
  return 0;
}

int ParseSettingsText(std::string_view text, SettingsRecord& settings,
                      std::vector<std::string>& items, std::size_t* badLine,
                      std::string* badText) {
  std::string upper;
  // Room for an item a line, at most one for each shortest CODE line the
  // text could hold ("CODE=a,1,b"): no copying as the list grows.
  const auto lineEnds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  items.reserve(items.size() + std::min(lineEnds + 1, text.size() / 10));
  std::size_t index = 0;
  for (std::size_t start = 0; start < text.size(); ++index) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view line = text.substr(start, end - start);
    if (const int code = ParseSettingsLine(line, settings, items, upper); code != 0) {
      if (badLine != nullptr) *badLine = index;
      if (badText != nullptr) badText->assign(line);
      return code;
    }
    std::size_t next = end + 1;
    if (end < text.size() && text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    start = next;
  }
  return 0;
}

std::vector<std::string> SettingsFileLines(const SettingsRecord& settings,
                                           const std::vector<std::string>& items,
                                           const std::tm& now) {
  const bool userPort = settings.CommPort == 5;
  std::vector<std::string> lines = {
      ";",
      ";KOVA.INI File Created: " + DateText(now) + " " + TimeText(now),
      ";",
      "; All Lines prefixed with ; are ignored",
      "; Program Options",
      "; ---------------",
      "; CommPort=1,2,3 OR 4  DEFAULT=1",
      "; Model=6 or 12        DEFAULT=6",
      "; BW=YES or NO         DEFAULT=NO (Colour)",
      "; WARNING=YES or NO    DEFAULT=YES",
      ";",
  };
  if (!userPort) lines.push_back("CommPort=" + Number(settings.CommPort));
  lines.push_back("Model=" + Number(settings.Model));
  lines.push_back(settings.BlackWhite != kFalse ? "BW=YES" : "BW=NO");
  lines.push_back(settings.ShowWarning != kFalse ? "WARNING=YES" : "WARNING=NO");
  if (userPort) {
    lines.insert(lines.end(), {
                                  ";",
                                  "; User Defined CommPort",
                                  "; ---------------------",
                                  "; IRQ and Base_IO_Address apply to User Defined CommPort ONLY",
                                  ";",
                                  "; IRQ=1-15                 DEFAULT=4; IF Base_IO_Address is set",
                                  "; Base_IO_Address=nnnn(n)  DEFAULT=1016; IF IRQ is set",
                                  ";",
                                  "; NOTE: The presence of either IRQ or Base_IO_Address in the",
                                  ";       INI file will enable the 'User Defined CommPort'",
                                  ";",
                                  "IRQ=" + Number(settings.IRQ),
                                  "Base_IO_Address=" + Number(settings.BaseIOAddress),
                              });
  }
  lines.insert(lines.end(), {
                                ";",
                                "; Extended Remote Codes",
                                "; ---------------------",
                                ";",
                                "; The codes applicable to your I/R devices can be found in your",
                                "; your remote control's manual.  These codes range from A10 - 78",
                            });
  if (!items.empty()) {
    lines.push_back(";");
    for (const std::string& item : items) {
      lines.push_back("CODE=" + ExtendedCodeItem::Device(item) + "," +
                      ExtendedCodeItem::Code(item) + "," + ExtendedCodeItem::Description(item));
    }
  }
  lines.push_back(";");
  lines.push_back("; End of KOVA.INI (" + TimeText(now) + ")");
  return lines;
}

std::tm LocalTimeToNearestSecond(const std::timespec& instant) {
  std::time_t seconds = instant.tv_sec;
  if (instant.tv_nsec >= 500'000'000) ++seconds;
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

std::tm LocalTimeNow() {
  std::timespec now{};
  std::timespec_get(&now, TIME_UTC);
  return LocalTimeToNearestSecond(now);
}

}  // namespace kova
