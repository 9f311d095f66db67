// kovad's MQTT side against the broker it stands on, with Debian's
// mosquitto on 127.0.0.1 and a simulated remote:
// - from a publish at QoS 2 on kova/NAME/press to the first line change it
//   brings (kova/NAME/state going "sending" as the first key starts), on an
//   idle line, beside the broker's own round trip: a second client that
//   answers the same publish at once (QoS 2 in, QoS 1 out, the same hops).
//   Goal: p99 at most 5 ms beyond the echo's p99.
// - 1,000 requests published as fast as a client can: every one answered
//   exactly once (none lost, none doubled), the keys pressed exactly as many
//   as answered "ok", the rest answered "dropped" (queue full) or
//   "refused", and kovad's memory growing by less than 8 MiB over the burst.
#include <benchmark/benchmark.h>
#include <fcntl.h>  // before kovad_process.h, which opens files

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kovad/kovad_process.h"
#include "mqtt/mosquitto_broker.h"
#include "mqtt/mqtt_client.h"
#include "stats.h"
#include "verdict.h"

namespace {

using bench::Percentile;
using bench::Ms;

using Clock = std::chrono::steady_clock;
using kova::kovadtest::Kovad;
using kova::testing_mqtt::MosquittoBroker;
using kova::testing_mqtt::MqttClient;
using kova::testing_mqtt::Received;

constexpr int kRounds = 100;

// The broker's own round trip: a client answers each publish at once, and
// the time is taken from the publish to the answer's arrival.
std::vector<double> EchoRoundTrips(int port) {
  MqttClient echo(port);
  MqttClient asker(port);
  if (!echo.Connected() || !asker.Connected() || !echo.Subscribe("bench/ask", 2) ||
      !asker.Subscribe("bench/answer", 1)) {
    return {};
  }
  echo.OnMessage([&](const Received& r) { echo.Publish("bench/answer", r.payload, 1); });
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    asker.Clear();
    const auto start = Clock::now();
    asker.Publish("bench/ask", "tv", 2);
    if (!asker.WaitFor([](const std::vector<Received>& m) { return !m.empty(); },
                       std::chrono::seconds(5))) {
      return {};
    }
    times.push_back(Ms(asker.Messages()[0].at - start));
  }
  echo.OnMessage(nullptr);
  return times;
}

void BM_PublishToFirstLineChange(benchmark::State& state) {
  MosquittoBroker broker;
  if (!broker.Running()) return bench::Failed("publish to first line change", "no broker");
  Kovad kovad({"--mqtt", broker.Url(), "--mqtt-name", "bench", "--mqtt-discovery="});
  if (!kovad.Answering()) return bench::Failed("publish to first line change", "no kovad");
  MqttClient hub(broker.Port());
  if (!hub.Connected() || !hub.Subscribe("kova/bench/#", 2)) {
    return bench::Failed("publish to first line change", "no hub client");
  }
  hub.WaitFor([](const std::vector<Received>& m) {
    for (const Received& r : m) {
      if (r.topic == "kova/bench/status" && r.payload == "online") return true;
    }
    return false;
  });
  std::vector<double> kovadTimes, echoTimes;
  for (auto _ : state) {
    // Turns of 20: kovad, then the echo, so both meet the same machine.
    for (int turn = 0; turn < kRounds / 20; ++turn) {
      for (int i = 0; i < 20; ++i) {
        hub.Clear();
        const auto start = Clock::now();
        hub.Publish("kova/bench/press", "tv", 2);
        const bool started = hub.WaitFor(
            [](const std::vector<Received>& m) {
              for (const Received& r : m) {
                if (r.topic == "kova/bench/state" && r.payload == "sending") return true;
              }
              return false;
            },
            std::chrono::seconds(5));
        if (!started) return bench::Failed("publish to first line change", "no \"sending\"");
        for (const Received& r : hub.Messages()) {
          if (r.topic == "kova/bench/state" && r.payload == "sending") {
            kovadTimes.push_back(Ms(r.at - start));
            break;
          }
        }
        // The line idle again before the next request.
        hub.WaitFor(
            [](const std::vector<Received>& m) {
              for (const Received& r : m) {
                if (r.topic == "kova/bench/result") return true;
              }
              return false;
            },
            std::chrono::seconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      std::vector<double> echo = EchoRoundTrips(broker.Port());
      echoTimes.insert(echoTimes.end(), echo.begin(),
                       echo.begin() + std::min<std::size_t>(20, echo.size()));
    }
  }
  const double echoP99 = Percentile(echoTimes, 0.99);
  const double kovadP99 = Percentile(kovadTimes, 0.99);
  std::printf(
      "publish -> \"sending\": median %.3f ms, p99 %.3f ms; broker echo median %.3f ms, "
      "p99 %.3f ms; %zu and %zu rounds\n",
      Percentile(kovadTimes, 0.5), kovadP99, Percentile(echoTimes, 0.5), echoP99, kovadTimes.size(),
      echoTimes.size());
  bench::AtMost("publish to first line change, median beyond the broker echo's median (ms)",
                Percentile(kovadTimes, 0.5) - Percentile(echoTimes, 0.5), 5, "ms");
  bench::AtMost("publish to first line change, p99 beyond the broker echo's p99 (ms)",
                kovadP99 - echoP99, 5, "ms");
}
BENCHMARK(BM_PublishToFirstLineChange)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ThousandRequestsAtOnce(benchmark::State& state) {
  MosquittoBroker broker;
  if (!broker.Running()) return bench::Failed("1,000 requests", "no broker");
  Kovad kovad({"--mqtt", broker.Url(), "--mqtt-name", "bench", "--mqtt-discovery=", "-q"});
  if (!kovad.Answering()) return bench::Failed("1,000 requests", "no kovad");
  MqttClient hub(broker.Port());
  if (!hub.Connected() || !hub.Subscribe("kova/bench/#", 2)) {
    return bench::Failed("1,000 requests", "no hub client");
  }
  hub.WaitFor([](const std::vector<Received>& m) {
    for (const Received& r : m) {
      if (r.topic == "kova/bench/status" && r.payload == "online") return true;
    }
    return false;
  });
  constexpr int kRequests = 1000;
  const long rssBefore = kovad.RssKiB();
  long rssMost = rssBefore;
  std::map<std::string, int> answers;  // request text -> answers
  std::map<std::string, int> outcomes;
  for (auto _ : state) {
    // Each request its own text (blanks after the key mean nothing), so
    // each answer names the one request it ends.
    for (int i = 0; i < kRequests; ++i) {
      hub.Publish("kova/bench/press", "tv" + std::string(static_cast<std::size_t>(i), ' '), 2);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(180);
    while (Clock::now() < deadline) {
      rssMost = std::max(rssMost, kovad.RssKiB());
      int results = 0;
      for (const Received& r : hub.Messages()) results += r.topic == "kova/bench/result";
      if (results >= kRequests) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // anything doubled comes now
  }
  for (const Received& r : hub.Messages()) {
    if (r.topic != "kova/bench/result") continue;
    const nlohmann::json result = nlohmann::json::parse(r.payload, nullptr, false);
    if (result.is_discarded()) continue;
    ++answers[result["request"].get<std::string>()];
    ++outcomes[result["result"].get<std::string>()];
  }
  int once = 0, doubled = 0;
  for (const auto& [text, count] : answers) {
    once += count == 1;
    doubled += count > 1;
  }
  const int pressed = static_cast<int>(kovad.KeysPressed().size());
  std::printf(
      "1,000 requests: %d answered once, %d more than once, %d unanswered; ok %d, "
      "dropped %d, refused %d; keys pressed %d; RSS %ld KiB before, at most %ld KiB\n",
      once, doubled, kRequests - static_cast<int>(answers.size()), outcomes["ok"],
      outcomes["dropped"], outcomes["refused"], pressed, rssBefore, rssMost);
  bench::AtLeast("1,000 requests: answered exactly once", once, kRequests, "");
  bench::AtMost("1,000 requests: answered more than once", doubled, 0, "");
  bench::AtMost("1,000 requests: keys pressed beyond the \"ok\" answers",
                std::abs(pressed - outcomes["ok"]), 0, "");
  bench::AtLeast("1,000 requests: \"dropped\" beyond the queue limit", outcomes["dropped"], 1, "");
  bench::AtMost("1,000 requests: kovad's memory growth (MiB)",
                static_cast<double>(rssMost - rssBefore) / 1024.0, 8, "MiB");
}
BENCHMARK(BM_ThousandRequestsAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

KOVA_BENCH_MAIN();
