/*
 * Checks the two steps that turn command line arguments into settings. PrepareCommandLine joins
 * the arguments into one upper-case line that ends in a blank, or into nothing, and ParseOptions
 * uses up that line option by option, writing into a SettingsRecord the tests first fill with
 * defaults. The result is 0 or the code of the first bad option: 1 for the port, 2 IRQ, 3 address,
 * 4 model, 5 /BW, 7 /NW and 6 for an unknown one. The parser tables hold options as typed, so
 * their cases run through both steps.
 */
#include "core/command_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/extended_code_item.h"
#include "base/number_rule.h"
#include "base/settings_record.h"

namespace kova {
namespace {

struct PrepareCase {
  std::vector<std::string> arguments;
  const char* prepared;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PrepareCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const PrepareCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.arguments) << " -> " << testing::PrintToString(c.prepared);
}

class PrepareCommandLineTest : public testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareCommandLineTest, UpperCasesTrimsAndEndsInOneBlank) {
  EXPECT_EQ(PrepareCommandLine(GetParam().arguments), GetParam().prepared);
}

// An argument that is empty or all blanks adds nothing, not even a separator: {"", "/m12", ""}
// gives "/M12 ", and {"  ", " "} gives an empty line.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareCommandLineTest,
    testing::Values(PrepareCase{{}, ""}, PrepareCase{{""}, ""}, PrepareCase{{"  ", " "}, ""},
                    PrepareCase{{"/?"}, "/? "}, PrepareCase{{" /? "}, "/? "},
                    PrepareCase{{"/c3", "/bw"}, "/C3 /BW "}, PrepareCase{{"", "/m12", ""}, "/M12 "},
                    // Blanks inside one argument stay, as typed.
                    PrepareCase{{"/C2  /BW"}, "/C2  /BW "},
                    // Tabs are not blanks, and only a to z change case.
                    PrepareCase{{"\t/nw"}, "\t/NW "}, PrepareCase{{"/d\xE4z"}, "/D\xE4Z "}));

SettingsRecord Defaults() {
  SettingsRecord settings;
  ResetSettings(settings);
  return settings;
}

struct OptionCase {
  const char* commandLine;  // as typed; prepared before parsing
  int code;
  // Fields expected after a clean parse; -99 means "the default".
  int commPort = -99, irq = -99, base = -99, model = -99, blackWhite = -99, warning = -99,
      debug = -99;
};

void PrintTo(const OptionCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.commandLine) << " -> code " << c.code;
}

class ParseOptionsTest : public testing::TestWithParam<OptionCase> {};

TEST_P(ParseOptionsTest, GivesTheSettingsOrTheFirstBadOptionsCode) {
  const OptionCase& c = GetParam();
  std::string line = PrepareCommandLine({c.commandLine});
  SettingsRecord settings = Defaults();
  const SettingsRecord defaults = Defaults();
  EXPECT_EQ(ParseOptions(line, settings), c.code) << c.commandLine;
  // After an error the record may already hold options read before the bad one, so the fields are
  // compared for a clean parse only.
  if (c.code != 0) return;
  EXPECT_TRUE(line.empty());
  // -99 can mark "the default" because no case expects it as a real value. The fallback comes from
  // a second record, since ParseOptions changes the first.
  auto pick = [](int expected, int fallback) { return expected == -99 ? fallback : expected; };
  EXPECT_EQ(settings.CommPort, pick(c.commPort, defaults.CommPort)) << c.commandLine;
  EXPECT_EQ(settings.IRQ, pick(c.irq, defaults.IRQ)) << c.commandLine;
  EXPECT_EQ(settings.BaseIOAddress, pick(c.base, defaults.BaseIOAddress)) << c.commandLine;
  EXPECT_EQ(settings.Model, pick(c.model, defaults.Model)) << c.commandLine;
  EXPECT_EQ(settings.BlackWhite, pick(c.blackWhite, defaults.BlackWhite)) << c.commandLine;
  EXPECT_EQ(settings.ShowWarning, pick(c.warning, defaults.ShowWarning)) << c.commandLine;
  EXPECT_EQ(settings.DebugMode, pick(c.debug, defaults.DebugMode)) << c.commandLine;
}

// Fills the positions before the field under test: {"/M6", 0, D, D, D, 6} expects model 6 with
// port, IRQ and address at their defaults.
constexpr int D = -99;

// One character after /C decides, so "/C12" is port 1 and not an error.
INSTANTIATE_TEST_SUITE_P(
    CommPort, ParseOptionsTest,
    testing::Values(OptionCase{"/c3", 0, 3}, OptionCase{"/C4", 0, 4}, OptionCase{"/C12", 0, 1},
                    OptionCase{"/C1X", 0, 1}, OptionCase{"/C", 1}, OptionCase{"/C0", 1},
                    OptionCase{"/C5", 1}, OptionCase{"/CX", 1}, OptionCase{"/C-1", 1},
                    // A later option wins; /C leaves IRQ and address alone.
                    OptionCase{"/C2 /I5", 0, 5, 5}, OptionCase{"/I5 /C2", 0, 2, 5},
                    OptionCase{"/A744 /C3", 0, 3, D, 744}));

// /I and /A also select port 5, the user-defined one. Reading stops at the first character that is
// no part of the number, so "/A3F8" is 3 while "/A&H3F8" is 1016. 32767 is the largest signed
// 16-bit value; 32768 must be refused, not wrapped.
INSTANTIATE_TEST_SUITE_P(
    UserPort, ParseOptionsTest,
    testing::Values(OptionCase{"/I15", 0, 5, 15}, OptionCase{"/I1", 0, 5, 1}, OptionCase{"/I16", 2},
                    OptionCase{"/I0", 2}, OptionCase{"/I", 2}, OptionCase{"/I 5", 2},
                    // Rounded before the test, halves to even.
                    OptionCase{"/I15.6", 2}, OptionCase{"/I0.6", 0, 5, 1}, OptionCase{"/I0.5", 2},
                    OptionCase{"/I1.5", 0, 5, 2}, OptionCase{"/A1016", 0, 5, D, 1016},
                    OptionCase{"/A3F8", 0, 5, D, 3}, OptionCase{"/A&H3F8", 0, 5, D, 1016},
                    OptionCase{"/A&O17", 0, 5, D, 15}, OptionCase{"/A32767", 0, 5, D, 32767},
                    OptionCase{"/A32768", 3}, OptionCase{"/A40000", 3}, OptionCase{"/A0", 3},
                    OptionCase{"/A-5", 3}, OptionCase{"/A0.4", 3}, OptionCase{"/A", 3},
                    OptionCase{"/I7 /A744", 0, 5, 7, 744}));

// "/M11.5" and "/M6.5" are halves and go to the even 12 and 6, while "/M6.6" becomes 7 and fails.
INSTANTIATE_TEST_SUITE_P(
    Model, ParseOptionsTest,
    testing::Values(OptionCase{"/M6", 0, D, D, D, 6}, OptionCase{"/M12", 0, D, D, D, 12},
                    OptionCase{"/M11.5", 0, D, D, D, 12}, OptionCase{"/M12 /M6.5", 0, D, D, D, 6},
                    OptionCase{"/M8", 4}, OptionCase{"/M", 4}, OptionCase{"/M60", 4},
                    OptionCase{"/M6.6", 4}, OptionCase{"/M1E99999", 4}));

// On is -1 and off is 0, and one trailing minus reverses a switch. /NW suppresses the warning, so
// it sets ShowWarning to 0 and "/NW-" brings back -1.
INSTANTIATE_TEST_SUITE_P(
    Switches, ParseOptionsTest,
    testing::Values(OptionCase{"/BW", 0, D, D, D, D, -1}, OptionCase{"/bw /BW-", 0, D, D, D, D, 0},
                    OptionCase{"/BWX", 5}, OptionCase{"/B", 5}, OptionCase{"/BW--", 5},
                    OptionCase{"/NW", 0, D, D, D, D, D, 0},
                    OptionCase{"/NW /NW-", 0, D, D, D, D, D, -1}, OptionCase{"/NWX", 7},
                    OptionCase{"/N", 7}, OptionCase{"/DEBUGMODE", 0, D, D, D, D, D, D, -1},
                    OptionCase{"/debugmode", 0, D, D, D, D, D, D, -1}, OptionCase{"/DEBUG", 6},
                    OptionCase{"/DEBUGMODEX", 6}, OptionCase{"/D", 6}));

INSTANTIATE_TEST_SUITE_P(
    Tokens, ParseOptionsTest,
    testing::Values(OptionCase{"/X", 6}, OptionCase{"BW", 6}, OptionCase{"/", 6},
                    OptionCase{"C2", 6}, OptionCase{"/? /BW", 6}, OptionCase{"/BW /?", 6},
                    OptionCase{"/C2  /BW", 0, 2, D, D, D, -1},
                    OptionCase{"/C2\t/BW", 0, 2},  // a tab is part of the token
                    // The first bad token is the one reported.
                    OptionCase{"/C9 /M8", 1}, OptionCase{"/M8 /C9", 4},
                    OptionCase{"/BW /X /C9", 6}));

// /M8 stops the parse: /C3 and /BW stay applied, but /NW is not reached, so ShowWarning keeps its
// default of -1.
TEST(ParseOptionsTest, KeepsWhatCameBeforeTheBadOption) {
  std::string line = PrepareCommandLine({"/C3", "/BW", "/M8", "/NW"});
  SettingsRecord settings = Defaults();
  EXPECT_EQ(ParseOptions(line, settings), 4);
  EXPECT_EQ(settings.CommPort, 3);
  EXPECT_EQ(settings.BlackWhite, -1);
  EXPECT_EQ(settings.ShowWarning, -1);
}

// PrepareCommandLine is left out here, so the last option is ended by the end of the string and
// must still be taken off the line.
TEST(ParseOptionsTest, TakesALineWithoutTheFinalBlank) {
  std::string line = "/C2 /M12";
  SettingsRecord settings = Defaults();
  EXPECT_EQ(ParseOptions(line, settings), 0);
  EXPECT_EQ(settings.CommPort, 2);
  EXPECT_EQ(settings.Model, 12);
  EXPECT_TRUE(line.empty());
}

}  // namespace
}  // namespace kova
