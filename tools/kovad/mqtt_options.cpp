/*
 * Collects the MQTT options one at a time and then judges them as a set. TakeMqttOption looks an
 * argument up in a table that ties option names to MqttOptions fields and stores the text almost
 * unchecked. CheckMqttOptions has to run after the last argument, because its rules concern
 * combinations and the options may come in any order. It leans on ParseMqttUrl, CheckMqttName and
 * CheckDiscoveryPrefix, which, like itself, return an empty string for good input and otherwise
 * the message to show.
 */
#include "mqtt_options.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kova::kovad {

namespace {

// The member pointer does double duty: it says where the value goes, and comparing it tells the
// code which option it has in hand.
struct OptionName {
  std::string_view name;
  std::string MqttOptions::*field;
};

// Names stand without the leading dashes, the form TakeMqttOption cuts out of the argument. The
// order matters a little: without a URL, CheckMqttOptions names the first given option it meets
// here.
const std::array<OptionName, 8> kOptionNames = {{
    {"mqtt", &MqttOptions::url},
    {"mqtt-cafile", &MqttOptions::caFile},
    {"mqtt-cert", &MqttOptions::certFile},
    {"mqtt-key", &MqttOptions::keyFile},
    {"mqtt-user", &MqttOptions::user},
    {"mqtt-password-file", &MqttOptions::passwordFile},
    {"mqtt-name", &MqttOptions::name},
    {"mqtt-discovery", &MqttOptions::discovery},
}};

// Folds ASCII letters only, so the result does not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool NameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Only `text` is folded, so `prefix` must already be in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// A discovery prefix is one or more topic levels, without wildcards.
std::string CheckDiscoveryPrefix(std::string_view prefix) {
  if (prefix.empty()) return {};
  const std::string bad = "--mqtt-discovery: '" + std::string(prefix) + "' ";
  if (prefix.find_first_of("+#") != std::string_view::npos) return bad + "holds a wildcard";
  if (prefix.front() == '/' || prefix.back() == '/' ||
      prefix.find("//") != std::string_view::npos) {
    return bad + "has an empty topic level";
  }
  for (char c : prefix) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      return bad + "is not printable ASCII";
    }
  }
  return {};
}

}  // namespace

bool TakeMqttOption(const std::vector<std::string>& args, std::size_t& i, MqttOptions& options,
                    std::string& error) {
  const std::string& arg = args[i];
  // A cheap first filter; "--mqttx" gets past it and is turned down by the table lookup below.
  if (arg.rfind("--mqtt", 0) != 0) return false;
  const std::size_t equals = arg.find('=');
  // For "--mqtt-name=den" the '=' is at 11, so 9 characters from position 2 give "mqtt-name".
  const std::string name =
      arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
  // Tested ahead of the table, which has no such entry, so the user gets the reason instead of an
  // unknown option. The message leaves out whatever value was given.
  if (name == "mqtt-password") {
    error =
        "--mqtt-password is not taken: every user could read it in the process list; "
        "put it in a file for --mqtt-password-file, or in $KOVA_MQTT_PASSWORD";
    return true;
  }
  const OptionName* found = nullptr;
  for (const OptionName& o : kOptionNames) {
    if (o.name == name) found = &o;
  }
  // `error` is still empty and `i` has not moved, so the caller can offer the same argument to its
  // other options.
  if (found == nullptr) return false;
  std::string value;
  if (equals != std::string::npos) {
    value = arg.substr(equals + 1);
  } else if (i + 1 < args.size()) {
    // The next argument is the value even when it starts with a dash; moving `i` keeps the
    // caller's loop from reading it again as an option.
    value = args[++i];
  } else {
    error = "option '--" + name + "' needs a value";
    return true;
  }
  // An empty discovery prefix turns discovery off; every other value is needed.
  if (value.empty() && found->field != &MqttOptions::discovery) {
    error = "option '--" + name + "' needs a value";
    return true;
  }
  // A repeated option overwrites the earlier value, so the last one wins.
  options.*(found->field) = value;
  // Empty URLs were refused above, so `enabled` set here goes with a URL that is not empty, though
  // not yet parsed.
  if (found->field == &MqttOptions::url) options.enabled = true;
  return true;
}

std::string CheckMqttOptions(const MqttOptions& options) {
  if (options.url.empty()) {
    for (const OptionName& o : kOptionNames) {
      const std::string& value = options.*(o.field);
      // Discovery is not empty by default, so it counts as given only when it differs from that
      // default. The literal must match the initial value in MqttOptions.
      const bool given =
          o.field == &MqttOptions::discovery ? value != "homeassistant" : !value.empty();
      if (given) return "--" + std::string(o.name) + " needs --mqtt URL";
    }
    return {};
  }
  // Parsed here only to validate the URL and learn whether it asks for TLS; the result is then
  // dropped.
  MqttUrl url;
  if (std::string error = ParseMqttUrl(options.url, url); !error.empty()) {
    return "--mqtt: " + error;
  }
  if (!url.tls &&
      (!options.caFile.empty() || !options.certFile.empty() || !options.keyFile.empty())) {
    return "--mqtt-cafile, --mqtt-cert and --mqtt-key are for an mqtts:// broker";
  }
  // True when exactly one of the two is empty; both or neither is fine.
  if (options.certFile.empty() != options.keyFile.empty()) {
    return "--mqtt-cert and --mqtt-key go together";
  }
  if (!options.passwordFile.empty() && options.user.empty()) {
    return "--mqtt-password-file needs --mqtt-user";
  }
  if (!options.name.empty()) {
    if (std::string error = CheckMqttName(options.name); !error.empty()) return error;
  }
  return CheckDiscoveryPrefix(options.discovery);
}

std::string_view MqttUsage() {
  return "  --mqtt URL            also take requests from an MQTT broker: mqtt://HOST[:PORT]\n"
         "                        (1883) or mqtts://HOST[:PORT] (8883)\n"
         "  --mqtt-cafile FILE    the CA certificate of an mqtts:// broker (else the system's)\n"
         "  --mqtt-cert FILE      a client certificate, with --mqtt-key FILE its key\n"
         "  --mqtt-user NAME      the broker user; the password comes from\n"
         "  --mqtt-password-file FILE  (its first line) or $KOVA_MQTT_PASSWORD\n"
         "  --mqtt-name NAME      this remote in the topics kova/NAME/... (default: host name)\n"
         "  --mqtt-discovery PREFIX  discovery configs under PREFIX (default homeassistant;\n"
         "                        empty: none)\n";
}

std::string ParseMqttUrl(std::string_view url, MqttUrl& parsed) {
  // Clears what an earlier parse left. A failure further down may leave `tls` and `port` set, but
  // `host` is filled only on success.
  parsed = MqttUrl{};
  if (url.find('@') != std::string_view::npos) {
    // A password in the URL would stand in the process list; it is not
    // repeated here either.
    return "no user or password in the URL; use --mqtt-user and --mqtt-password-file";
  }
  // Built only after the '@' test, because the messages from here on quote the URL in full.
  const std::string shown = "'" + std::string(url) + "'";
  std::string_view rest;
  if (StartsWithNoCase(url, "mqtt://")) {
    rest = url.substr(7);
    // The scheme's default port stands unless an explicit one replaces it at the end.
    parsed.port = 1883;
  } else if (StartsWithNoCase(url, "mqtts://")) {
    rest = url.substr(8);
    parsed.tls = true;
    parsed.port = 8883;
  } else {
    return shown + " is no broker: mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.find_first_of("/?#") != std::string_view::npos)
    return shown + ": a broker URL has no path";
  std::string_view host = rest;
  std::string_view port;
  // Brackets keep the address's own colons apart from the port's. "[fe80::1]:1884" has its ']' at
  // 8, which gives the host "fe80::1" and the port "1884".
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return shown + ": the IPv6 address has no ']'";
    host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return shown + ": junk after the IPv6 address";
      port = after.substr(1);
      if (port.empty()) return shown + ": the port is empty";
    }
    // Checks the characters only, not the shape of the address; dots are let through for an
    // embedded IPv4 part.
    for (char c : host) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
        return shown + ": not an IPv6 address";
      }
    }
  } else if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    // Splits at the first colon, so an IPv6 address without brackets fails later: "fe80::1"
    // becomes host "fe80" and port ":1".
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (port.empty()) return shown + ": the port is empty";
  }
  if (host.empty()) return shown + ": no host";
  if (!(!rest.empty() && rest.front() == '[')) {
    for (char c : host) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') {
        return shown + ": not a host name";
      }
    }
  }
  if (!port.empty()) {
    int number = 0;
    for (char c : port) {
      // Testing `number` before the next digit is added bounds it at 655359, so a long run of
      // digits cannot overflow the int. A value such as 65536 that ends the text is caught after
      // the loop.
      if (c < '0' || c > '9' || number > 65535) return shown + ": the port is 1 to 65535";
      number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 65535) return shown + ": the port is 1 to 65535";
    parsed.port = number;
  }
  parsed.host = std::string(host);
  return {};
}

// The result passes CheckMqttName whatever the host name: same characters, same limit of 64, and a
// fallback instead of an empty name.
std::string DefaultMqttName(std::string_view hostName) {
  std::string name;
  for (char c : hostName) {
    const char lower = Lower(c);
    if (!NameCharacter(lower) || name.size() == 64) break;
    name += lower;
  }
  return name.empty() ? "kova" : name;
}

std::string CheckMqttName(std::string_view name) {
  // Capitals are refused here, not lowered as DefaultMqttName does.
  const bool good = !name.empty() && name.size() <= 64 &&
                    std::all_of(name.begin(), name.end(), [](char c) { return NameCharacter(c); });
  if (good) return {};
  return "--mqtt-name: '" + std::string(name) + "' is not 1 to 64 of a-z, 0-9, _ and -";
}

}  // namespace kova::kovad
