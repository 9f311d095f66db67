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
#include "mqtt_options.h"
#include "serve/request.h"

namespace kova::kovad {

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

// What a failed TLS attempt showed, from libmosquitto's error log lines and
// the TLS session it had: OpenSSL's verdict on the broker's certificate,
// libmosquitto's own host name check, and the last OpenSSL error.
struct TlsFailure {
  long verifyResult = 0;   // X509_V_OK, or why the broker's certificate failed
  std::string verifyText;  // OpenSSL's words for verifyResult
  bool hostMismatch = false;
  unsigned long sslReason = 0;  // the reason code of the last TLS library error
  std::string lastError;        // that error as OpenSSL words it
  bool Seen() const { return verifyResult != 0 || hostMismatch || !lastError.empty(); }
};

// Takes in one of libmosquitto's error log lines.
void NoteTlsLogLine(std::string_view line, TlsFailure& failure);

// Why the broker could not be reached over TLS, in words that name the
// option that mends it; "" when nothing was seen.
std::string TlsFailureText(const TlsFailure& failure, const MqttOptions& options,
                           std::string_view host);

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
