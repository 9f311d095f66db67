#include "serve/json_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kova::serve {
namespace {

using testing::HasSubstr;
using Kind = RequestItem::Kind;

struct GoodCase {
  const char* name;
  std::string json;
  std::vector<RequestItem> items;
};

void PrintTo(const GoodCase& c, std::ostream* out) { *out << c.name; }

class GoodJsonRequest : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodJsonRequest, GivesItsItemsInOrder) {
  std::vector<RequestItem> items{{Kind::kKey, "left over"}};
  EXPECT_EQ(ParseJsonRequest(GetParam().json, items), "");
  EXPECT_EQ(items, GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoodJsonRequest,
    testing::Values(
        GoodCase{
            "Keys", R"({"keys": ["tv", "power"]})", {{Kind::kKey, "tv"}, {Kind::kKey, "power"}}},
        GoodCase{"Code", R"({"code": "TV,12"})", {{Kind::kCode, "TV,12"}}},
        // The code runs after the keys, wherever it stands in the object.
        GoodCase{"CodeBeforeKeysRunsLast",
                 R"({"code": "VCR,20", "keys": ["mute"]})",
                 {{Kind::kKey, "mute"}, {Kind::kCode, "VCR,20"}}},
        GoodCase{"BlanksAroundAndNewline", " \n{ \"keys\" : [ \"tv\" ] }\n ", {{Kind::kKey, "tv"}}},
        GoodCase{"NamesKeptAsWritten",
                 R"({"keys": ["VolUp", "\u25b2"]})",
                 {{Kind::kKey, "VolUp"}, {Kind::kKey, "\xE2\x96\xB2"}}}),
    [](const testing::TestParamInfo<GoodCase>& p) { return std::string(p.param.name); });

struct BadCase {
  const char* name;
  std::string json;
  const char* reason;  // a part of the reason the user is shown
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class BadJsonRequest : public testing::TestWithParam<BadCase> {};

TEST_P(BadJsonRequest, IsRefusedWithItsReasonAndNoItems) {
  std::vector<RequestItem> items;
  EXPECT_THAT(ParseJsonRequest(GetParam().json, items), HasSubstr(GetParam().reason));
  EXPECT_TRUE(items.empty());
}

std::string ManyKeys(std::size_t count, bool withCode) {
  std::string json = R"({"keys": [)";
  for (std::size_t i = 0; i < count; ++i) json += (i ? ", " : "") + std::string("\"tv\"");
  json += "]";
  if (withCode) json += R"(, "code": "TV,12")";
  return json + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadJsonRequest,
    testing::Values(BadCase{"NotJson", R"({"keys": ["tv")", "not JSON"},
                    BadCase{"TrailingGarbage", R"({"keys": ["tv"]} x)", "not JSON"},
                    BadCase{"Empty", "", "not JSON"},
        BadCase{"NumberOutOfRange", R"({"keys": 1e6166})", "not JSON"}, BadCase{"Array", R"(["tv"])", "{\"keys\""},
                    BadCase{"String", R"("tv")", "{\"keys\""},
                    BadCase{"UnknownMember", R"({"key": ["tv"]})", "unknown member \"key\""},
                    BadCase{"KeysNotAList", R"({"keys": "tv power"})", "list of key names"},
                    BadCase{"KeyNotAString", R"({"keys": ["tv", 12]})", "list of key names"},
                    BadCase{"EmptyKeyName", R"({"keys": [""]})", "list of key names"},
                    BadCase{"CodeNotAString", R"({"code": 12})", "DEVICE,CODE"},
                    BadCase{"EmptyObject", "{}", "no key to press"},
                    BadCase{"EmptyKeys", R"({"keys": []})", "no key to press"},
                    BadCase{"SixtyFiveKeys", ManyKeys(65, false), "too many keys (at most 64"},
                    BadCase{"SixtyFourKeysAndACode", ManyKeys(64, true), "too many keys"},
                    BadCase{"NotUtf8", "{\"keys\": [\"t\xFF\"]}", "not UTF-8"},
                    BadCase{"Overlong", "{\"keys\": [\"\xC0\xAF\"]}", "not UTF-8"},
                    BadCase{"Surrogate", "{\"keys\": [\"\xED\xA0\x80\"]}", "not UTF-8"},
                    BadCase{"OverTheLimit", R"({"keys": ["tv"]})" + std::string(kMaxLineBytes, ' '),
                            "longer than 4096 bytes"}),
    [](const testing::TestParamInfo<BadCase>& p) { return std::string(p.param.name); });

TEST(JsonRequest, SixtyFourKeysAtTheByteLimitAreARequest) {
  std::string json = ManyKeys(64, false);
  json += std::string(kMaxLineBytes - json.size(), ' ');
  ASSERT_EQ(json.size(), kMaxLineBytes);
  std::vector<RequestItem> items;
  EXPECT_EQ(ParseJsonRequest(json, items), "");
  EXPECT_EQ(items.size(), 64u);
}

TEST(JsonRequest, DeepNestingIsRefusedNotACrash) {
  std::string json = std::string(2000, '[') + std::string(2000, ']');
  std::vector<RequestItem> items;
  EXPECT_THAT(ParseJsonRequest(json, items), HasSubstr("{\"keys\""));
}

TEST(ResultJson, NamesTheRequestOutcomeReasonAndKeysInThatOrder) {
  Result result;
  result.outcome = Outcome::kOk;
  result.keysSent = {"tv", "power"};
  EXPECT_EQ(ResultJson(result, "tv power"),
            R"({"request":"tv power","result":"ok","reason":null,"keys":["tv","power"]})");
}

struct OutcomeCase {
  Outcome outcome;
  const char* word;
};

class ResultOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(ResultOutcome, IsItsWordWithTheReason) {
  Result result;
  result.outcome = GetParam().outcome;
  result.reason = "queue full";
  const nlohmann::json json = nlohmann::json::parse(ResultJson(result, "tv"));
  EXPECT_EQ(json["result"], GetParam().word);
  EXPECT_EQ(json["reason"], "queue full");
  EXPECT_EQ(json["keys"], nlohmann::json::array());
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultOutcome,
                         testing::Values(OutcomeCase{Outcome::kFailed, "failed"},
                                         OutcomeCase{Outcome::kTimingLost, "timing lost"},
                                         OutcomeCase{Outcome::kDropped, "dropped"},
                                         OutcomeCase{Outcome::kRefused, "refused"}));

TEST(ResultJson, EscapesTheRequestAndStaysJsonForBytesThatAreNotUtf8) {
  Result result;
  result.outcome = Outcome::kRefused;
  result.reason = "request is not UTF-8 text";
  const std::string text = ResultJson(result, "tv\"\n\xFF");
  const nlohmann::json json = nlohmann::json::parse(text);  // throws if not JSON
  EXPECT_EQ(json["request"], "tv\"\n\xEF\xBF\xBD");
}

TEST(ResultJson, CutsAnOverlongRequestToTheLimitOnACharacterBoundary) {
  Result result;
  result.outcome = Outcome::kRefused;
  // 4095 bytes, then a two-byte character across the limit, then more.
  const std::string text =
      std::string(kMaxLineBytes - 1, 'a') + "\xC3\xA9" + std::string(5000, 'b');
  const nlohmann::json json = nlohmann::json::parse(ResultJson(result, text));
  EXPECT_EQ(json["request"], std::string(kMaxLineBytes - 1, 'a'));
}

TEST(EventJson, EachKindCarriesItsOwnFields) {
  Event queued{Event::Kind::kQueued, 7, 3, {}, {}, {}, {}};
  EXPECT_EQ(EventJson(queued), R"({"id":7,"event":"queued","position":3})");
  Event started{Event::Kind::kStarted, 7, 0, {}, {}, {}, {}};
  EXPECT_EQ(EventJson(started), R"({"id":7,"event":"started"})");
  Event result{Event::Kind::kResult, 7, 0, {}, {}, {}, {}};
  result.result.outcome = Outcome::kFailed;
  result.result.reason = "Cannot open COM1";
  result.result.keysSent = {"tv"};
  EXPECT_EQ(
      EventJson(result),
      R"({"id":7,"event":"result","result":"failed","reason":"Cannot open COM1","keys":["tv"]})");
}

TEST(EventJson, StatusHoldsOnlyTheChangedLinesAsUtf8) {
  Event both{Event::Kind::kStatus, 2, 0, "Pressing: \x1E", "OK", {}, {}};
  EXPECT_EQ(EventJson(both),
            "{\"id\":2,\"event\":\"status\",\"line1\":\"Pressing: \xE2\x96\xB2\","
            "\"line2\":\"OK\"}");
  Event second{Event::Kind::kStatus, 2, 0, std::nullopt, "Waking up Remote", {}, {}};
  EXPECT_EQ(EventJson(second), R"({"id":2,"event":"status","line2":"Waking up Remote"})");
  // An empty line is a change too: the line is cleared.
  Event cleared{Event::Kind::kStatus, 2, 0, "", std::nullopt, {}, {}};
  EXPECT_EQ(EventJson(cleared), R"({"id":2,"event":"status","line1":""})");
}

}  // namespace
}  // namespace kova::serve
