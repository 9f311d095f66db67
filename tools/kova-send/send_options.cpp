/*
 * Turns command-line words into a SendOptions value and stops at the first usage error. The parser
 * walks the arguments once, finds an option in a fixed table, settles whether its value is
 * attached or is the next argument, and hands both on to be checked and stored. Keys and --code
 * values share one list, which keeps their order on the command line. Errors come back as text and
 * an empty string means success; what was stored before an error stays stored.
 */
#include "send_options.h"

#include <array>
#include <string_view>

#include "base/shown_text.h"

namespace kova::send {

namespace {

enum class Option {
  kPort,
  kDevice,
  kModel,
  kCode,
  kSocket,
  kDirect,
  kList,
  kQuiet,
  kHelp,
  kVersion
};

struct OptionName {
  char shortName;  // 0: long only
  std::string_view longName;
  Option option;
  bool takesValue;
};

constexpr std::array<OptionName, 10> kOptions = {{
    {'p', "port", Option::kPort, true},
    {'d', "device", Option::kDevice, true},
    {'m', "model", Option::kModel, true},
    {'c', "code", Option::kCode, true},
    {'s', "socket", Option::kSocket, true},
    {0, "direct", Option::kDirect, false},
    {'l', "list", Option::kList, false},
    {'q', "quiet", Option::kQuiet, false},
    {'h', "help", Option::kHelp, false},
    {0, "version", Option::kVersion, false},
}};

// A whole decimal number, or nothing: "1x", "" and "+1" are no port.
std::optional<int> WholeNumber(const std::string& text) {
  // Four digits at most keep the sum far inside an int. Leading zeros pass, so "0012" reads as 12.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::string Apply(const OptionName& name, const std::string& value, SendOptions& options) {
  switch (name.option) {
    case Option::kPort: {
      const std::optional<int> port = WholeNumber(value);
      if (!port || *port < 1 || *port > 5)
        return "invalid port '" + ShownText(value) + "' (1 to 5)";
      options.port = *port;
      break;
    }
    case Option::kDevice:
      if (value.empty()) return "the device path is empty";
      options.device = value;
      break;
    case Option::kModel: {
      const std::optional<int> model = WholeNumber(value);
      // An empty optional differs from both numbers, so unreadable text fails here too and *model
      // below has a value.
      if (model != 6 && model != 12) return "invalid model '" + ShownText(value) + "' (6 or 12)";
      options.model = *model;
      break;
    }
    case Option::kCode:
      options.items.push_back({SendItem::Kind::kCode, value});
      break;
    case Option::kSocket:
      if (value.empty()) return "the socket path is empty";
      options.socket = value;
      break;
    case Option::kDirect:
      options.direct = true;
      break;
    case Option::kList:
      options.list = true;
      break;
    case Option::kQuiet:
      options.quiet = true;
      break;
    case Option::kHelp:
      options.help = true;
      break;
    case Option::kVersion:
      options.version = true;
      break;
  }
  return {};
}

}  // namespace

std::string ParseSendOptions(const std::vector<std::string>& args, SendOptions& options) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.items.push_back({SendItem::Kind::kKey, arg});
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionName* found = nullptr;
    std::optional<std::string> attached;  // "--port=2", "-p2"
    if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      // In "--port=2" equals is 6, so the four characters "port" are taken. Without '=' it is
      // npos, and substr cuts the huge count down to the end of the text.
      const std::string_view name = std::string_view(arg).substr(2, equals - 2);
      for (const OptionName& o : kOptions) {
        if (o.longName == name) found = &o;
      }
      if (equals != std::string::npos) attached = arg.substr(equals + 1);
    } else {
      for (const OptionName& o : kOptions) {
        if (o.shortName == arg[1]) found = &o;
      }
      // The rest after the letter is the value: "-p2" gives "2" and "-p=2" gives "=2". "-ql" is
      // therefore refused, as -q takes no value; short flags can't be joined.
      if (arg.size() > 2) attached = arg.substr(2);
    }
    if (found == nullptr) return "unknown option '" + ShownText(arg) + "'";
    std::string value;
    if (found->takesValue) {
      if (attached) {
        value = *attached;
      } else if (i + 1 < args.size()) {
        // The next argument is taken as it is, even if it starts with '-', and ++i keeps the loop
        // from reading it again.
        value = args[++i];
      } else {
        return "option '" + ShownText(arg) + "' needs a value";
      }
    } else if (attached) {
      return "option '" + ShownText(arg) + "' takes no value";
    }
    if (std::string error = Apply(*found, value, options); !error.empty()) return error;
  }
  return {};
}

}  // namespace kova::send
