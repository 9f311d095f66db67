#include "core/shell_messages.h"

#include "base/shown_text.h"
#include "core/message_text.h"

namespace kova {

std::string ErrorLine(int code) {
  std::string text = MessageText(code);
  return text.substr(0, text.find_first_of("\r\n"));
}

std::string StartUpErrorLine(int code) {
  const bool commandLine = code >= kMsgArgCommPort && code <= kMsgArgWarning;
  return ErrorLine(code) + (commandLine ? " (kova --help lists the options)" : "");
}

std::string SettingsErrorLine(int code, std::size_t lineNumber, const std::string& lineText) {
  return ErrorLine(code) + " (line " + std::to_string(lineNumber) + ": " + ShownText(lineText) +
         ")";
}

std::string UnreadableSettingsLine(const std::string& name, const std::string& reason) {
  return ErrorLine(kMsgIniDirective) + " (" + name + ": " + reason + ")";
}

}  // namespace kova
