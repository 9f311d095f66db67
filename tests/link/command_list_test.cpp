/*
 * Checks how an item string is planned into steps for a remote. Table rows hand an item and a
 * model number, 6 or 12, to PlanCommandItem and compare the whole step list, so order counts as
 * much as content. A last test reads the key tables directly, which ties the bare key numbers in
 * the rows to digits and models.
 */
#include "link/command_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/extended_code_item.h"

namespace kova::link {

// Stands outside the unnamed namespace so that GoogleTest can find it by argument-dependent
// lookup. Only the field that belongs to the kind is printed, so a difference in another field
// does not show.
void PrintTo(const CommandStep& step, std::ostream* out) {
  switch (step.kind) {
    case CommandStep::Kind::kStatus:
      *out << "status \"" << step.text << "\"";
      break;
    case CommandStep::Kind::kPress:
      *out << "press " << step.index;
      break;
    case CommandStep::Kind::kWait:
      *out << "wait " << step.ticks;
      break;
  }
}

namespace {

using Steps = std::vector<CommandStep>;

CommandStep S(const char* text) { return {CommandStep::Kind::kStatus, text}; }
// Fields are filled by position: kind, text, index, ticks. An empty text has to be passed to reach
// the index.
CommandStep P(int index) { return {CommandStep::Kind::kPress, {}, index}; }
const CommandStep kWait2{CommandStep::Kind::kWait, {}, 0, 2};

struct PlanCase {
  const char* name;
  std::string item;
  int model;
  Steps steps;
};

void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }

class PlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, TurnsTheItemIntoKeysWaitsAndStatusTexts) {
  EXPECT_EQ(PlanCommandItem(GetParam().item, GetParam().model), GetParam().steps);
}

const char* kMacro = "Macro Command Invoked";
const char* kInvalid = "Invalid Remote Code";

// TV 12 on model 6 gives device key 4, a wait of 2 ticks, code key 30, then 14 for the 1 and 15
// for the 2. A missing digit or a letter gives the invalid status in its place, and X7 still
// presses 22 for the 7. A leading zero ends the plan after one such status. An unknown device
// stops it before any key, and an empty item gives no steps, not even the macro status.
INSTANTIATE_TEST_SUITE_P(
    Table, PlanTest,
    testing::Values(
        // TV 12 on the 6-device remote: key codes 14, 58, 26 and 19.
        PlanCase{"TvTwelveSixDevice",
                 ExtendedCodeItem::Make("TV", "12", "TV guide"),
                 6,
                 {S(kMacro), P(4), kWait2, P(30), P(14), P(15)}},
        PlanCase{"TvTwelveTwelveDevice",
                 ExtendedCodeItem::Make("TV", "12", ""),
                 12,
                 {S(kMacro), P(2), kWait2, P(10), P(14), P(15)}},
        PlanCase{"OneDigitCode",
                 ExtendedCodeItem::Make("VCR", "5", ""),
                 6,
                 {S(kMacro), P(7), kWait2, P(30), P(19), S(kInvalid)}},
        PlanCase{"LeadingZeroEnds",
                 ExtendedCodeItem::Make("CD", "05", ""),
                 6,
                 {S(kMacro), P(3), kWait2, P(30), S(kInvalid)}},
        PlanCase{"TrailingZeroIsTheZeroKey",
                 ExtendedCodeItem::Make("CABLE", "50", ""),
                 6,
                 {S(kMacro), P(8), kWait2, P(30), P(19), P(27)}},
        PlanCase{"LetterThenDigit",
                 ExtendedCodeItem::Make("AUX2", "X7", ""),
                 6,
                 {S(kMacro), P(6), kWait2, P(30), S(kInvalid), P(22)}},
        PlanCase{"AuxOneOnlyOnTheSixDevice",
                 ExtendedCodeItem::Make("AUX1", "12", ""),
                 12,
                 {S(kMacro), S("Device not found")}},
        PlanCase{"AmpOnlyOnTheTwelveDevice",
                 ExtendedCodeItem::Make("AMP", "12", ""),
                 6,
                 {S(kMacro), S("Device not found")}},
        PlanCase{"AmpOnTheTwelveDevice",
                 ExtendedCodeItem::Make("AMP", "99", ""),
                 12,
                 {S(kMacro), P(7), kWait2, P(10), P(24), P(24)}},
        PlanCase{"FunctionKeyDevice",
                 ExtendedCodeItem::Make("F4", "30", ""),
                 12,
                 {S(kMacro), P(49), kWait2, P(10), P(16), P(27)}},
        PlanCase{"DeviceWordsAreExact",
                 ExtendedCodeItem::Make("tv", "12", ""),
                 6,
                 {S(kMacro), S("Device not found")}},
        PlanCase{
            "NoCodeAtAll", "TV", 6, {S(kMacro), P(4), kWait2, P(30), S(kInvalid), S(kInvalid)}},
        PlanCase{"NothingSelected", "", 6, {}}),
    [](const testing::TestParamInfo<PlanCase>& p) { return std::string(p.param.name); });

// The digit keys have gaps, so an index cannot be computed from its digit: 3 is 16 but 4 is 18,
// and 0 is 27. Index 0 stands for a character without a key.
TEST(CommandTables, DigitsAndCodeKeys) {
  const std::string digits = "1234567890";
  std::vector<int> keys;
  for (char c : digits) keys.push_back(DigitKeyIndex(c));
  EXPECT_THAT(keys, testing::ElementsAre(14, 15, 16, 18, 19, 20, 22, 23, 24, 27));
  EXPECT_EQ(DigitKeyIndex(' '), 0);
  EXPECT_EQ(CodeKeyIndex(6), 30);
  EXPECT_EQ(CodeKeyIndex(12), 10);
  EXPECT_EQ(DeviceKeyTable(6).size(), 6u);
  EXPECT_EQ(DeviceKeyTable(12).size(), 12u);
  EXPECT_TRUE(DeviceKeyTable(7).empty());
}

}  // namespace
}  // namespace kova::link
