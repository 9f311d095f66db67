// The settings file's lines: reading them into the settings and the command
// list, and making them from both. No file and no screen here, so the fuzz
// target can take this unit alone.
#include "core/settings_lines.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "base/extended_code_item.h"
#include "base/number_rule.h"
#include "base/settings_record.h"
#include "core/message_text.h"

namespace kova {

namespace {

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Letters a to z only: bytes above 127 are code page 437 characters and stay.
std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool IsYes(const std::string& value) {
  return (!value.empty() && value[0] == 'Y') || value == "TRUE" || value == "ON" || value == "1";
}

bool IsNo(const std::string& value) {
  return (!value.empty() && value[0] == 'N') || value == "FALSE" || value == "OFF" || value == "0";
}

// The value's number rounded into a field when the number as read is in
// (low, high) and its rounded value lies in [first, last]. The second range
// catches what rounding pushes out (COMMPORT=0.4) and what no 16-bit field
// holds (BASE_IO_ADDRESS=40000).
std::optional<int16_t> Ranged(const std::string& value, double low, double high, int first,
                              int last) {
  const double number = ReadNumber(value);
  if (!(number > low && number < high)) return std::nullopt;
  const std::optional<int16_t> rounded = RoundToField(number);
  if (!rounded || *rounded < first || *rounded > last) return std::nullopt;
  return rounded;
}

// A CODE value "device,code,description" as a command-list item; nothing
// when a part is missing or the code cannot be kept whole. Commas after the
// second belong to the description.
std::optional<std::string> CodeItem(const std::string& value) {
  const std::size_t c1 = value.find(',');
  if (c1 == std::string::npos || c1 == 0 || c1 + 1 == value.size()) return std::nullopt;
  const std::string device = Trim(value.substr(0, c1));
  const std::string rest = Trim(value.substr(c1 + 1));
  const std::size_t c2 = rest.find(',');
  if (c2 == std::string::npos || c2 == 0 || c2 + 1 == rest.size()) return std::nullopt;
  const std::optional<std::string> code = ExtendedCodeItem::CodeField(Trim(rest.substr(0, c2)));
  if (!code) return std::nullopt;
  const std::string description = Trim(rest.substr(c2 + 1));
  return ExtendedCodeItem::Make(device, *code, description);
}

// Applies one key and value; returns 0 or the key's error code.
int ApplySetting(const std::string& key, const std::string& value, SettingsRecord& settings,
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
    const std::optional<int16_t> model = RoundToField(ReadNumber(value));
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

int ParseSettingsLines(const std::vector<std::string>& lines, SettingsRecord& settings,
                       std::vector<std::string>& items, std::size_t* badLine) {
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string& raw = lines[index];
    // Only the very first character makes a comment: " ;x=1" is a directive.
    if (!raw.empty() && (raw[0] == ';' || raw[0] == '*')) continue;
    const std::string line = UpperCase(raw);
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == line.size()) continue;
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    if (const int code = ApplySetting(key, value, settings, items); code != 0) {
      if (badLine != nullptr) *badLine = index;
      return code;
    }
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
