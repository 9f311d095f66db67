// kovad's MQTT options (--mqtt URL and the rest), parsed with the daemon's
// own command line; the adapter that uses them is mqtt_adapter.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kova::kovad {

struct MqttOptions {
  bool enabled = false;  // --mqtt was given
  std::string url;       // --mqtt mqtt://HOST[:PORT] or mqtts://...
  std::string caFile;    // --mqtt-cafile: the broker's CA (mqtts)
  std::string certFile;  // --mqtt-cert and --mqtt-key: a client certificate
  std::string keyFile;
  std::string user;                         // --mqtt-user
  std::string passwordFile;                 // --mqtt-password-file, else $KOVA_MQTT_PASSWORD
  std::string name;                         // --mqtt-name; empty: from the host name
  std::string discovery = "homeassistant";  // --mqtt-discovery; empty: none
};

// Takes the option at args[i] when it is one of MQTT's ("--mqtt URL",
// "--mqtt=URL", ...), moving i onto its value. Returns false when it is not
// MQTT's; `error` is set when it is, but wrong. A password is never taken
// from the command line (ps shows it to every user), and no error repeats it.
bool TakeMqttOption(const std::vector<std::string>& args, std::size_t& i, MqttOptions& options,
                    std::string& error);

// The options together: an option that needs --mqtt, a certificate without
// its key, TLS files with mqtt://. Returns "" or the reason.
std::string CheckMqttOptions(const MqttOptions& options);

// The lines of kovad --help for MQTT.
std::string_view MqttUsage();

// mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883); [v6]:PORT too.
struct MqttUrl {
  bool tls = false;
  std::string host;
  int port = 0;
};
// Returns "" or why `url` is no broker address.
std::string ParseMqttUrl(std::string_view url, MqttUrl& parsed);

// The name this remote goes by in topics: the host name in lower case, cut
// at its first character outside [a-z0-9_-] ("Living-Room.local" ->
// "living-room"); "kova" when nothing is left.
std::string DefaultMqttName(std::string_view hostName);
// Returns "" or why `name` cannot stand in a topic.
std::string CheckMqttName(std::string_view name);

}  // namespace kova::kovad
