// A key by its code byte, as KOVA relays its keypad to kovad.
#include "serve/send_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace kova::serve {
namespace {

using K = RequestItem::Kind;
using A = SendAction::Kind;

TEST(SendPlanTest, AKeyCodeSendsThatByteUnderTheModelsCaption) {
  struct Case {
    const char* code;
    int model;
    std::string caption;
    int byte;
  };
  const Case cases[] = {
      {"14", 6, "TV", 14},        // TV on the URC-4000
      {"14", 12, "TUNER ", 14},   // the same byte is TUNER on the URC-5000
      {"0", 6, "[0]", 0},         // a key without a Tag: no key of the model sends it
      {"255", 12, "[255]", 255},
      {"007", 6, "[7]", 7},
  };
  for (const Case& c : cases) {
    const SendPlan plan = PlanSend({{K::kKeyCode, c.code}}, c.model);
    ASSERT_EQ(plan.error, "") << c.code;
    ASSERT_EQ(plan.actions.size(), 1u) << c.code;
    EXPECT_EQ(plan.actions[0], (SendAction{A::kPress, c.caption, c.byte})) << c.code;
  }
  for (const char* bad : {"256", "-1", "1a", "", "1000", "\xB2"}) {
    const SendPlan plan = PlanSend({{K::kKey, "tv"}, {K::kKeyCode, bad}}, 6);
    EXPECT_NE(plan.error.find("invalid key code"), std::string::npos) << bad << ": " << plan.error;
    EXPECT_TRUE(plan.actions.empty()) << bad;
  }
}

TEST(SendPlanTest, AWaitPausesBetweenKeysForItsTicksWithinItsBounds) {
  const SendPlan plan = PlanSend(
      {{K::kKeyCode, "14"}, {K::kWait, "2"}, {K::kKeyCode, "58"}, {K::kWait, "91"}}, 6);
  ASSERT_EQ(plan.error, "");
  EXPECT_EQ(plan.actions, (std::vector<SendAction>{{A::kPress, "TV", 14},
                                                   {A::kWait, "", 0, 2},
                                                   {A::kPress, "A ", 58},
                                                   {A::kWait, "", 0, 91}}));
  for (const char* bad : {"0", "92", "-2", "2.5", "", "x", "1000"}) {
    const SendPlan refused = PlanSend({{K::kKey, "tv"}, {K::kWait, bad}}, 6);
    EXPECT_NE(refused.error.find("invalid wait"), std::string::npos) << bad << ": " << refused.error;
    EXPECT_NE(refused.error.find("1 to 91"), std::string::npos) << bad << ": " << refused.error;
    EXPECT_TRUE(refused.actions.empty()) << bad;
  }
}

}  // namespace
}  // namespace kova::serve
