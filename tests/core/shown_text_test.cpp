// Text from outside shown on a terminal: every byte a terminal would act on
// is seen instead, and nothing else changes.
#include "base/shown_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/message_text.h"
#include "core/shell_messages.h"

namespace kova {
namespace {

struct ShownCase {
  const char* name;
  std::string text;
  std::string shown;
};

void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.name; }

class ShownTextTest : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownTextTest, ControlBytesShowAsEscapes) {
  EXPECT_EQ(ShownText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownTextTest,
    testing::Values(
        ShownCase{"PrintableAsciiStays", "tv /dev/ttyUSB0 ~!@#$%^&*()_+{}|:\"<>?`-=[];',./",
                  "tv /dev/ttyUSB0 ~!@#$%^&*()_+{}|:\"<>?`-=[];',./"},
        // The title-setting sequence of xterm, ended by BEL.
        ShownCase{"TitleSequence", "tv\x1b]0;X\a", "tv\\e]0;X\\x07"},
        ShownCase{"EveryOtherControl", std::string("a\0b\t\r\n\x7f", 7),
                  "a\\x00b\\x09\\x0d\\x0a\\x7f"},
        // What is shown once shows the same again.
        ShownCase{"ShownTextStaysAsItIs", "tv\\e]0;X\\x07 C:\\dir", "tv\\e]0;X\\x07 C:\\dir"},
        ShownCase{"Utf8Stays", "caf\xc3\xa9 \xe2\x96\xb2 \xf0\x9f\x93\xba",
                  "caf\xc3\xa9 \xe2\x96\xb2 \xf0\x9f\x93\xba"},
        // U+009B is CSI to a terminal that takes C1 controls in UTF-8.
        ShownCase{"Utf8C1Control",
                  "x\xc2\x9b"
                  "2J",
                  "x\\xc2\\x9b2J"},
        // A code page 437 byte, a raw C1 byte, a cut or overlong or
        // surrogate sequence: bytes of no character.
        ShownCase{"BytesOfNoCharacter", "\x82t\x9b\xe2\x96 \xc0\xaf \xed\xa0\x80",
                  "\\x82t\\x9b\\xe2\\x96 \\xc0\\xaf \\xed\\xa0\\x80"},
        ShownCase{"Empty", "", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// The reader's lines are code page 437 cells: a control byte is shown as an
// escape, a cell above 127 as the character the screen shows for it (0xC2
// ┬, 0x9B ¢), never as a raw byte a terminal could take for a C1 control.
TEST(ShownTextTest, TheSettingsFileLineOfAnErrorIsShownSo) {
  EXPECT_EQ(SettingsErrorLine(kMsgIniModel, 3, "MODEL=\x1b[2J7\xc2\x9b"),
            "ERROR: Invalid Model specified in KOVA.INI (line 3: MODEL=\\e[2J7\u252C\u00A2)");
}

}  // namespace
}  // namespace kova
