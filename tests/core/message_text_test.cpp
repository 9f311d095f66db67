/*
 * Pins the exact text MessageText returns for a code: the usage screen for 0, error lines for 1 to
 * 7 and 11 to 18, and the start-up warning for 97. Command line errors carry an extra hint line,
 * which the parameterised test adds to the expected text by the code's range.
 */
#include "core/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kova {
namespace {

// The line break comes first because the error line before it has none, and the hint itself ends
// without one.
const std::string kHint = "\r\nUse /? argument to view Command Line Arguments";

struct TextCase {
  int code;
  const char* line;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << "code " << c.code; }

class ErrorTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorTextTest, IsTheErrorLineWithTheHintForTheCommandLineOnly) {
  const TextCase& c = GetParam();
  // The range covers 8 and 9 too, which have no error line: for them the whole expected text is
  // the hint, while 10, 19 and -1 expect an empty string.
  const std::string expected = std::string(c.line) + (c.code > 0 && c.code < 10 ? kHint : "");
  EXPECT_EQ(MessageText(c.code), expected) << c.code;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorTextTest,
    testing::Values(TextCase{1, "ERROR: Invalid CommPort specified on Command Line"},
                    TextCase{2, "ERROR: Invalid IRQ specified on Command Line"},
                    TextCase{3, "ERROR: Invalid Base I/O Address specified on Command Line"},
                    TextCase{4, "ERROR: Invalid Model specified on Command Line"},
                    TextCase{5, "ERROR: Invalid BW Specified on Command Line"},
                    TextCase{6, "ERROR: Invalid Command Line argument"},
                    TextCase{7, "ERROR: Invalid NW Specified on Command Line"},
                    TextCase{11, "ERROR: Invalid CommPort specified in KOVA.INI"},
                    TextCase{12, "ERROR: Invalid IRQ specified in KOVA.INI"},
                    TextCase{13, "ERROR: Invalid Base_I/O_Address specified in KOVA.INI"},
                    TextCase{14, "ERROR: Invalid Model specified in KOVA.INI"},
                    TextCase{15, "ERROR: Invalid BW specified in KOVA.INI"},
                    TextCase{16, "ERROR: Invalid KOVA.INI directive"},
                    TextCase{17, "ERROR: Invalid CODE specified in KOVA.INI"},
                    TextCase{18, "ERROR: Invalid WARNING specified in KOVA.INI"},
                    // Codes without a message of their own.
                    TextCase{8, ""}, TextCase{9, ""}, TextCase{10, ""}, TextCase{19, ""},
                    TextCase{-1, ""}),
    [](const testing::TestParamInfo<TextCase>& p) {
      // GoogleTest allows no minus sign in a test name, so -1 becomes "CodeMinus1".
      const int code = p.param.code;
      return (code < 0 ? "CodeMinus" : "Code") + std::to_string(code < 0 ? -code : code);
    });

// \xF9 is the dot in code page 437. The blank after it also ends the hex escape: a letter from a
// to f or a digit directly behind it would be read as part of the number.
TEST(MessageTextTest, UsageIsEightEndedLinesWithTheDotCharacter) {
  EXPECT_EQ(MessageText(0),
            "Command Line Arguments:\r\n"
            " /Cn \xF9 where n=COMMPORT (1 - 4) DEFAULT: 1\r\n"
            " /In(n) \xF9 where n(n) = IRQ (1 - 15)\r\n"
            " /Annnn \xF9 where nnnn = BASE I/O ADDRESS (Decimal Notation, eg. 3F8 = 1016)\r\n"
            " /Mn \xF9 where n = Model (6 or 12) DEFAULT: 6\r\n"
            " /BW \xF9 for Black & White screen colours\r\n"
            " /NW \xF9 Suppress Warning\r\n"
            " /? \xF9 for this screen\r\n");
}

// The fourth line holds a single blank and is not empty, and the last line is ended like the
// others.
TEST(MessageTextTest, WarningIsSevenEndedLines) {
  EXPECT_EQ(MessageText(97),
            "Please view the Topic entitled:\r\n"
            "'WARNING' within the online HELP\r\n"
            "before using this program.\r\n"
            " \r\n"
            "This message can be suppressed by\r\n"
            "using the /NW command line argument.\r\n"
            "     PRESS SPACEBAR TO CONTINUE...\r\n");
}

}  // namespace
}  // namespace kova
