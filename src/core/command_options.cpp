// The command line's options, apart from the screen: the fuzz target takes
// this unit alone.
#include "core/command_options.h"

#include <optional>

#include "base/extended_code_item.h"
#include "base/number_rule.h"
#include "base/settings_record.h"
#include "core/message_text.h"

namespace kova {

namespace {

// The option's number, rounded first and then tested against [first, last].
std::optional<int16_t> RoundedInRange(const std::string& text, int first, int last) {
  const std::optional<int16_t> number = RoundToField(ReadNumber(text));
  if (!number || *number < first || *number > last) return std::nullopt;
  return number;
}

// Applies one token (not empty, no blank in it); returns 0 or its error code.
int ApplyOption(const std::string& token, SettingsRecord& settings) {
  const std::string option = token.substr(0, 2);
  const std::string rest = token.size() > 2 ? token.substr(2) : std::string();
  if (option == "/C") {
    // Only the one character after the switch counts: /C12 is COM1.
    const std::optional<int16_t> port = RoundedInRange(rest.substr(0, 1), 1, 4);
    if (!port) return kMsgArgCommPort;
    settings.CommPort = *port;
  } else if (option == "/B") {
    if (token == "/BW") {
      settings.BlackWhite = kTrue;
    } else if (token == "/BW-") {
      settings.BlackWhite = kFalse;
    } else {
      return kMsgArgBlackWhite;
    }
  } else if (option == "/N") {
    if (token == "/NW") {
      settings.ShowWarning = kFalse;
    } else if (token == "/NW-") {
      settings.ShowWarning = kTrue;
    } else {
      return kMsgArgWarning;
    }
  } else if (option == "/I") {
    const std::optional<int16_t> irq = RoundedInRange(rest, 1, 15);
    if (!irq) return kMsgArgIrq;
    settings.IRQ = *irq;
    settings.CommPort = 5;
  } else if (option == "/A") {
    const std::optional<int16_t> address = RoundedInRange(rest, 1, 32767);
    if (!address) return kMsgArgBaseIOAddress;
    settings.BaseIOAddress = *address;
    settings.CommPort = 5;
  } else if (option == "/M") {
    const std::optional<int16_t> model = RoundToField(ReadNumber(rest));
    if (model != 6 && model != 12) return kMsgArgModel;
    settings.Model = *model;
  } else if (option == "/D") {
    if (token.substr(1) != "DEBUGMODE") return kMsgArgInvalid;
    settings.DebugMode = kTrue;
  } else {
    return kMsgArgInvalid;
  }
  return 0;
}

}  // namespace

std::string PrepareCommandLine(const std::vector<std::string>& arguments) {
  std::string text;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += ' ';
    text += arguments[i];
  }
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  // Letters a to z only: the switches compare in upper case.
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text + ' ';
}

int ParseOptions(std::string& commandLine, SettingsRecord& settings) {
  while (!commandLine.empty()) {
    // A prepared line always ends in a blank; without one the rest is the
    // last token.
    std::size_t blank = commandLine.find(' ');
    if (blank == std::string::npos) blank = commandLine.size();
    // Several blanks in a row make empty tokens, which are skipped.
    if (blank > 0) {
      if (const int code = ApplyOption(commandLine.substr(0, blank), settings); code != 0) {
        return code;
      }
    }
    commandLine.erase(0, blank + 1);
  }
  return 0;
}

}  // namespace kova
