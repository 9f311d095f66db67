// kovad's MQTT adapter against Debian's real broker, with the daemon's core
// played by FakeHub: what a hub publishes becomes requests in arrival order,
// and what the daemon does comes back on the result, status and state
// topics and as discovery configs.
#include "mqtt_adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_hub.h"
#include "mqtt/mosquitto_broker.h"
#include "mqtt/mqtt_client.h"

namespace kova::kovad {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing_mqtt::CountOf;
using testing_mqtt::MosquittoBroker;
using testing_mqtt::MqttClient;
using testing_mqtt::Received;
using Json = nlohmann::json;

// Reduces the submitted requests to their raw text, so one comparison of the list shows a lost,
// doubled or reordered request.
std::vector<std::string> Texts(const std::vector<serve::Request>& requests) {
  std::vector<std::string> texts;
  for (const serve::Request& r : requests) texts.push_back(r.text);
  return texts;
}

// Gives each test its own broker, hub and adapter. The adapter lives on the hub's loop thread, so
// the helpers build, stop and destroy it through OnLoop, while the MQTT clients are used from the
// test's thread.
class MqttAdapterTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(broker_->Running()) << broker_->Log(); }
  // Runs even when an ASSERT has left the test early, so the adapter is gone before the hub it
  // refers to. After a test that stopped the adapter itself this does nothing.
  void TearDown() override { StopAdapter(); }

  // Reads the URL from broker_ at the time of the call, so a fixture that replaces the broker gets
  // the new one. The name "test" is what the expected topics (kova/test/...) and ids (kova_test)
  // are built on.
  MqttOptions Options() const {
    MqttOptions options;
    options.url = broker_->Url();
    options.name = "test";
    return options;
  }

  // Builds and starts the adapter on the loop; capturing by reference works because OnLoop waits
  // for the result. The adapter is kept even when Start fails, and TearDown then stops it. A true
  // result does not mean the broker was reached: Start also succeeds while the broker is down, so
  // tests wait for Online() before they publish.
  bool StartAdapter(MqttOptions options, std::string* error = nullptr) {
    return hub_->OnLoop([&] {
      adapter_ = std::make_unique<MqttAdapter>(*hub_, options);
      std::string problem;
      const bool started = adapter_->Start(problem);
      if (error != nullptr) *error = problem;
      return started;
    });
  }
  bool StartAdapter() { return StartAdapter(Options()); }

  // Stops the adapter as kovad's SIGTERM does and lets it finish.
  void StopAdapter() {
    if (!adapter_) return;
    // Stop and destruction are two separate visits to the loop. The pause between them is spent on
    // the test's thread, which leaves the loop free to run whatever Stop still has in flight.
    // Sleeping inside OnLoop would block that work.
    hub_->OnLoop([&] { adapter_->Stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    hub_->OnLoop([&] { adapter_.reset(); });
  }

  // A client that watches every topic of this remote.
  std::unique_ptr<MqttClient> Watcher(const std::string& topics = "kova/test/#") {
    // The checks here are EXPECT, since ASSERT cannot be used in a function that returns a value.
    // A client that failed to connect is therefore still returned, and the caller's own wait fails
    // later.
    auto client = std::make_unique<MqttClient>(broker_->Port());
    EXPECT_TRUE(client->Connected());
    EXPECT_TRUE(client->Subscribe(topics, 2));
    return client;
  }

  // The retained message of `topic`, as a client that subscribes now gets it.
  std::string Retained(const std::string& topic) {
    return testing_mqtt::RetainedOn(broker_->Port(), topic);
  }

  // Waits for "online" on the status topic, either retained or just published. The client's
  // subscription must cover kova/test/status, or the wait can only time out.
  bool Online(MqttClient& client) {
    return client.WaitFor([](const std::vector<Received>& m) {
      return !m.empty() && CountOf(m, "kova/test/status", "online") > 0;
    });
  }

  // The order of these three members matters: they are destroyed from the last to the first, so
  // the adapter goes before the hub it holds a reference to, and the broker goes last.
  std::unique_ptr<MosquittoBroker> broker_ = std::make_unique<MosquittoBroker>();
  std::unique_ptr<FakeHub> hub_ = std::make_unique<FakeHub>();
  std::unique_ptr<MqttAdapter> adapter_;
};

TEST_F(MqttAdapterTest, WordsBecomeOneRequestAndItsResultIsPublished) {
  auto watcher = Watcher();
  ASSERT_TRUE(StartAdapter());
  ASSERT_TRUE(Online(*watcher));
  watcher->Publish("kova/test/press", "tv power");
  ASSERT_TRUE(watcher->WaitFor([](const std::vector<Received>& m) {
    for (const Received& r : m) {
      if (r.topic == "kova/test/result") return true;
    }
    return false;
  }));
  // FakeHub stores a request before it posts the events that answer it, so once a result has been
  // published the request is certain to be in this list.
  const std::vector<serve::Request> submitted = hub_->Submitted();
  ASSERT_EQ(submitted.size(), 1u);
  EXPECT_EQ(submitted[0].items,
            (std::vector<serve::RequestItem>{{serve::RequestItem::Kind::kKey, "tv"},
                                             {serve::RequestItem::Kind::kKey, "power"}}));
  EXPECT_EQ(submitted[0].from.via, "mqtt");
  const std::vector<Received> results = watcher->On("kova/test/result");
  // The hub sends queued, started and result events for the request; just the last of them may
  // lead to a message on the result topic.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].payload,
            R"({"request":"tv power","result":"ok","reason":null,"keys":["tv","power"]})");
  EXPECT_FALSE(results[0].retain);
  EXPECT_EQ(results[0].qos, 1);
}

TEST_F(MqttAdapterTest, JsonAndCodesAndALineEndAreRequestsToo) {
  auto watcher = Watcher();
  ASSERT_TRUE(StartAdapter());
  ASSERT_TRUE(Online(*watcher));
  watcher->Publish("kova/test/press", R"({"code": "TV,12"})");
  watcher->Publish("kova/test/press", "-c TV,12 mute\n");
  watcher->Publish("kova/test/press", " {\"keys\": [\"tv\"]}\r\n");
  ASSERT_TRUE(watcher->WaitFor([](const std::vector<Received>& m) {
    int results = 0;
    // The comparison adds 0 or 1, so this counts the result messages among everything the watcher
    // sees, status and state included.
    for (const Received& r : m) results += r.topic == "kova/test/result";
    return results == 3;
  }));
  using Kind = serve::RequestItem::Kind;
  const std::vector<serve::Request> submitted = hub_->Submitted();
  ASSERT_EQ(submitted.size(), 3u);
  EXPECT_EQ(submitted[0].items, (std::vector<serve::RequestItem>{{Kind::kCode, "TV,12"}}));
  EXPECT_EQ(submitted[1].items,
            (std::vector<serve::RequestItem>{{Kind::kCode, "TV,12"}, {Kind::kKey, "mute"}}));
  EXPECT_EQ(submitted[2].items, (std::vector<serve::RequestItem>{{Kind::kKey, "tv"}}));
  // The result names the request as it was published.
  EXPECT_EQ(Json::parse(watcher->On("kova/test/result")[1].payload)["request"], "-c TV,12 mute\n");
}

struct RefusedCase {
  const char* name;
  std::string payload;
  const char* reason;
  bool reachesHub;  // the hub's own checks (names) refuse it
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

// Takes its parameter through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class MqttRefusal : public MqttAdapterTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(MqttRefusal, IsAnsweredRefusedWithItsReasonAndNothingQueued) {
  auto watcher = Watcher();
  ASSERT_TRUE(StartAdapter());
  ASSERT_TRUE(Online(*watcher));
  watcher->Publish("kova/test/press", GetParam().payload);
  ASSERT_TRUE(watcher->WaitFor([](const std::vector<Received>& m) {
    for (const Received& r : m) {
      if (r.topic == "kova/test/result") return true;
    }
    return false;
  }));
  const Json result = Json::parse(watcher->On("kova/test/result")[0].payload);
  EXPECT_EQ(result["result"], "refused");
  EXPECT_THAT(result["reason"].get<std::string>(), HasSubstr(GetParam().reason));
  EXPECT_EQ(result["keys"], Json::array());
  // This holds for the unknown key too: for "tv xyz" FakeHub accepts "tv", finds no "xyz" and
  // returns 0 before it stores anything. The request is refused as a whole, which is why "keys" is
  // empty although its first key exists.
  EXPECT_TRUE(hub_->Submitted().empty());
}

// BadJson leaves its array and object open, and the byte 0xFF cannot occur in UTF-8. The long
// payload is 3 + 5000 = 5003 bytes, over the limit of 4096 that its reason must mention.
INSTANTIATE_TEST_SUITE_P(
    Cases, MqttRefusal,
    testing::Values(RefusedCase{"UnknownKey", "tv xyz", "unknown key 'xyz'", true},
                    RefusedCase{"BadJson", R"({"keys": ["tv")", "not JSON", false},
                    RefusedCase{"NotUtf8", "tv \xFF", "not UTF-8", false},
                    RefusedCase{"Empty", "", "", false},
                    RefusedCase{"OverFourKiB", "tv " + std::string(5000, 'x'), "4096", false}),
    [](const testing::TestParamInfo<RefusedCase>& p) { return std::string(p.param.name); });

TEST_F(MqttAdapterTest, StatusIsOnlineRetainedAndOfflineAfterAStop) {
  ASSERT_TRUE(StartAdapter());
  {
    auto watcher = Watcher("kova/test/status");
    ASSERT_TRUE(Online(*watcher));
  }
  EXPECT_EQ(Retained("kova/test/status"), "online");  // what a hub starting later sees
  StopAdapter();
  // Read by a new client after the stop, so this is the message the broker has kept: "offline"
  // must have replaced the retained "online", not just been sent to those listening.
  EXPECT_EQ(Retained("kova/test/status"), "offline");
}

TEST_F(MqttAdapterTest, StateFollowsTheDaemon) {
  // Holds the answers back so that the request stays open and the test decides when the daemon
  // sends. It is set before the adapter starts, when no request can be reading the flag on the
  // loop.
  hub_->AnswerAtOnce(false);
  auto watcher = Watcher("kova/test/state");
  ASSERT_TRUE(StartAdapter());
  ASSERT_TRUE(watcher->WaitFor(
      [](const std::vector<Received>& m) { return CountOf(m, "kova/test/state", "idle") == 1; }));
  auto publisher = std::make_unique<MqttClient>(broker_->Port());
  ASSERT_TRUE(publisher->Connected());
  publisher->Publish("kova/test/press", "tv");
  // Open() takes no lock, so it is read on the loop thread. The wait is needed because the next
  // step takes the first open request, which must have arrived by then.
  ASSERT_TRUE(testing_mqtt::MqttClient::WaitUntil(
      [&] { return hub_->OnLoop([&] { return hub_->Open().size(); }) == 1; }));
  hub_->OnLoop([&] {
    // The flag is set before the event goes out, so an adapter that asks for Status() while
    // handling the event already sees "sending".
    hub_->SetSending(true);
    serve::Event started;
    started.kind = serve::Event::Kind::kStarted;
    started.id = hub_->Open()[0];
    hub_->Broadcast(started);
  });
  ASSERT_TRUE(watcher->WaitFor([](const std::vector<Received>& m) {
    return CountOf(m, "kova/test/state", "sending") == 1;
  }));
  // Answering the last open request brings the hub's count to 0 and clears its sending flag before
  // the result is broadcast. The state then returns to "idle" for the second time, the first
  // having been at the start.
  hub_->OnLoop([&] { hub_->Answer(hub_->Open()[0], serve::Result{}); });
  ASSERT_TRUE(watcher->WaitFor(
      [](const std::vector<Received>& m) { return CountOf(m, "kova/test/state", "idle") == 2; }));
  EXPECT_EQ(Retained("kova/test/state"), "idle");
}

TEST_F(MqttAdapterTest, QueueFullIsADroppedResult) {
  hub_->AnswerAtOnce(false);
  auto watcher = Watcher("kova/test/result");
  ASSERT_TRUE(StartAdapter());
  {
    auto status = Watcher("kova/test/status");  // subscribed: no request is missed
    ASSERT_TRUE(Online(*status));
  }
  auto publisher = std::make_unique<MqttClient>(broker_->Port());
  ASSERT_TRUE(publisher->Connected());
  // No request is answered, so the first kMaxQueued stay open and fill the hub. The two after them
  // are dropped, and they are the only ones that get a result.
  for (std::size_t i = 0; i < serve::kMaxQueued + 2; ++i)
    publisher->Publish("kova/test/press", "tv");
  ASSERT_TRUE(watcher->WaitFor([](const std::vector<Received>& m) { return m.size() == 2; }));
  for (const Received& r : watcher->Messages()) {
    EXPECT_EQ(r.payload, R"({"request":"tv","result":"dropped","reason":"queue full","keys":[]})");
  }
  EXPECT_EQ(hub_->Submitted().size(), serve::kMaxQueued);
}

// Every retained config under the discovery prefix, by topic.
std::map<std::string, std::string> RetainedConfigs(int port) {
  // Each call uses a new client, because a broker sends the retained messages when a subscription
  // is made. A config that has been cleared no longer shows up.
  MqttClient reader(port);
  EXPECT_TRUE(reader.Connected());
  EXPECT_TRUE(reader.Subscribe("homeassistant/#", 1));
  // Retained messages come at once after the subscription; a moment more
  // makes sure the last have come.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::map<std::string, std::string> configs;
  for (const Received& r : reader.Messages()) {
    // A broker sets the retain flag on messages it sends for a new subscription and clears it on
    // those it passes on live. A config published during the pause is thus left out, and a caller
    // that polls finds it on its next read.
    if (r.retain) configs[r.topic] = r.payload;
  }
  return configs;
}

TEST_F(MqttAdapterTest, DiscoveryHasOneButtonPerKeyAndFollowsAModelChange) {
  auto watcher = Watcher();
  ASSERT_TRUE(StartAdapter());
  ASSERT_TRUE(Online(*watcher));
  std::map<std::string, std::string> configs;
  // Configs arrive one by one, so the test reads again until all five keys of model 6 are there.
  // The last read stays in `configs` for the checks below.
  ASSERT_TRUE(MqttClient::WaitUntil([&] {
    configs = RetainedConfigs(broker_->Port());
    return configs.size() == 5;
  }));
  const std::string tv = "homeassistant/button/kova_test/tv/config";
  // Checked before the lookup, since operator[] would add an empty entry for a missing topic and
  // the parser would then throw.
  ASSERT_TRUE(configs.count(tv));
  const Json config = Json::parse(configs[tv]);
  EXPECT_EQ(config["name"], "TV");
  EXPECT_EQ(config["unique_id"], "kova_test_tv");
  EXPECT_EQ(config["command_topic"], "kova/test/press");
  EXPECT_EQ(config["payload_press"], "tv");
  EXPECT_EQ(config["availability_topic"], "kova/test/status");
  EXPECT_EQ(config["device"]["identifiers"], Json::array({"kova_test"}));
  EXPECT_THAT(config["device"]["model"].get<std::string>(), HasSubstr("URC-4000"));
  EXPECT_EQ(Json::parse(configs["homeassistant/button/kova_test/vol-up/config"])["name"],
            "VOL \u25B2");

  hub_->OnLoop([&] { hub_->ChangeModel(12); });
  // Waits both for a key that only the new model has and for the loss of one that only the old
  // model had, as adding and removing configs are separate messages.
  ASSERT_TRUE(MqttClient::WaitUntil([&] {
    configs = RetainedConfigs(broker_->Port());
    return configs.count("homeassistant/button/kova_test/b_audio/config") &&
           !configs.count("homeassistant/button/kova_test/mute/config");
  }));
  std::vector<std::string> topics;
  for (const auto& [topic, payload] : configs) topics.push_back(topic);
  // The map keeps its topics sorted, so the order here is alphabetical. "tv", "power" and "vol-up"
  // are in both models; "mute" and "aux1" must be gone.
  EXPECT_THAT(topics, ElementsAre("homeassistant/button/kova_test/b_audio/config",
                                  "homeassistant/button/kova_test/power/config",
                                  "homeassistant/button/kova_test/tv/config",
                                  "homeassistant/button/kova_test/vcr/config",
                                  "homeassistant/button/kova_test/vol-up/config"));
  const Json audio = Json::parse(configs["homeassistant/button/kova_test/b_audio/config"]);
  // A '/' in the key's name would add a level to the topic, so the topic says b_audio. The payload
  // keeps the real name, the one the hub knows.
  EXPECT_EQ(audio["payload_press"], "b/audio");
  EXPECT_THAT(audio["device"]["model"].get<std::string>(), HasSubstr("URC-5000"));
}

TEST_F(MqttAdapterTest, ConfigsOfAnEarlierRunsModelAreRemovedOnConnect) {
  {
    auto old = std::make_unique<MqttClient>(broker_->Port());
    ASSERT_TRUE(old->Connected());
    // Model 6 in FakeHub has no "recall" key, so this retained config stands for one left behind
    // by another model. The next line plants the same key under another remote's id.
    old->Publish("homeassistant/button/kova_test/recall/config", "{\"name\":\"RECALL\"}", 1, true);
    old->Publish("homeassistant/button/kova_other/recall/config", "{\"name\":\"RECALL\"}", 1, true);
    ASSERT_TRUE(old->AllAcknowledged());
  }
  ASSERT_TRUE(StartAdapter());
  std::map<std::string, std::string> configs;
  ASSERT_TRUE(MqttClient::WaitUntil([&] {
    configs = RetainedConfigs(broker_->Port());
    // Six are the five keys of model 6 and the other remote's config. The count alone is not
    // enough: with four keys published and the old config still there it would also be six.
    return configs.size() == 6 && !configs.count("homeassistant/button/kova_test/recall/config");
  })) << configs.size();
  // Another remote's configs are not ours to remove.
  EXPECT_TRUE(configs.count("homeassistant/button/kova_other/recall/config"));
}

TEST_F(MqttAdapterTest, NoDiscoveryWithAnEmptyPrefix) {
  MqttOptions options = Options();
  options.discovery = "";
  auto watcher = Watcher();
  ASSERT_TRUE(StartAdapter(options));
  ASSERT_TRUE(Online(*watcher));
  EXPECT_TRUE(RetainedConfigs(broker_->Port()).empty());
}

TEST_F(MqttAdapterTest, ARetainedRequestIsNeverPressed) {
  {
    auto hub = std::make_unique<MqttClient>(broker_->Port());
    ASSERT_TRUE(hub->Connected());
    // Published as retained, so the broker hands it to the adapter as soon as the adapter
    // subscribes, long after anyone asked for the press.
    hub->Publish("kova/test/press", "power", 2, true);
    ASSERT_TRUE(hub->AllAcknowledged());
  }
  auto watcher = Watcher();
  ASSERT_TRUE(StartAdapter());
  ASSERT_TRUE(Online(*watcher));
  watcher->Publish("kova/test/press", "tv");
  ASSERT_TRUE(MqttClient::WaitUntil([&] { return hub_->Submitted().size() == 1; }));
  // Leaves time for a wrongly accepted "power" to show up as well before the list is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_THAT(Texts(hub_->Submitted()), ElementsAre("tv"));
  // The log must give the command that clears the retained message: publishing an empty retained
  // message removes it from the broker.
  EXPECT_THAT(hub_->LogLines(),
              testing::Contains(HasSubstr("mosquitto_pub -r -n -t kova/test/press")));
}

// Fifty requests published at QoS 2 by a hub's client that keeps its own
// session, while the broker is stopped and started again in the middle:
// each one reaches the daemon once, in the order published.
TEST_F(MqttAdapterTest, ABrokerRestartLosesAndDoublesNoRequest) {
  ASSERT_TRUE(StartAdapter());
  {
    auto watcher = Watcher("kova/test/status");  // subscribed: requests are kept for it
    ASSERT_TRUE(Online(*watcher));
  }
  testing_mqtt::ClientOptions keeps;
  // A fixed id with a session that is not clean lets the client and the broker take up unfinished
  // QoS 2 exchanges again after the restart.
  keeps.id = "home-hub";
  keeps.clean = false;
  auto publisher = std::make_unique<MqttClient>(broker_->Port(), keeps);
  ASSERT_TRUE(publisher->Connected());
  for (int i = 0; i < 50; ++i) {
    publisher->Publish("kova/test/press", "-c TV," + std::to_string(10 + i));
    // The stop comes after request 20 and the start after request 30, so requests 21 to 30 ("-c
    // TV,31" to "-c TV,40") are published with no broker running and have to be held by the
    // client.
    if (i == 20) broker_->Stop();
    if (i == 30) {
      ASSERT_TRUE(broker_->Start());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Waits for at least 50, so a doubled request ends the wait too and is then shown by the
  // comparison. The pause after it lets late duplicates arrive.
  EXPECT_TRUE(MqttClient::WaitUntil([&] { return hub_->Submitted().size() >= 50; },
                                    std::chrono::seconds(30)))
      << hub_->Submitted().size() << "\n"
      << broker_->Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) expected.push_back("-c TV," + std::to_string(10 + i));
  EXPECT_EQ(Texts(hub_->Submitted()), expected);
  // Back online after the restart, and said so in the log.
  auto watcher = Watcher("kova/test/status");
  EXPECT_TRUE(Online(*watcher));
  EXPECT_THAT(hub_->LogLines(), testing::Contains(HasSubstr("lost the broker")));
}

// Requests published while kovad is away wait in its session at the broker
// and are pressed once it is back; none is pressed twice.
TEST_F(MqttAdapterTest, RequestsPublishedWhileKovadIsAwayArePressedOnceOnItsReturn) {
  ASSERT_TRUE(StartAdapter());
  {
    auto watcher = Watcher();
    ASSERT_TRUE(Online(*watcher));
    watcher->Publish("kova/test/press", "tv");
    ASSERT_TRUE(MqttClient::WaitUntil([&] { return hub_->Submitted().size() == 1; }));
  }
  StopAdapter();
  auto publisher = std::make_unique<MqttClient>(broker_->Port());
  ASSERT_TRUE(publisher->Connected());
  for (const char* request : {"power", "mute", "-c TV,12"})
    publisher->Publish("kova/test/press", request);
  // The broker must hold all three before the adapter returns; otherwise one could reach it live
  // and the stored session would not be tested.
  ASSERT_TRUE(publisher->AllAcknowledged());
  ASSERT_TRUE(StartAdapter());
  // The hub outlives the adapter, so its list spans both runs: one request from before the stop
  // and three from after it.
  ASSERT_TRUE(MqttClient::WaitUntil([&] { return hub_->Submitted().size() == 4; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_THAT(Texts(hub_->Submitted()), ElementsAre("tv", "power", "mute", "-c TV,12"));
}

class MqttPasswordTest : public MqttAdapterTest {
 protected:
  // Runs before SetUp, so the check that the broker is running applies to this one. The base
  // fixture has already started a broker without users, which is destroyed by the assignment.
  MqttPasswordTest() {
    testing_mqtt::BrokerOptions options;
    options.users = {{"kova", "right-horse-battery"}};
    broker_ = std::make_unique<MosquittoBroker>(options);
  }
  std::string PasswordFile(const std::string& password) {
    const std::string path = broker_->Folder() / "kova-password";
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    // It ends in a newline, which the adapter must not take as part of the password.
    std::ofstream(path) << password << "\n";
    // Replaces whatever the umask left with read and write for the owner alone, because the
    // adapter refuses a password file that every user can read.
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path;
  }
};

TEST_F(MqttPasswordTest, TheRightPasswordFromAFileGetsIn) {
  MqttOptions options = Options();
  options.user = "kova";
  options.passwordFile = PasswordFile("right-horse-battery");
  // Built here rather than with Watcher(), which passes no user or password.
  auto watcher = std::make_unique<MqttClient>(
      broker_->Port(), testing_mqtt::ClientOptions{"", true, "kova", "right-horse-battery"});
  ASSERT_TRUE(watcher->Connected());
  ASSERT_TRUE(watcher->Subscribe("kova/test/#"));
  ASSERT_TRUE(StartAdapter(options));
  EXPECT_TRUE(Online(*watcher));
}

TEST_F(MqttPasswordTest, TheRightPasswordFromTheEnvironmentGetsInAndLeavesIt) {
  MqttOptions options = Options();
  options.user = "kova";
  setenv("KOVA_MQTT_PASSWORD", "right-horse-battery", 1);
  auto watcher = std::make_unique<MqttClient>(
      broker_->Port(), testing_mqtt::ClientOptions{"", true, "kova", "right-horse-battery"});
  ASSERT_TRUE(watcher->Connected());
  ASSERT_TRUE(watcher->Subscribe("kova/test/#"));
  ASSERT_TRUE(StartAdapter(options));
  // The variable must be gone by the time Start returns, so processes started later do not inherit
  // the password.
  EXPECT_EQ(getenv("KOVA_MQTT_PASSWORD"), nullptr);
  EXPECT_TRUE(Online(*watcher));
}

TEST_F(MqttPasswordTest, AWrongPasswordIsOneLogLineAndKovadKeepsTrying) {
  MqttOptions options = Options();
  options.user = "kova";
  options.passwordFile = PasswordFile("wrong-staple");
  ASSERT_TRUE(StartAdapter(options));
  // 1 s, then 2 s: three attempts in four seconds.
  ASSERT_TRUE(MqttClient::WaitUntil(
      [&] {
        const std::string log = broker_->Log();
        std::size_t attempts = 0;
        // Attempts are counted in the broker's log, because the adapter's own log is expected to
        // mention the refusal just once. Each search begins one character after the last match.
        for (std::size_t at = log.find("not authorised"); at != std::string::npos;
             at = log.find("not authorised", at + 1)) {
          ++attempts;
        }
        return attempts >= 3;
      },
      std::chrono::seconds(10)))
      << broker_->Log();
  const std::vector<std::string> lines = hub_->LogLines();
  int refusals = 0;
  for (const std::string& line : lines) {
    EXPECT_THAT(line, Not(HasSubstr("wrong-staple")));
    refusals += line.find("refused") != std::string::npos;
  }
  // At least three attempts have failed by now, yet they may add only one "refused" line between
  // them.
  EXPECT_EQ(refusals, 1);
  EXPECT_THAT(lines, testing::Contains(HasSubstr("(user kova): not authorised")));
}

TEST_F(MqttPasswordTest, APasswordFileEveryoneCanReadIsRefused) {
  MqttOptions options = Options();
  options.user = "kova";
  options.passwordFile = PasswordFile("right-horse-battery");
  // Adds read for others to the owner's read and write, turning mode 0600 into 0604. The password
  // itself is right, so the mode is the only reason to refuse.
  std::filesystem::permissions(options.passwordFile, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  std::string error;
  EXPECT_FALSE(StartAdapter(options, &error));
  EXPECT_THAT(error, HasSubstr("every user can read it"));
  EXPECT_THAT(error, Not(HasSubstr("right-horse-battery")));
}

TEST_F(MqttAdapterTest, ABrokerThatIsNotThereIsLoggedOnceAndFoundWhenItComes) {
  broker_->Stop();
  ASSERT_TRUE(StartAdapter());
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // attempts at 0, 1 and 3 s
  // The adapter was given its URL before this start, so the broker has to come back on the same
  // port to be found.
  ASSERT_TRUE(broker_->Start());
  auto watcher = Watcher("kova/test/status");
  EXPECT_TRUE(MqttClient::WaitUntil(
      [&] { return CountOf(watcher->Messages(), "kova/test/status", "online") > 0; },
      std::chrono::seconds(10)));
  int unreachable = 0;
  for (const std::string& line : hub_->LogLines()) {
    unreachable += line.find("cannot reach the broker") != std::string::npos;
  }
  // Three attempts failed during the pause, but the log may say so only once.
  EXPECT_EQ(unreachable, 1);
  EXPECT_THAT(hub_->LogLines(), testing::Contains(HasSubstr("connected to 127.0.0.1:")));
}

}  // namespace
}  // namespace kova::kovad
