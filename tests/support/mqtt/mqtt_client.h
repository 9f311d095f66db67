// A plain MQTT client for the tests and the benches, on libmosquitto's own
// network thread: it publishes as a home automation hub would and keeps
// every message it receives, with its topic, retain flag and arrival time.
#pragma once

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kova::testing_mqtt {

struct Received {
  std::string topic;
  std::string payload;
  bool retain = false;
  int qos = 0;
  std::chrono::steady_clock::time_point at;
};

struct ClientOptions {
  std::string id;  // empty: the library picks one, with a clean session
  bool clean = true;
  std::string user, password;
};

class MqttClient {
 public:
  MqttClient(int port, ClientOptions options = {}) {
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
    mosq_ = mosquitto_new(options.id.empty() ? nullptr : options.id.c_str(),
                          options.id.empty() ? true : options.clean, this);
    if (mosq_ == nullptr) return;
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    if (!options.user.empty()) {
      mosquitto_username_pw_set(mosq_, options.user.c_str(),
                                options.password.empty() ? nullptr : options.password.c_str());
    }
    mosquitto_connect_callback_set(mosq_, [](mosquitto*, void* self, int rc) {
      auto* me = static_cast<MqttClient*>(self);
      std::lock_guard lock(me->mutex_);
      me->connack_ = rc;
      me->changed_.notify_all();
    });
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* me = static_cast<MqttClient*>(self);
      Received r{m->topic,
                 std::string(static_cast<const char*>(m->payload),
                             static_cast<std::size_t>(m->payloadlen)),
                 m->retain, m->qos, std::chrono::steady_clock::now()};
      std::function<void(const Received&)> hook;
      {
        std::lock_guard lock(me->mutex_);
        me->received_.push_back(r);
        hook = me->onMessage_;
        me->changed_.notify_all();
      }
      if (hook) hook(r);
    });
    mosquitto_publish_callback_set(mosq_, [](mosquitto*, void* self, int) {
      auto* me = static_cast<MqttClient*>(self);
      std::lock_guard lock(me->mutex_);
      ++me->acknowledged_;
      me->changed_.notify_all();
    });
    mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
      auto* me = static_cast<MqttClient*>(self);
      std::lock_guard lock(me->mutex_);
      ++me->subscribed_;
      me->changed_.notify_all();
    });
    mosquitto_reconnect_delay_set(mosq_, 1, 2, false);
    mosquitto_connect_async(mosq_, "127.0.0.1", port, 30);
    mosquitto_loop_start(mosq_);
  }
  ~MqttClient() {
    if (mosq_ == nullptr) return;
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // Waits for the broker's answer to CONNECT: true when it took us in.
  bool Connected(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return connack_ >= 0; });
    return connack_ == 0;
  }

  // Subscribes and waits for the broker's SUBACK.
  bool Subscribe(const std::string& topic, int qos = 2) {
    int before = 0;
    {
      std::lock_guard lock(mutex_);
      before = subscribed_;
    }
    if (mosquitto_subscribe(mosq_, nullptr, topic.c_str(), qos) != MOSQ_ERR_SUCCESS) return false;
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return subscribed_ > before; });
  }

  // Queues a publish; the library sends it (again after a reconnect) until
  // the broker acknowledged it.
  bool Publish(const std::string& topic, const std::string& payload, int qos = 2,
               bool retain = false) {
    std::lock_guard lock(mutex_);
    ++published_;
    return mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), qos, retain) == MOSQ_ERR_SUCCESS;
  }

  // Waits until the broker acknowledged every publish so far.
  bool AllAcknowledged(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return acknowledged_ >= published_; });
  }

  // Waits until `done` holds for the messages so far.
  bool WaitFor(const std::function<bool(const std::vector<Received>&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(received_); });
  }

  // Polls `done` until it holds; false when the time ran out.
  static bool WaitUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  std::vector<Received> Messages() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // The messages on `topic`, in arrival order.
  std::vector<Received> On(const std::string& topic) {
    std::lock_guard lock(mutex_);
    std::vector<Received> found;
    for (const Received& r : received_) {
      if (r.topic == topic) found.push_back(r);
    }
    return found;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
  }
  // Called on the library's thread for each message, after it is kept.
  void OnMessage(std::function<void(const Received&)> hook) {
    std::lock_guard lock(mutex_);
    onMessage_ = std::move(hook);
  }

 private:
  mosquitto* mosq_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  int connack_ = -1;
  int subscribed_ = 0;
  int published_ = 0;
  int acknowledged_ = 0;
  std::vector<Received> received_;
  std::function<void(const Received&)> onMessage_;
};

// How many of `messages` have `topic` and `payload`.
inline int CountOf(const std::vector<Received>& messages, const std::string& topic,
                   const std::string& payload) {
  int count = 0;
  for (const Received& r : messages) count += r.topic == topic && r.payload == payload;
  return count;
}

// The retained message of `topic` on the broker at `port`, as a client that
// subscribes now gets it: "(none)" without one, "(no broker)" when the
// client could not subscribe.
inline std::string RetainedOn(int port, const std::string& topic) {
  MqttClient reader(port);
  if (!reader.Connected() || !reader.Subscribe(topic, 1)) return "(no broker)";
  reader.WaitFor([](const std::vector<Received>& m) { return !m.empty(); },
                 std::chrono::seconds(2));
  for (const Received& r : reader.Messages()) {
    if (r.retain) return r.payload;
  }
  return "(none)";
}

}  // namespace kova::testing_mqtt
