/*
 * Turns a start-up message code into the text of its box. MessageText is the entry point: it has
 * MessageLine pick the text by code, then adds the usage hint when the code's range calls for it.
 * The two messages of many lines are tables joined by EveryLineEnded, the errors single literals.
 * No state is kept between calls.
 */
#include "core/message_text.h"

namespace kova {

namespace {

constexpr const char* kCrLf = "\r\n";

// The blank after each \xF9 also ends the hex escape: a hex digit straight after it would be read
// as part of the number.
constexpr const char* kUsageLines[] = {
    "Command Line Arguments:",
    " /Cn \xF9 where n=COMMPORT (1 - 4) DEFAULT: 1",
    " /In(n) \xF9 where n(n) = IRQ (1 - 15)",
    " /Annnn \xF9 where nnnn = BASE I/O ADDRESS (Decimal Notation, eg. 3F8 = 1016)",
    " /Mn \xF9 where n = Model (6 or 12) DEFAULT: 6",
    " /BW \xF9 for Black & White screen colours",
    " /NW \xF9 Suppress Warning",
    " /? \xF9 for this screen",
};

constexpr const char* kWarningLines[] = {
    "Please view the Topic entitled:",    "'WARNING' within the online HELP",
    "before using this program.",         " ",
    "This message can be suppressed by",  "using the /NW command line argument.",
    "     PRESS SPACEBAR TO CONTINUE...",
};

constexpr const char* kCommandLineHint = "Use /? argument to view Command Line Arguments";

// N is deduced from the array, so a table can gain a line without a count to keep in step. The
// last line gets its CR LF too.
template <std::size_t N>
std::string EveryLineEnded(const char* const (&lines)[N]) {
  std::string text;
  for (const char* line : lines) text.append(line).append(kCrLf);
  return text;
}

// The error texts carry no line end of their own; MessageText puts one in only where the hint
// follows.
std::string MessageLine(int code) {
  switch (code) {
    case kMsgUsage:
      return EveryLineEnded(kUsageLines);
    case kMsgArgCommPort:
      return "ERROR: Invalid CommPort specified on Command Line";
    case kMsgArgIrq:
      return "ERROR: Invalid IRQ specified on Command Line";
    case kMsgArgBaseIOAddress:
      return "ERROR: Invalid Base I/O Address specified on Command Line";
    case kMsgArgModel:
      return "ERROR: Invalid Model specified on Command Line";
    case kMsgArgBlackWhite:
      return "ERROR: Invalid BW Specified on Command Line";
    case kMsgArgInvalid:
      return "ERROR: Invalid Command Line argument";
    case kMsgArgWarning:
      return "ERROR: Invalid NW Specified on Command Line";
    case kMsgIniCommPort:
      return "ERROR: Invalid CommPort specified in KOVA.INI";
    case kMsgIniIrq:
      return "ERROR: Invalid IRQ specified in KOVA.INI";
    case kMsgIniBaseIOAddress:
      return "ERROR: Invalid Base_I/O_Address specified in KOVA.INI";
    case kMsgIniModel:
      return "ERROR: Invalid Model specified in KOVA.INI";
    case kMsgIniBlackWhite:
      return "ERROR: Invalid BW specified in KOVA.INI";
    case kMsgIniDirective:
      return "ERROR: Invalid KOVA.INI directive";
    case kMsgIniCode:
      return "ERROR: Invalid CODE specified in KOVA.INI";
    case kMsgIniWarning:
      return "ERROR: Invalid WARNING specified in KOVA.INI";
    case kMsgWarning:
      return EveryLineEnded(kWarningLines);
    default:
      return {};
  }
}

}  // namespace

// The hint depends on the number alone, so command-line errors must stay within 1 to 9: code 4
// gives its error, CR LF and the hint, while 0 (usage), 14 and 97 come back unchanged.
std::string MessageText(int code) {
  std::string text = MessageLine(code);
  // Every command-line error points the user at the usage screen.
  if (code > 0 && code < 10) text.append(kCrLf).append(kCommandLineHint);
  return text;
}

}  // namespace kova
