// kovad meeting its broker over TLS: Debian's mosquitto with a TLS listener
// on 127.0.0.1, certificates made by openssl for this test alone (a CA, the
// broker's certificate for 127.0.0.1, a client certificate, and a second CA
// that signed none of them), the real kovad on a simulated remote. The
// test's own hub client publishes on the broker's plain listener.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/support/simulated_remote.h"
#include "kovad/kovad_process.h"
#include "mqtt/mosquitto_broker.h"
#include "mqtt/mqtt_client.h"

namespace kova::kovadtest {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing_mqtt::MosquittoBroker;
using testing_mqtt::MqttClient;
using testing_mqtt::Received;

// A CA, what it signed, and a CA that signed nothing here, in a folder.
struct Certificates {
  e2e::ScratchFolder folder;
  bool made = Make();

  std::string File(const std::string& name) const { return folder.path + "/" + name; }

 private:
  bool Run(const std::string& command) const {
    return std::system(("cd " + folder.path + " && " + command + " >>openssl.log 2>&1").c_str()) ==
           0;
  }
  bool MakeCa(const std::string& name) const {
    return Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
               "-keyout " + name + ".key -out " + name + ".pem -days 2 -subj '/CN=KOVA test " +
               name + "' -addext basicConstraints=critical,CA:TRUE "
               "-addext keyUsage=critical,keyCertSign,cRLSign");
  }
  bool MakeSigned(const std::string& name, const std::string& extensions) const {
    std::ofstream(File(name + ".ext")) << extensions;
    return Run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
               name + ".key -out " + name + ".csr -subj '/CN=kova " + name + "'") &&
           Run("openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial "
               "-days 2 -out " + name + ".pem -extfile " + name + ".ext");
  }
  bool Make() const {
    return !folder.path.empty() && MakeCa("ca") && MakeCa("other-ca") &&
           MakeSigned("broker",
                      "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n"
                      "extendedKeyUsage=serverAuth\n") &&
           MakeSigned("client", "basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n");
  }
};

constexpr const char* kPress = "kova/tls/press";
constexpr const char* kResult = "kova/tls/result";

class KovadMqttsTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(certificates_.made) << ReadWhole(certificates_.File("openssl.log")); }

  // A broker whose TLS listener shows the test CA's certificate for
  // 127.0.0.1 and, when asked to, demands a client certificate of that CA.
  std::unique_ptr<MosquittoBroker> Broker(bool requireCertificate) {
    testing_mqtt::BrokerOptions options;
    options.tls = testing_mqtt::TlsListener{certificates_.File("ca.pem"),
                                            certificates_.File("broker.pem"),
                                            certificates_.File("broker.key"), requireCertificate};
    auto broker = std::make_unique<MosquittoBroker>(options);
    EXPECT_TRUE(broker->Running()) << broker->Log();
    return broker;
  }

  std::vector<std::string> KovadArgs(const MosquittoBroker& broker, const std::string& ca,
                                     bool clientCertificate) {
    std::vector<std::string> args = {"--mqtt",        broker.TlsUrl(), "--mqtt-name",
                                     "tls",           "--mqtt-cafile", certificates_.File(ca)};
    if (clientCertificate) {
      args.insert(args.end(), {"--mqtt-cert", certificates_.File("client.pem"), "--mqtt-key",
                               certificates_.File("client.key")});
    }
    return args;
  }

  Certificates certificates_;
};

TEST_F(KovadMqttsTest, APressOverTlsReachesTheRemoteWithAndWithoutAClientCertificate) {
  for (const bool requireCertificate : {false, true}) {
    SCOPED_TRACE(requireCertificate ? "the broker demands a client certificate"
                                    : "the broker asks for none");
    const std::unique_ptr<MosquittoBroker> broker = Broker(requireCertificate);
    Kovad kovad(KovadArgs(*broker, "ca.pem", requireCertificate));
    ASSERT_TRUE(kovad.Answering()) << kovad.Errors();
    MqttClient hub(broker->Port());
    ASSERT_TRUE(hub.Connected());
    ASSERT_TRUE(hub.Subscribe("kova/tls/#"));
    ASSERT_TRUE(hub.WaitFor([](const std::vector<Received>& m) {
      return testing_mqtt::CountOf(m, "kova/tls/status", "online") > 0;
    })) << kovad.Errors()
        << broker->Log();
    // Three back to back: what comes in one TLS record is read whole.
    for (const char* request : {"tv", "power", "mute"}) ASSERT_TRUE(hub.Publish(kPress, request));
    const auto results = [](const std::vector<Received>& m) {
      std::vector<std::string> outcomes;
      for (const Received& r : m) {
        if (r.topic == kResult) {
          outcomes.push_back(nlohmann::json::parse(r.payload, nullptr, false).value("result", "?"));
        }
      }
      return outcomes;
    };
    ASSERT_TRUE(hub.WaitFor([&](const std::vector<Received>& m) { return results(m).size() == 3; }))
        << kovad.Errors();
    EXPECT_EQ(results(hub.Messages()), (std::vector<std::string>{"ok", "ok", "ok"}));
    EXPECT_TRUE(e2e::SimulatedRemote::Eventually([&] { return kovad.KeysPressed().size() >= 3; }));
    EXPECT_EQ(kovad.KeysPressed(), (std::vector<std::string>{"TV", "POWER", "MUTE"}));
    EXPECT_THAT(kovad.Errors(), HasSubstr("(TLS)"));
  }
}

// What kovad says when TLS keeps it out: a clear line naming the cause and
// the option that mends it, not said again however often it retries, and
// nothing pressed. (A broker that demands a client certificate says so after
// the TLS 1.3 handshake, and the reset of its close may beat its alert: then
// kovad's line hedges, and says it plainly once the alert comes through.)
TEST_F(KovadMqttsTest, ABrokerItCannotTrustOrThatWantsACertificateIsOneClearLine) {
  struct Case {
    const char* what;
    bool requireCertificate;
    const char* ca;
    bool clientCertificate;
    const char* line;
  };
  const Case cases[] = {
      {"a CA that did not sign the broker's certificate", false, "other-ca.pem", false,
       "the broker's certificate is not signed by the CA of --mqtt-cafile"},
      {"a client certificate the broker demands, not given", true, "ca.pem", false,
       "client certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<MosquittoBroker> broker = Broker(c.requireCertificate);
    Kovad kovad(KovadArgs(*broker, c.ca, c.clientCertificate));
    ASSERT_TRUE(kovad.Answering()) << kovad.Errors();
    MqttClient hub(broker->Port());
    ASSERT_TRUE(hub.Connected());
    ASSERT_TRUE(hub.Subscribe("kova/tls/#"));
    ASSERT_TRUE(hub.Publish(kPress, "tv"));
    // The first try and the retry a second later both fail (the broker saw
    // them come, after the harness's own probe of the port); said once.
    const std::string onTlsPort = "on port " + std::to_string(broker->TlsPort());
    const auto attempts = [&] {
      const std::string log = broker->Log();
      int count = 0;
      for (std::size_t at = log.find(onTlsPort); at != std::string::npos;
           at = log.find(onTlsPort, at + 1)) {
        ++count;
      }
      return count;
    };
    ASSERT_TRUE(MqttClient::WaitUntil([&] {
      return kovad.Errors().find(c.line) != std::string::npos && attempts() >= 3;
    })) << kovad.Errors()
        << broker->Log();
    const std::string errors = kovad.Errors();
    std::istringstream lines(errors);
    std::set<std::string> said;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("cannot reach the broker") == std::string::npos) continue;
      EXPECT_THAT(line, HasSubstr(c.line));
      EXPECT_THAT(line, HasSubstr("at 127.0.0.1:" + std::to_string(broker->TlsPort()) + ": "));
      EXPECT_TRUE(said.insert(line).second) << "said again: " << line;
    }
    EXPECT_FALSE(said.empty()) << errors;
    EXPECT_THAT(kovad.KeysPressed(), IsEmpty());
    EXPECT_EQ(testing_mqtt::CountOf(hub.Messages(), "kova/tls/status", "online"), 0);
  }
}

}  // namespace
}  // namespace kova::kovadtest
