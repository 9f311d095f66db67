// The texts of the start-up messages: usage, errors and the warning.
#pragma once

#include <cstdint>
#include <string>

namespace kova {

// The message codes of start-up (the program's MessageCode).
enum MessageCodes : int16_t {
  kMsgUsage = 0,
  // Command line.
  kMsgArgCommPort = 1,
  kMsgArgIrq = 2,
  kMsgArgBaseIOAddress = 3,
  kMsgArgModel = 4,
  kMsgArgBlackWhite = 5,
  kMsgArgInvalid = 6,
  kMsgArgWarning = 7,
  // Settings file.
  kMsgIniCommPort = 11,
  kMsgIniIrq = 12,
  kMsgIniBaseIOAddress = 13,
  kMsgIniModel = 14,
  kMsgIniBlackWhite = 15,
  kMsgIniDirective = 16,
  kMsgIniCode = 17,
  kMsgIniWarning = 18,
  // The start-up warning, the one message after which start-up goes on.
  kMsgWarning = 97,
};

// The title of every start-up message box.
inline constexpr const char* kMessageTitle = "KOVA \xF9 Lumarel";

// The message box text for `code` (CR LF between lines), with the "/?" hint
// for the command-line errors. A code without a message gives no text.
std::string MessageText(int code);

}  // namespace kova
