// The MQTT options, broker URLs and topic names: what a user writes on
// kovad's command line and into a hub's configuration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mqtt_adapter.h"

namespace kova::kovad {
namespace {

using testing::HasSubstr;
using testing::Not;

struct UrlCase {
  const char* url;
  bool tls;
  const char* host;
  int port;
};

void PrintTo(const UrlCase& c, std::ostream* out) { *out << c.url; }

class GoodUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(GoodUrl, NamesTheBroker) {
  MqttUrl url;
  ASSERT_EQ(ParseMqttUrl(GetParam().url, url), "");
  EXPECT_EQ(url.tls, GetParam().tls);
  EXPECT_EQ(url.host, GetParam().host);
  EXPECT_EQ(url.port, GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoodUrl,
                         testing::Values(UrlCase{"mqtt://broker", false, "broker", 1883},
                                         UrlCase{"mqtt://broker.lan:1884", false, "broker.lan",
                                                 1884},
                                         UrlCase{"mqtts://broker", true, "broker", 8883},
                                         UrlCase{"MQTTS://hub:443/", true, "hub", 443},
                                         UrlCase{"mqtt://127.0.0.1:1", false, "127.0.0.1", 1},
                                         UrlCase{"mqtt://[::1]:65535", false, "::1", 65535},
                                         UrlCase{"mqtt://[fe80::2]", false, "fe80::2", 1883}));

struct BadUrlCase {
  const char* url;
  const char* reason;
};

void PrintTo(const BadUrlCase& c, std::ostream* out) { *out << c.url; }

class BadUrl : public testing::TestWithParam<BadUrlCase> {};

TEST_P(BadUrl, SaysWhatIsWrong) {
  MqttUrl url;
  EXPECT_THAT(ParseMqttUrl(GetParam().url, url), HasSubstr(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadUrl,
    testing::Values(
        BadUrlCase{"broker:1883", "mqtt://HOST[:PORT]"},
        BadUrlCase{"http://broker", "mqtt://HOST[:PORT]"}, BadUrlCase{"mqtt://", "no host"},
        BadUrlCase{"mqtt://:1883", "no host"}, BadUrlCase{"mqtt://broker:", "the port is empty"},
        BadUrlCase{"mqtt://broker:0", "1 to 65535"},
        BadUrlCase{"mqtt://broker:65536", "1 to 65535"},
        BadUrlCase{"mqtt://broker:99999999999", "1 to 65535"},
        BadUrlCase{"mqtt://broker:x", "1 to 65535"}, BadUrlCase{"mqtt://broker/kova", "no path"},
        BadUrlCase{"mqtt://user:secret@broker", "no user or password in the URL"},
        BadUrlCase{"mqtt://[::1", "no ']'"}, BadUrlCase{"mqtt://bro ker", "host name"}));

TEST(MqttUrl, APasswordInTheUrlIsRefusedWithoutRepeatingIt) {
  MqttUrl url;
  const std::string error = ParseMqttUrl("mqtt://u:hunter2@broker", url);
  EXPECT_THAT(error, HasSubstr("--mqtt-password-file"));
  EXPECT_THAT(error, Not(HasSubstr("hunter2")));
}

struct NameCase {
  const char* host;
  const char* name;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.host; }

class DefaultName : public testing::TestWithParam<NameCase> {};

TEST_P(DefaultName, IsTheHostNameCutToTopicCharacters) {
  EXPECT_EQ(DefaultMqttName(GetParam().host), GetParam().name);
  EXPECT_EQ(CheckMqttName(DefaultMqttName(GetParam().host)), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultName,
                         testing::Values(NameCase{"living-room", "living-room"},
                                         NameCase{"Living-Room.local", "living-room"},
                                         NameCase{"pi_4", "pi_4"}, NameCase{"", "kova"},
                                         NameCase{".hidden", "kova"},
                                         NameCase{"k\xC3\xBC"
                                                  "che",
                                                  "k"},
                                         NameCase{"a+b/#", "a"}));

TEST(MqttName, OnlyTopicSafeNamesAreTaken) {
  EXPECT_EQ(CheckMqttName("kitchen-2"), "");
  for (const char* bad : {"", "Kitchen", "a/b", "a+", "a#", "a b", "k\xC3\xBC"}) {
    EXPECT_THAT(CheckMqttName(bad), HasSubstr("a-z, 0-9")) << bad;
  }
  EXPECT_THAT(CheckMqttName(std::string(65, 'a')), HasSubstr("1 to 64"));
}

// Runs TakeMqttOption over a whole argument list the way kovad's parser
// does; the arguments that are not MQTT's are returned.
std::string Take(const std::vector<std::string>& args, MqttOptions& options,
                 std::vector<std::string>* others = nullptr) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string error;
    if (TakeMqttOption(args, i, options, error)) {
      if (!error.empty()) return error;
    } else if (others != nullptr) {
      others->push_back(args[i]);
    }
  }
  return CheckMqttOptions(options);
}

TEST(MqttOptions, EveryOptionInBothForms) {
  MqttOptions options;
  std::vector<std::string> others;
  EXPECT_EQ(Take({"--mqtt", "mqtts://hub", "--mqtt-cafile=/ca.pem", "--mqtt-cert", "/c.pem",
                  "--mqtt-key=/k.pem", "--mqtt-user", "kova", "--mqtt-password-file", "/pw",
                  "--mqtt-name=den", "--mqtt-discovery", "ha", "-q", "--socket", "/s"},
                 options, &others),
            "");
  EXPECT_TRUE(options.enabled);
  EXPECT_EQ(options.url, "mqtts://hub");
  EXPECT_EQ(options.caFile, "/ca.pem");
  EXPECT_EQ(options.certFile, "/c.pem");
  EXPECT_EQ(options.keyFile, "/k.pem");
  EXPECT_EQ(options.user, "kova");
  EXPECT_EQ(options.passwordFile, "/pw");
  EXPECT_EQ(options.name, "den");
  EXPECT_EQ(options.discovery, "ha");
  EXPECT_EQ(others, (std::vector<std::string>{"-q", "--socket", "/s"}));
}

TEST(MqttOptions, WithoutMqttNothingIsOn) {
  MqttOptions options;
  EXPECT_EQ(Take({"-q"}, options), "");
  EXPECT_FALSE(options.enabled);
  EXPECT_EQ(options.discovery, "homeassistant");
}

TEST(MqttOptions, AnEmptyDiscoveryPrefixTurnsDiscoveryOff) {
  MqttOptions options;
  EXPECT_EQ(Take({"--mqtt", "mqtt://hub", "--mqtt-discovery="}, options), "");
  EXPECT_EQ(options.discovery, "");
}

struct BadOptionsCase {
  const char* name;
  std::vector<std::string> args;
  const char* reason;
};

void PrintTo(const BadOptionsCase& c, std::ostream* out) { *out << c.name; }

class BadMqttOptions : public testing::TestWithParam<BadOptionsCase> {};

TEST_P(BadMqttOptions, AreAUsageError) {
  MqttOptions options;
  EXPECT_THAT(Take(GetParam().args, options), HasSubstr(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadMqttOptions,
    testing::Values(
        BadOptionsCase{"NoValue", {"--mqtt"}, "needs a value"},
        BadOptionsCase{"EmptyUrl", {"--mqtt="}, "needs a value"},
        BadOptionsCase{"BadUrl", {"--mqtt", "broker"}, "--mqtt: 'broker'"},
        BadOptionsCase{"UserWithoutMqtt", {"--mqtt-user", "kova"}, "--mqtt-user needs --mqtt URL"},
        BadOptionsCase{"DiscoveryWithoutMqtt", {"--mqtt-discovery", "x"}, "needs --mqtt"},
        BadOptionsCase{
            "CaFileWithoutTls", {"--mqtt", "mqtt://h", "--mqtt-cafile", "/ca"}, "mqtts://"},
        BadOptionsCase{
            "CertWithoutKey", {"--mqtt", "mqtts://h", "--mqtt-cert", "/c"}, "go together"},
        BadOptionsCase{"PasswordFileWithoutUser",
                       {"--mqtt", "mqtt://h", "--mqtt-password-file", "/p"},
                       "needs --mqtt-user"},
        BadOptionsCase{"BadName", {"--mqtt", "mqtt://h", "--mqtt-name", "Den/1"}, "--mqtt-name"},
        BadOptionsCase{
            "WildcardPrefix", {"--mqtt", "mqtt://h", "--mqtt-discovery", "ha/#"}, "wildcard"},
        BadOptionsCase{"EmptyLevelPrefix",
                       {"--mqtt", "mqtt://h", "--mqtt-discovery", "ha//x"},
                       "empty topic level"}),
    [](const testing::TestParamInfo<BadOptionsCase>& p) { return std::string(p.param.name); });

TEST(MqttOptions, APasswordOnTheCommandLineIsRefusedWithoutRepeatingIt) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--mqtt-password", "hunter2"},
        std::vector<std::string>{"--mqtt-password=hunter2"}}) {
    MqttOptions options;
    const std::string error = Take(args, options);
    EXPECT_THAT(error, HasSubstr("--mqtt-password-file"));
    EXPECT_THAT(error, HasSubstr("KOVA_MQTT_PASSWORD"));
    EXPECT_THAT(error, Not(HasSubstr("hunter2")));
  }
}

TEST(MqttOptions, TheUsageNamesEveryOption) {
  for (const char* option :
       {"--mqtt URL", "--mqtt-cafile", "--mqtt-cert", "--mqtt-key", "--mqtt-user",
        "--mqtt-password-file", "KOVA_MQTT_PASSWORD", "--mqtt-name", "--mqtt-discovery"}) {
    EXPECT_THAT(std::string(MqttUsage()), HasSubstr(option));
  }
}

struct PayloadCase {
  const char* name;
  std::string payload;
  std::vector<serve::RequestItem> items;
};

void PrintTo(const PayloadCase& c, std::ostream* out) { *out << c.name; }

class PressPayload : public testing::TestWithParam<PayloadCase> {};

TEST_P(PressPayload, IsWordsOrJson) {
  std::vector<serve::RequestItem> items;
  EXPECT_EQ(ParsePressPayload(GetParam().payload, items), "");
  EXPECT_EQ(items, GetParam().items);
}

using Kind = serve::RequestItem::Kind;

INSTANTIATE_TEST_SUITE_P(
    Cases, PressPayload,
    testing::Values(
        PayloadCase{"Words", "tv power", {{Kind::kKey, "tv"}, {Kind::kKey, "power"}}},
        PayloadCase{
            "WordsAndCode", "-c TV,12 mute", {{Kind::kCode, "TV,12"}, {Kind::kKey, "mute"}}},
        PayloadCase{"LineEnd", "tv\r\n", {{Kind::kKey, "tv"}}},
        PayloadCase{
            "Json", R"({"keys": ["tv", "power"]})", {{Kind::kKey, "tv"}, {Kind::kKey, "power"}}},
        PayloadCase{"JsonAfterBlanks", "\n  {\"code\": \"TV,12\"}\n", {{Kind::kCode, "TV,12"}}}),
    [](const testing::TestParamInfo<PayloadCase>& p) { return std::string(p.param.name); });

TEST(PressPayload, AnEmptyOrBlankPayloadIsNoRequest) {
  std::vector<serve::RequestItem> items;
  EXPECT_NE(ParsePressPayload("", items), "");
  EXPECT_NE(ParsePressPayload(" \n", items), "");
  EXPECT_TRUE(items.empty());
}

TEST(Discovery, NoPrefixNoConfigs) {
  ModelInfo model;
  model.keys = {{"tv", "TV", 14, 1, 3}};
  EXPECT_TRUE(DiscoveryConfigs(model, "den", "").empty());
  EXPECT_EQ(DiscoveryConfigs(model, "den", "ha/x").at(0).topic, "ha/x/button/kova_den/tv/config");
}

TEST(Discovery, TwoKeysOfOneNameAreOneButton) {
  ModelInfo model;
  model.keys = {{"rew", "\u25C4\u25C4", 62, 12, 1}, {"rew", "\u25C4 REW", 59, 9, 1}};
  EXPECT_EQ(DiscoveryConfigs(model, "den", "homeassistant").size(), 1u);
}

}  // namespace
}  // namespace kova::kovad
