#include "core/shell_messages.h"

#include "base/cp437_text.h"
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

namespace {

// The line is code page 437 cells, as the reader has them: shown as the
// screen shows its characters (é for 0x82, whichever encoding the file was
// in), and then through ShownText, so that no control byte in the file
// reaches the terminal as a command.
std::string ShownLine(const std::string& lineText) {
  return ShownText(EncodeText(lineText, TextEncoding::kUtf8));
}

}  // namespace

std::string SettingsErrorLine(int code, std::size_t lineNumber, const std::string& lineText) {
  return ErrorLine(code) + " (line " + std::to_string(lineNumber) + ": " + ShownLine(lineText) +
         ")";
}

std::string SettingsErrorLine(int code, std::size_t lineNumber, const std::string& lineText,
                              const std::string& file) {
  return ErrorLine(code) + " (" + file + ", line " + std::to_string(lineNumber) + ": " +
         ShownLine(lineText) + ")";
}

std::string UnreadableSettingsLine(const std::string& name, const std::string& reason) {
  return ErrorLine(kMsgIniDirective) + " (" + ShownText(name) + ": " + ShownText(reason) + ")";
}

}  // namespace kova
