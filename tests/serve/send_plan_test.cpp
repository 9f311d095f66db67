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

}  // namespace
}  // namespace kova::serve
