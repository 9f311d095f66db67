// A request written as kova-send's words, and its limits.
#include "serve/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::serve {
namespace {

using K = RequestItem::Kind;

// Each text is parsed, then written by FormatWords and parsed again. The second pass compares
// items and not text, because several spellings of an option give the same item.
TEST(WordsTest, KeysAndCodesInEveryFormKeepTheirOrder) {
  struct Case {
    const char* text;
    std::vector<RequestItem> items;
  };
  // A value may follow its option as the next word, be joined to the short form or come after "="
  // in the long form. After "--" each word is a key, even "-c", so FormatWords has to write such a
  // key in a way that is not read back as an option. A lone "-" is a key too.
  const Case cases[] = {
      {"tv power", {{K::kKey, "tv"}, {K::kKey, "power"}}},
      {"  tv\t power  ", {{K::kKey, "tv"}, {K::kKey, "power"}}},
      {"-c TV,12 mute", {{K::kCode, "TV,12"}, {K::kKey, "mute"}}},
      {"--code VCR,20 -cTV,12 --code=CD,33",
       {{K::kCode, "VCR,20"}, {K::kCode, "TV,12"}, {K::kCode, "CD,33"}}},
      {"tv -- -c x", {{K::kKey, "tv"}, {K::kKey, "-c"}, {K::kKey, "x"}}},
      {"- 1", {{K::kKey, "-"}, {K::kKey, "1"}}},
      {"-k 14 --key-code 0 -k255 --key-code=6 tv",
       {{K::kKeyCode, "14"},
        {K::kKeyCode, "0"},
        {K::kKeyCode, "255"},
        {K::kKeyCode, "6"},
        {K::kKey, "tv"}}},
      // A command of KOVA's list, as it relays one: device key, its pause,
      // "A" and the digits, in one request.
      {"-k 14 -w 2 -k 58 -k26 --wait 3 --wait=18 -w1",
       {{K::kKeyCode, "14"},
        {K::kWait, "2"},
        {K::kKeyCode, "58"},
        {K::kKeyCode, "26"},
        {K::kWait, "3"},
        {K::kWait, "18"},
        {K::kWait, "1"}}},
  };
  for (const Case& c : cases) {
    std::vector<RequestItem> items;
    EXPECT_EQ(ParseWords(c.text, items), "") << c.text;
    EXPECT_EQ(items, c.items) << c.text;
    // What FormatWords writes reads back the same.
    std::vector<RequestItem> again;
    EXPECT_EQ(ParseWords(FormatWords(items), again), "") << c.text;
    EXPECT_EQ(again, c.items) << FormatWords(items);
  }
}

TEST(WordsTest, ABadRequestSaysWhyAndGivesNothing) {
  std::string many;
  // The <= makes this one key more than the limit, 65 in all. At three bytes each that is 195
  // bytes, so the key limit refuses it and not the line length.
  for (std::size_t i = 0; i <= kMaxKeys; ++i) many += "tv ";
  std::string sixtyFour;
  for (std::size_t i = 0; i < kMaxKeys; ++i) sixtyFour += "tv ";
  struct Case {
    std::string text;
    std::string reason;  // a part of it
  };
  // Several cases put a good "tv" before the fault, so that an item has been read by the time the
  // request fails. "--waits" must not pass as "--wait" with something after it.
  const Case cases[] = {
      {"", "no key"},
      {"   ", "no key"},
      {"--", "no key"},
      {"tv -c", "needs a value"},
      {"tv --code=", "needs a value"},
      {"tv -k", "needs a value"},
      {"--key-code=", "needs a value"},
      {"tv -w", "needs a value"},
      {"tv --wait=", "needs a value"},
      {"tv --waits 2", "unknown option '--waits'"},
      {"--port 2 tv", "unknown option '--port'"},
      {"tv\x01power", "control character"},
      {"tv \xFF", "not UTF-8"},
      {many, "more than 64 keys"},
      {std::string(kMaxLineBytes + 1, 'a'), "longer than 4096 bytes"},
  };
  for (const Case& c : cases) {
    // The list starts with an item so that the empty check below proves ParseWords clears it on
    // failure, and does not merely leave it untouched.
    std::vector<RequestItem> items = {{K::kKey, "left over"}};
    const std::string reason = ParseWords(c.text, items);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text.substr(0, 40) << ": " << reason;
    EXPECT_TRUE(items.empty()) << c.text.substr(0, 40);
  }
  std::vector<RequestItem> items;
  // Exactly the limit is still accepted, and the blank after the last key does not count as
  // another.
  EXPECT_EQ(ParseWords(sixtyFour, items), "");
  EXPECT_EQ(items.size(), kMaxKeys);
}

}  // namespace
}  // namespace kova::serve
