// kovad with --mqtt as a home automation hub meets it: the real daemon on a
// simulated remote's pseudo-terminal, Debian's broker on a free port of
// 127.0.0.1, a hub's client publishing requests. Each key the simulator
// logs is the BC BC code sequence it decoded on the line.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/support/simulated_remote.h"
#include "kovad/kovad_process.h"
#include "mqtt/mosquitto_broker.h"
#include "mqtt/mqtt_client.h"
#include "serve/key_names.h"

namespace kova::kovadtest {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing_mqtt::CountOf;
using testing_mqtt::MosquittoBroker;
using testing_mqtt::MqttClient;
using testing_mqtt::Received;
using Json = nlohmann::json;

constexpr const char* kPress = "kova/e2e/press";
constexpr const char* kResult = "kova/e2e/result";
constexpr const char* kStatus = "kova/e2e/status";

// kovad serving a simulated remote as COM1 and meeting a broker; it can be
// killed and started again on the same remote and folder.
class KovadOnBroker {
 public:
  KovadOnBroker(const MosquittoBroker& broker, std::vector<std::string> extraArgs = {},
                std::vector<std::string> extraEnv = {})
      : broker_(broker), extraArgs_(std::move(extraArgs)), extraEnv_(std::move(extraEnv)) {}
  ~KovadOnBroker() { Kill(SIGKILL); }

  bool Start() {
    if (!remotes_.back()->remote.Ready()) return false;
    std::vector<std::string> argv = {kKovad,   "--socket",    Folder() + "/kovad.sock",
                                     "--mqtt", broker_.Url(), "--mqtt-name",
                                     "e2e"};
    argv.insert(argv.end(), extraArgs_.begin(), extraArgs_.end());
    pid_ = Spawn(argv, SafeEnvironment(remotes_.back()->link, extraEnv_), Folder(),
                 Folder() + "/kovad.out", Folder() + "/kovad.err." + std::to_string(++runs_));
    return pid_ > 0;
  }
  // Ends kovad with `sig`; its exit status, -1 when the signal ended it.
  int Kill(int sig) {
    if (pid_ <= 0) return -1;
    kill(pid_, sig);
    const int status = WaitExit(pid_);
    pid_ = -1;
    return status;
  }
  void Signal(int sig) const { kill(pid_, sig); }
  // A remote of its own for the next run: a kovad killed outright leaves
  // its exclusive hold on a simulator's pseudo-terminal, which stays open
  // on the simulator's side (a real port is let go with its last close).
  void NewRemote() { remotes_.push_back(std::make_unique<e2e::RemoteOnCom1>()); }

  pid_t Pid() const { return pid_; }
  const std::string& Folder() const { return remotes_.front()->folder.path; }
  // Everything every run of kovad wrote on standard error.
  std::string Errors() const {
    std::string all;
    for (int run = 1; run <= runs_; ++run) {
      all += ReadWhole(Folder() + "/kovad.err." + std::to_string(run));
    }
    return all;
  }
  std::vector<std::string> KeysPressed() const {
    std::string log;
    for (const auto& remote : remotes_) log += remote->remote.Log();
    return KeysIn(log);
  }

 private:
  const MosquittoBroker& broker_;
  std::vector<std::string> extraArgs_, extraEnv_;
  std::vector<std::unique_ptr<e2e::RemoteOnCom1>> remotes_ = [] {
    std::vector<std::unique_ptr<e2e::RemoteOnCom1>> first;
    first.push_back(std::make_unique<e2e::RemoteOnCom1>());
    return first;
  }();
  pid_t pid_ = -1;
  int runs_ = 0;
};

bool HasOnline(const std::vector<Received>& m) { return CountOf(m, kStatus, "online") > 0; }

int ResultCount(const std::vector<Received>& m) {
  int count = 0;
  for (const Received& r : m) count += r.topic == kResult;
  return count;
}

class KovadMqttTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(broker_->Running()) << broker_->Log(); }

  std::unique_ptr<MqttClient> Hub(const std::string& topics = "kova/e2e/#") {
    auto client = std::make_unique<MqttClient>(broker_->Port());
    EXPECT_TRUE(client->Connected());
    EXPECT_TRUE(client->Subscribe(topics));
    return client;
  }

  // The retained message of `topic`, as a client that subscribes now gets it.
  std::string Retained(const std::string& topic) {
    return testing_mqtt::RetainedOn(broker_->Port(), topic);
  }

  std::unique_ptr<MosquittoBroker> broker_ = std::make_unique<MosquittoBroker>();
};

TEST_F(KovadMqttTest, TvIsPressedOnTheLineAndAnsweredOk) {
  auto hub = Hub();
  KovadOnBroker kovad(*broker_);
  ASSERT_TRUE(kovad.Start());
  ASSERT_TRUE(hub->WaitFor(HasOnline)) << kovad.Errors();
  hub->Publish(kPress, "tv");
  ASSERT_TRUE(hub->WaitFor([](const std::vector<Received>& m) { return ResultCount(m) == 1; }))
      << kovad.Errors();
  EXPECT_EQ(hub->On(kResult)[0].payload,
            R"({"request":"tv","result":"ok","reason":null,"keys":["tv"]})");
  EXPECT_THAT(kovad.KeysPressed(), ElementsAre("TV"));
  // The hub saw the daemon busy, then idle again.
  EXPECT_TRUE(hub->WaitFor(
      [](const std::vector<Received>& m) { return CountOf(m, "kova/e2e/state", "idle") == 2; }));
  std::vector<std::string> states;
  for (const Received& r : hub->On("kova/e2e/state")) states.push_back(r.payload);
  EXPECT_THAT(states, ElementsAre("idle", "sending", "idle")) << testing::PrintToString(states);
  EXPECT_THAT(kovad.Errors(), HasSubstr("mqtt"));
}

TEST_F(KovadMqttTest, AnExtendedCodeInJsonIsItsFourKeys) {
  auto hub = Hub();
  KovadOnBroker kovad(*broker_);
  ASSERT_TRUE(kovad.Start());
  ASSERT_TRUE(hub->WaitFor(HasOnline)) << kovad.Errors();
  hub->Publish(kPress, R"({"code":"TV,12"})");
  ASSERT_TRUE(hub->WaitFor([](const std::vector<Received>& m) { return ResultCount(m) == 1; },
                           std::chrono::seconds(30)));
  const Json result = Json::parse(hub->On(kResult)[0].payload);
  EXPECT_EQ(result["result"], "ok");
  EXPECT_EQ(result["keys"].size(), 4u);
  EXPECT_EQ(kovad.KeysPressed().size(), 4u);
  EXPECT_EQ(kovad.KeysPressed().at(0), "TV");
}

TEST_F(KovadMqttTest, AnUnknownKeyIsRefusedAndNothingOfItIsSent) {
  auto hub = Hub();
  KovadOnBroker kovad(*broker_);
  ASSERT_TRUE(kovad.Start());
  ASSERT_TRUE(hub->WaitFor(HasOnline)) << kovad.Errors();
  hub->Publish(kPress, "tv xyz");
  hub->Publish(kPress, "mute");  // the next request goes out alone
  ASSERT_TRUE(hub->WaitFor([](const std::vector<Received>& m) { return ResultCount(m) == 2; }));
  const Json refused = Json::parse(hub->On(kResult)[0].payload);
  EXPECT_EQ(refused["request"], "tv xyz");
  EXPECT_EQ(refused["result"], "refused");
  EXPECT_THAT(refused["reason"].get<std::string>(), HasSubstr("unknown key 'xyz'"));
  EXPECT_EQ(refused["keys"], Json::array());
  EXPECT_THAT(kovad.KeysPressed(), ElementsAre("MUTE"));
}

TEST_F(KovadMqttTest, StatusIsOnlineAndTheWillSaysOfflineWhenKovadIsKilled) {
  KovadOnBroker kovad(*broker_);
  ASSERT_TRUE(kovad.Start());
  ASSERT_TRUE(MqttClient::WaitUntil([&] { return Retained(kStatus) == "online"; }))
      << kovad.Errors();
  kovad.Kill(SIGKILL);
  EXPECT_TRUE(MqttClient::WaitUntil([&] { return Retained(kStatus) == "offline"; }));
}

TEST_F(KovadMqttTest, SigtermSaysOfflineAndEndsWell) {
  KovadOnBroker kovad(*broker_);
  ASSERT_TRUE(kovad.Start());
  ASSERT_TRUE(MqttClient::WaitUntil([&] { return Retained(kStatus) == "online"; }))
      << kovad.Errors();
  EXPECT_EQ(kovad.Kill(SIGTERM), 0);
  EXPECT_EQ(Retained(kStatus), "offline");
}

// Every retained discovery config of this remote, by key.
std::map<std::string, Json> Configs(int port) {
  MqttClient reader(port);
  EXPECT_TRUE(reader.Connected());
  EXPECT_TRUE(reader.Subscribe("homeassistant/button/kova_e2e/+/config", 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::map<std::string, Json> configs;
  for (const Received& r : reader.Messages()) {
    if (!r.retain || r.payload.empty()) continue;
    configs[r.topic.substr(std::string("homeassistant/button/kova_e2e/").size())] =
        Json::parse(r.payload);
  }
  return configs;
}

// The buttons a model should show: its key names, as kova-send lists them.
std::set<std::string> ButtonsOf(int model) {
  std::set<std::string> buttons;
  for (const serve::NamedKey& key : serve::KeyNames(model)) {
    std::string id;
    for (char c : key.name)
      id += (std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '_';
    buttons.insert(id + "/config");
  }
  return buttons;
}

std::set<std::string> KeysOf(const std::map<std::string, Json>& configs) {
  std::set<std::string> keys;
  for (const auto& [key, config] : configs) keys.insert(key);
  return keys;
}

TEST_F(KovadMqttTest, DiscoveryShowsEachModelsKeysAndRemovesTheOldOnesOnAChange) {
  KovadOnBroker kovad(*broker_);
  std::ofstream(kovad.Folder() + "/KOVA.INI") << "Model=6\r\n";
  ASSERT_TRUE(kovad.Start());
  std::map<std::string, Json> configs;
  ASSERT_TRUE(MqttClient::WaitUntil([&] {
    configs = Configs(broker_->Port());
    return KeysOf(configs) == ButtonsOf(6);
  })) << configs.size()
      << kovad.Errors();
  EXPECT_EQ(configs["tv/config"]["payload_press"], "tv");
  EXPECT_EQ(configs["tv/config"]["command_topic"], kPress);
  EXPECT_THAT(configs["tv/config"]["device"]["model"].get<std::string>(), HasSubstr("URC-4000"));

  std::ofstream(kovad.Folder() + "/KOVA.INI") << "Model=12\r\n";
  kovad.Signal(SIGHUP);
  ASSERT_TRUE(MqttClient::WaitUntil([&] {
    configs = Configs(broker_->Port());
    return KeysOf(configs) == ButtonsOf(12);
  })) << configs.size()
      << kovad.Errors();
  EXPECT_THAT(configs["tv/config"]["device"]["model"].get<std::string>(), HasSubstr("URC-5000"));
  // A key the 6-device remote has and the 12-device one lacks is gone.
  std::set<std::string> gone;
  for (const std::string& key : ButtonsOf(6)) {
    if (!ButtonsOf(12).count(key)) gone.insert(key);
  }
  ASSERT_FALSE(gone.empty());
  for (const std::string& key : gone) EXPECT_FALSE(configs.count(key)) << key;
}

// Fifty requests at QoS 2 from a hub that keeps its session, while the
// broker is stopped and started again in the middle of them: every one is
// pressed once, in the order published.
TEST_F(KovadMqttTest, FiftyRequestsAroundABrokerRestartArePressedOnceEachInOrder) {
  KovadOnBroker kovad(*broker_);
  ASSERT_TRUE(kovad.Start());
  ASSERT_TRUE(MqttClient::WaitUntil([&] { return Retained(kStatus) == "online"; }))
      << kovad.Errors();
  testing_mqtt::ClientOptions keeps;
  keeps.id = "home-hub";
  keeps.clean = false;
  auto publisher = std::make_unique<MqttClient>(broker_->Port(), keeps);
  ASSERT_TRUE(publisher->Connected());
  const std::vector<std::string> digits = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) {
    publisher->Publish(kPress, digits[i % 10]);
    expected.push_back(digits[i % 10]);
    if (i == 15) broker_->Stop();
    if (i == 30) {
      ASSERT_TRUE(broker_->Start());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(MqttClient::WaitUntil([&] { return kovad.KeysPressed().size() >= 50; },
                                    std::chrono::seconds(120)))
      << kovad.KeysPressed().size() << "\n"
      << kovad.Errors();
  std::this_thread::sleep_for(std::chrono::seconds(1));  // nothing more comes
  EXPECT_EQ(kovad.KeysPressed(), expected);
}

// kovad killed outright; what the hub publishes meanwhile waits in kovad's
// session at the broker and is pressed once when it is back.
TEST_F(KovadMqttTest, RequestsPublishedWhileKovadIsDeadArePressedOnceOnItsReturn) {
  KovadOnBroker kovad(*broker_);
  ASSERT_TRUE(kovad.Start());
  ASSERT_TRUE(MqttClient::WaitUntil([&] { return Retained(kStatus) == "online"; }))
      << kovad.Errors();
  kovad.Kill(SIGKILL);
  auto hub = Hub(kResult);
  for (const char* request : {"tv", "power", "mute"}) hub->Publish(kPress, request);
  ASSERT_TRUE(hub->AllAcknowledged());
  kovad.NewRemote();
  ASSERT_TRUE(kovad.Start());
  ASSERT_TRUE(hub->WaitFor([](const std::vector<Received>& m) { return ResultCount(m) == 3; },
                           std::chrono::seconds(30)))
      << kovad.Errors();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_THAT(kovad.KeysPressed(), ElementsAre("TV", "POWER", "MUTE"));
  EXPECT_EQ(ResultCount(hub->Messages()), 3);
}

class KovadMqttPasswordTest : public KovadMqttTest {
 protected:
  KovadMqttPasswordTest() {
    testing_mqtt::BrokerOptions options;
    options.users = {{"kova", "right-horse-battery"}};
    broker_ = std::make_unique<MosquittoBroker>(options);
  }
};

TEST_F(KovadMqttPasswordTest, AWrongPasswordIsOneLineAndIsSeenNowhere) {
  KovadOnBroker kovad(*broker_, {"--mqtt-user", "kova"}, {"KOVA_MQTT_PASSWORD=wrong-staple-4711"});
  ASSERT_TRUE(kovad.Start());
  // Three refusals at the broker: kovad keeps trying, 1 s then 2 s apart.
  ASSERT_TRUE(MqttClient::WaitUntil(
      [&] {
        const std::string log = broker_->Log();
        int refusals = 0;
        for (std::size_t at = log.find("not authorised"); at != std::string::npos;
             at = log.find("not authorised", at + 1)) {
          ++refusals;
        }
        return refusals >= 3;
      },
      std::chrono::seconds(15)))
      << broker_->Log();
  const std::string pid = std::to_string(kovad.Pid());
  const std::string cmdline = ReadWhole("/proc/" + pid + "/cmdline");
  const std::string environ = ReadWhole("/proc/" + pid + "/environ");
  std::string ps;  // with its environment (ps e)
  if (FILE* out = popen(("ps eww -o args= -p " + pid).c_str(), "r")) {
    char chunk[4096];
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, out)) > 0;) ps.append(chunk, n);
    pclose(out);
  }
  EXPECT_THAT(cmdline, HasSubstr("--mqtt-user"));  // the look was at the right process
  const std::string errors = kovad.Errors();
  for (const std::string& seen : {cmdline, environ, ps, errors}) {
    EXPECT_THAT(seen, Not(HasSubstr("wrong-staple-4711")));
  }
  int lines = 0;
  std::istringstream text(errors);
  for (std::string line; std::getline(text, line);)
    lines += line.find("refused") != std::string::npos;
  EXPECT_EQ(lines, 1) << errors;
  EXPECT_THAT(errors, HasSubstr("(user kova): not authorised"));
}

TEST_F(KovadMqttPasswordTest, TheRightPasswordGetsIn) {
  KovadOnBroker kovad(*broker_, {"--mqtt-user", "kova"},
                      {"KOVA_MQTT_PASSWORD=right-horse-battery"});
  ASSERT_TRUE(kovad.Start());
  MqttClient reader(broker_->Port(),
                    testing_mqtt::ClientOptions{"", true, "kova", "right-horse-battery"});
  ASSERT_TRUE(reader.Connected());
  ASSERT_TRUE(reader.Subscribe(kStatus));
  EXPECT_TRUE(reader.WaitFor(HasOnline)) << kovad.Errors();
}

}  // namespace
}  // namespace kova::kovadtest
