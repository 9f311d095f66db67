// kovad's MQTT side: a home automation hub presses keys by publishing to
// kova/NAME/press, hears each request's end on kova/NAME/result, and sees
// the daemon on kova/NAME/status ("online"/"offline") and kova/NAME/state
// ("idle"/"sending"); hubs that read discovery configs find every key of the
// model as a button by themselves.
//
// libmosquitto is driven from kovad's own event loop: its socket is watched
// by the loop, read, written and kept alive with mosquitto_loop_read/write/
// misc there, so every callback (and every call into the Hub) happens on the
// loop thread. Only the connect call itself, which may wait on a DNS
// lookup, runs on a short-lived thread while the loop leaves the client alone.
//
// Delivery: the press topic is subscribed at QoS 2 on a persistent session
// (clean session off, a client id that stays the same from run to run), so
// requests published while kovad or the broker was away are delivered once
// the two meet again. libmosquitto hands a QoS 2 message over when the
// broker releases it (PUBREL), once, after having answered PUBREC; a
// redelivered PUBLISH before that is the same message, and a PUBREL for a
// message this process never saw (kovad restarted in between) releases
// nothing. So no request is pressed twice. What it costs: a kovad killed in
// the instant between answering PUBREC and the broker's PUBREL (one round
// trip), or with the request still in its queue, loses that request; it is
// never pressed twice to make up for it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hub.h"
#include "serve/request.h"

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

// What a payload of the press topic asks: JSON when it starts (after blanks)
// with "{", else kova-send's words. Returns "" or why it is no request.
std::string ParsePressPayload(std::string_view payload, std::vector<serve::RequestItem>& items);

// The retained discovery messages for `model`: one button per key.
struct TopicMessage {
  std::string topic;
  std::string payload;
  friend bool operator==(const TopicMessage&, const TopicMessage&) = default;
};
std::vector<TopicMessage> DiscoveryConfigs(const ModelInfo& model, std::string_view name,
                                           std::string_view prefix);

class MqttAdapter : public Adapter {
 public:
  MqttAdapter(Hub& hub, MqttOptions options);
  ~MqttAdapter() override;
  MqttAdapter(const MqttAdapter&) = delete;
  MqttAdapter& operator=(const MqttAdapter&) = delete;

  bool Start(std::string& error) override;
  void Stop() override;

  struct State;  // everything the loop's handlers share, in mqtt_adapter.cpp

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kova::kovad
