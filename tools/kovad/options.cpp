/*
 * Walks the daemon's command line once, filling KovadOptions, and builds the help text. Each Take
 * function is offered the current argument and returns whether it was its own; trouble comes back
 * through `error`, so that has to be looked at before the value is used. An option whose value is
 * a separate argument moves the shared index past it. The MQTT and HTTP groups are parsed by their
 * own functions and checked as wholes after the walk.
 */
#include "options.h"

namespace kova::kovad {

namespace {

constexpr const char* kUsage =
    "usage: kovad [options]\n"
    "Owns the serial line of the remote control and presses keys for every client\n"
    "that asks on its socket (kova-send, KOVA), one request at a time, in order.\n"
    "\n"
    "  -p, --port N          serial port: 1 to 4 (COM1 to COM4), 5 the user-defined port\n"
    "  -d, --device PATH     the serial device, in place of the port's\n"
    "  -m, --model 6|12      the 6-device (URC-4000) or 12-device (URC-5000) remote\n"
    "  -s, --socket PATH     the socket to listen on (else $KOVA_SOCKET, else\n"
    "                        $XDG_RUNTIME_DIR/kova/kovad.sock, else /run/kova/kovad.sock)\n"
    "  -g, --group NAME      the socket's group (default: the device's group)\n"
    "  -q, --quiet           log failures only\n"
    "  -h, --help            this text\n"
    "      --version         the version\n";

// A whole decimal number, or nothing: "1x", "" and "+1" are no port.
std::optional<int> WholeNumber(const std::string& text) {
  // Four digits at most keeps the sum within 9999, far from overflow and ample for the ports and
  // models parsed here. Leading zeros are accepted: "0012" is 12.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

bool IsLong(const std::string& arg, std::string_view longName) {
  // The size test comes first, so the later comparison at position 2 is within the string.
  return arg.size() == longName.size() + 2 && arg.compare(0, 2, "--") == 0 &&
         arg.compare(2, std::string::npos, longName) == 0;
}

bool IsLongWithValue(const std::string& arg, std::string_view longName) {
  // The strict size test guarantees a character after the name. For "port", "--port=5" has '=' at
  // 6 and matches, while "--portal=5" has 'a' there and does not.
  return arg.size() > longName.size() + 2 && arg.compare(0, 2, "--") == 0 &&
         arg.compare(2, longName.size(), longName) == 0 && arg[longName.size() + 2] == '=';
}

}  // namespace

// Accepts "--port=5", "-p5", "--port 5" and "-p 5". Returns true also when the value is missing,
// with `error` set and `value` untouched; false leaves `i` where it was.
bool TakeValueOption(const std::vector<std::string>& args, std::size_t& i,
                     std::string_view longName, char shortName, std::string& value,
                     std::string& error) {
  const std::string& arg = args[i];
  if (IsLongWithValue(arg, longName)) {
    // Skips two dashes, the name and the '='. The value may be empty, as in "--device=", which is
    // left to the caller to judge.
    value = arg.substr(longName.size() + 3);
    return true;
  }
  // A `shortName` of 0 means the option has no one-letter form.
  const bool shortForm = shortName != 0 && arg.size() >= 2 && arg[0] == '-' && arg[1] == shortName;
  if (shortForm && arg.size() > 2) {
    value = arg.substr(2);
    return true;
  }
  if (!shortForm && !IsLong(arg, longName)) return false;
  if (i + 1 >= args.size()) {
    error = "option '" + arg + "' needs a value";
    return true;
  }
  // Leaves `i` on the value, so the caller's ++i goes on to the next option.
  value = args[++i];
  return true;
}

// `i` comes by value because a flag uses up no further argument. Text after the letter counts as
// an unwanted value, so "-qh" is an error and not two flags.
bool TakeFlagOption(const std::vector<std::string>& args, std::size_t i, std::string_view longName,
                    char shortName, std::string& error) {
  const std::string& arg = args[i];
  if (IsLongWithValue(arg, longName) ||
      (shortName != 0 && arg.size() > 2 && arg[0] == '-' && arg[1] == shortName)) {
    error = "option '" + arg + "' takes no value";
    return true;
  }
  return IsLong(arg, longName) ||
         (shortName != 0 && arg.size() == 2 && arg[0] == '-' && arg[1] == shortName);
}

// Stops at the first bad argument and returns its message; options stored before that stay in
// `options`. A repeated option overwrites the earlier one.
std::string ParseKovadOptions(const std::vector<std::string>& args, KovadOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string error;
    std::string value;
    if (TakeValueOption(args, i, "port", 'p', value, error)) {
      if (!error.empty()) return error;
      const std::optional<int> port = WholeNumber(value);
      // `!port` is tested first, so the optional is read only when it holds a number.
      if (!port || *port < 1 || *port > 5) return "invalid port '" + value + "' (1 to 5)";
      options.port = *port;
    } else if (TakeValueOption(args, i, "device", 'd', value, error)) {
      if (!error.empty()) return error;
      if (value.empty()) return "the device path is empty";
      options.device = value;
    } else if (TakeValueOption(args, i, "model", 'm', value, error)) {
      if (!error.empty()) return error;
      const std::optional<int> model = WholeNumber(value);
      // An empty optional differs from both numbers, so text that is no number is refused here too
      // and the dereference below has a value.
      if (model != 6 && model != 12) return "invalid model '" + value + "' (6 or 12)";
      options.model = *model;
    } else if (TakeValueOption(args, i, "socket", 's', value, error)) {
      if (!error.empty()) return error;
      if (value.empty()) return "the socket path is empty";
      options.socketPath = value;
    } else if (TakeValueOption(args, i, "group", 'g', value, error)) {
      if (!error.empty()) return error;
      if (value.empty()) return "the group name is empty";
      options.group = value;
    } else if (TakeFlagOption(args, i, "quiet", 'q', error)) {
      if (!error.empty()) return error;
      options.quiet = true;
    } else if (TakeFlagOption(args, i, "help", 'h', error)) {
      if (!error.empty()) return error;
      // Only noted here: the walk and the group checks still run, so a wrong option beside --help
      // is reported as an error.
      options.help = true;
    } else if (TakeFlagOption(args, i, "version", 0, error)) {
      if (!error.empty()) return error;
      options.version = true;
      // The adapters' groups: one "else if (Take...Option(args, i, options.x, error))"
      // each, below this line.
    } else if (TakeMqttOption(args, i, options.mqtt, error)) {
      if (!error.empty()) return error;
    } else if (TakeHttpOption(args, i, options.http, error)) {
      if (!error.empty()) return error;
    } else {
      // A lone "-" is called an argument, not an option, hence the size test.
      return args[i].size() > 1 && args[i][0] == '-' ? "unknown option '" + args[i] + "'"
                                                     : "unexpected argument '" + args[i] + "'";
    }
  }
  // The groups' options together (MQTT's need --mqtt, ...).
  if (std::string error = CheckMqttOptions(options.mqtt); !error.empty()) return error;
  if (std::string error = CheckHttpOptions(options.http); !error.empty()) return error;
  return {};
}

std::string KovadUsage() {
  // A copy the groups can add to; each piece must end in a newline, or the next group's first line
  // would run on from it.
  std::string usage = kUsage;
  // The adapters' groups append their lines here.
  usage += MqttUsage();
  usage += HttpOptionsHelp();
  return usage;
}

}  // namespace kova::kovad
