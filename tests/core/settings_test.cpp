/*
 * Exercises four parts of the base library: the default settings, reading a number from the start
 * of a text, rounding a double into a 16-bit field, and a 25-character item line made of three
 * columns. Reading and rounding are driven by tables, where a row pairs an input with its expected
 * result and runs as a test of its own. The PrintTo overloads let a failing row show its contents.
 * The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/extended_code_item.h"
#include "base/number_rule.h"
#include "base/settings_record.h"

namespace kova {
namespace {

// DebugMode is set before the reset, so a reset that cleared it would fail the last check of the
// first block. That check also relies on kTrue being -1.
TEST(ResetSettingsTest, SetsTheDefaultsAndLeavesDebugModeAlone) {
  SettingsRecord settings;
  settings.DebugMode = kTrue;
  ResetSettings(settings);
  EXPECT_EQ(settings.CommPort, 1);
  EXPECT_EQ(settings.Model, 6);
  EXPECT_EQ(settings.IRQ, 4);
  EXPECT_EQ(settings.BaseIOAddress, 1016);
  EXPECT_EQ(settings.BlackWhite, 0);
  EXPECT_EQ(settings.ShowWarning, -1);
  EXPECT_EQ(settings.DebugMode, -1);

  // Rules out a reset that forces DebugMode to -1: an untouched record still holds 0 afterwards.
  SettingsRecord fresh;
  ResetSettings(fresh);
  EXPECT_EQ(fresh.DebugMode, 0);
}

struct NumberCase {
  const char* text;
  double value;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of NumberCase.
void PrintTo(const NumberCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.text) << " -> " << c.value;
}

class ReadNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumberTest, ReadsTheNumberAtTheStart) {
  // Allows a difference of four units in the last place, which fractions such as 0.01 may need;
  // equal infinities also match.
  EXPECT_DOUBLE_EQ(ReadNumber(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// &H3F8 is 3*256 + 15*16 + 8 = 1016, while 3F8 without the prefix stops at the F and gives 3. &O18
// stops at the 8, which is no octal digit, and gives 1. An exponent without digits is dropped, so
// 1E+ is still 1. &HFFFF stays 65535 and does not wrap to -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadNumberTest,
    testing::Values(
        // Hexadecimal and octal, and where a plain number stops.
        NumberCase{"&H3F8", 1016}, NumberCase{"&h3f8", 1016}, NumberCase{"3F8", 3},
        NumberCase{"12AB", 12}, NumberCase{"&O17", 15}, NumberCase{"&O18", 1}, NumberCase{"&HG", 0},
        NumberCase{"&H", 0}, NumberCase{"&", 0}, NumberCase{"&X1", 0}, NumberCase{"&HFFFF", 65535},
        // No number at all.
        NumberCase{"", 0}, NumberCase{"   ", 0}, NumberCase{"X5", 0}, NumberCase{"-", 0},
        NumberCase{".", 0}, NumberCase{"+.", 0}, NumberCase{"--5", 0},
        // Blanks: skipped in front only.
        NumberCase{"  42", 42}, NumberCase{"1 2", 1}, NumberCase{"- 5", 0}, NumberCase{"\t5", 0},
        // Sign, fraction, exponent with E or D.
        NumberCase{"+7", 7}, NumberCase{"-1.5e1", -15}, NumberCase{"-1.5E1", -15},
        NumberCase{"2.5", 2.5}, NumberCase{".5", 0.5}, NumberCase{"5.", 5},
        NumberCase{"1.5.3", 1.5}, NumberCase{"1D2", 100}, NumberCase{"1d-2", 0.01},
        NumberCase{"1E+2X", 100}, NumberCase{"1E", 1}, NumberCase{"1E+", 1}, NumberCase{"1EX", 1},
        NumberCase{"6E1", 60},
        // Far too large or too small: infinity or zero, no fault.
        NumberCase{"1E99999", HUGE_VAL}, NumberCase{"1E-99999", 0},
        NumberCase{"-1E99999", -HUGE_VAL}));

TEST(ReadNumberTest, SurvivesEndlessDigits) {
  EXPECT_EQ(ReadNumber(std::string(100000, '9')), HUGE_VAL);
  EXPECT_DOUBLE_EQ(ReadNumber("0." + std::string(100000, '0') + "1"), 0);
  EXPECT_EQ(ReadNumber("&H" + std::string(100000, 'F')), HUGE_VAL);
}

struct RoundCase {
  double value;
  // Empty when the rounded value does not fit in 16 bits or is not a number.
  std::optional<int16_t> field;
};

void PrintTo(const RoundCase& c, std::ostream* out) {
  *out << c.value << " -> ";
  if (c.field) {
    *out << *c.field;
  } else {
    *out << "out of range";
  }
}

class RoundToFieldTest : public testing::TestWithParam<RoundCase> {};

TEST_P(RoundToFieldTest, RoundsHalvesToEvenWithinSixteenBits) {
  EXPECT_EQ(RoundToField(GetParam().value), GetParam().field) << GetParam().value;
}

// The range counts after rounding: 32767.5 goes to the even 32768 and is out, while -32768.5 goes
// to the even -32768 and still fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundToFieldTest,
    testing::Values(RoundCase{2.5, 2}, RoundCase{3.5, 4}, RoundCase{-2.5, -2}, RoundCase{0.5, 0},
                    RoundCase{1.5, 2}, RoundCase{2.4999, 2}, RoundCase{2.5001, 3},
                    RoundCase{-15, -15}, RoundCase{32767, 32767}, RoundCase{32767.4, 32767},
                    RoundCase{32767.5, std::nullopt}, RoundCase{-32768, -32768},
                    RoundCase{-32768.5, -32768}, RoundCase{-32768.6, std::nullopt},
                    RoundCase{40000, std::nullopt}, RoundCase{HUGE_VAL, std::nullopt},
                    RoundCase{-HUGE_VAL, std::nullopt}, RoundCase{std::nan(""), std::nullopt}));

// The columns are 5, 2 and 16 wide with one blank between them: 5 + 1 + 2 + 1 + 16 = 25. Short
// parts are padded on the right, the code included.
TEST(ExtendedCodeItemTest, PadsEachPartToItsField) {
  const std::string item = ExtendedCodeItem::Make("TV", "12", "LIVING ROOM LAMP");
  EXPECT_EQ(item, "TV    12 LIVING ROOM LAMP");
  EXPECT_EQ(item.size(), 25u);
  EXPECT_EQ(ExtendedCodeItem::Make("VCR", "1", "X"), "VCR   1  X               ");
}

TEST(ExtendedCodeItemTest, CutsLongParts) {
  EXPECT_EQ(ExtendedCodeItem::Make("SATELLITE", "123", "A VERY LONG DESCRIPTION"),
            "SATEL 12 A VERY LONG DESC");
}

// Only the padding goes: the two blanks inside the description survive. The second item fills its
// three columns exactly, so there is nothing to strip.
TEST(ExtendedCodeItemTest, GivesBackThePartsWithoutTrailingBlanks) {
  const std::string item = ExtendedCodeItem::Make("TV", "1", "TWO  WORDS");
  EXPECT_EQ(ExtendedCodeItem::Device(item), "TV");
  EXPECT_EQ(ExtendedCodeItem::Code(item), "1");
  EXPECT_EQ(ExtendedCodeItem::Description(item), "TWO  WORDS");

  const std::string full = ExtendedCodeItem::Make("AMPLI", "78", "LIVING ROOM LAMP");
  EXPECT_EQ(ExtendedCodeItem::Device(full), "AMPLI");
  EXPECT_EQ(ExtendedCodeItem::Code(full), "78");
  EXPECT_EQ(ExtendedCodeItem::Description(full), "LIVING ROOM LAMP");
}

// The code starts at offset 6 and the description at 9. An item that ends before a column gives an
// empty part.
TEST(ExtendedCodeItemTest, ShortItemsGiveWhatTheyHave) {
  EXPECT_EQ(ExtendedCodeItem::Device(""), "");
  EXPECT_EQ(ExtendedCodeItem::Code("TV"), "");
  EXPECT_EQ(ExtendedCodeItem::Code("TV    1"), "1");
  EXPECT_EQ(ExtendedCodeItem::Description("TV    12 AB"), "AB");
}

}  // namespace
}  // namespace kova
