// Files in UTF-8 or code page 437: which one a file is, what its characters
// become, and how a text is written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp437_text.h"

namespace kova {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string cp437;
  TextEncoding encoding;
};

class DecodeTextTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTextTest, ReadsUtf8WhenValidElseCodePage437) {
  const DecodeCase& c = GetParam();
  const DecodedText text = DecodeText(c.bytes);
  EXPECT_EQ(text.cp437, c.cp437);
  EXPECT_EQ(text.encoding, c.encoding);
}

INSTANTIATE_TEST_SUITE_P(
    Each, DecodeTextTest,
    testing::Values(
        DecodeCase{"Ascii", "BW=YES\r\n\tX", "BW=YES\r\n\tX", TextEncoding::kUtf8},
        DecodeCase{"Empty", "", "", TextEncoding::kUtf8},
        DecodeCase{"AccentsToTheirCells", "T\xC3\xA9l\xC3\xA9texte \xC3\x89", "T\x82l\x82texte \x90",
                   TextEncoding::kUtf8},
        DecodeCase{"LinkMarksAndBoxes", "\xE2\x97\x84Keys\xE2\x96\xBA \xE2\x95\x90\xE2\x88\x99",
                   "\x11Keys\x10 \xCD\xF9", TextEncoding::kUtf8},
        DecodeCase{"NoCellIsAQuestionMark", "5 \xE2\x82\xAC \xF0\x9F\x93\xBA!", "5 ? ?!",
                   TextEncoding::kUtf8},
        DecodeCase{"ByteOrderMarkDropped", "\xEF\xBB\xBFMODEL=12", "MODEL=12", TextEncoding::kUtf8},
        DecodeCase{"Cp437Accents", "T\x82l\x82texte", "T\x82l\x82texte", TextEncoding::kCp437},
        DecodeCase{"CutShortAtTheEnd", "CAF\xC3", "CAF\xC3", TextEncoding::kCp437},
        DecodeCase{"Overlong", "A\xC0\xAF", "A\xC0\xAF", TextEncoding::kCp437},
        DecodeCase{"Surrogate", "\xED\xA0\x80", "\xED\xA0\x80", TextEncoding::kCp437},
        DecodeCase{"AboveTheLastCharacter", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80",
                   TextEncoding::kCp437},
        // One valid character does not make a file UTF-8 when another byte
        // is code page 437.
        DecodeCase{"MixedIsCp437", "\xC3\xA9 and \x82", "\xC3\xA9 and \x82", TextEncoding::kCp437}),
    [](const testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.name); });

// Every cell above 127 goes out as its character and comes back as the same
// cell; below 128 the bytes are ASCII either way.
TEST(EncodeText, EveryCellReadsBackAsItWas) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = EncodeText(all, TextEncoding::kUtf8);
  EXPECT_TRUE(IsUtf8(utf8));
  const DecodedText back = DecodeText(utf8);
  EXPECT_EQ(back.encoding, TextEncoding::kUtf8);
  EXPECT_EQ(back.cp437, all);
  EXPECT_EQ(EncodeText("T\x82l\x82", TextEncoding::kUtf8), "T\xC3\xA9l\xC3\xA9");
  EXPECT_EQ(EncodeText(all, TextEncoding::kCp437), all);
}

// The text of a file read block by block: cut anywhere, even in the middle
// of a character, it reads and checks as the whole does.
TEST(Utf8Blocks, ACharacterCutBetweenBlocksReadsAsTheWhole) {
  const std::vector<std::string> texts = {
      "T\xC3\xA9l\xC3\xA9texte \xE2\x96\xBA \xF0\x9F\x93\xBA\r\n",
      "\xEF\xBB\xBF" "ABC",
      "CAF\xC3",               // cut short at the very end
      "A\xC3(B",               // a lead byte without its continuation
      "A\x82" "B",             // a stray continuation byte
      "\xF0\x9F\x93",          // three of four
      "\xE0\x80\x80",          // overlong
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    for (std::size_t block = 1; block <= 4; ++block) {
      for (std::size_t first = 0; first <= text.size(); ++first) {
        Utf8Checker checker;
        checker.Add(text.substr(0, first));
        for (std::size_t at = first; at < text.size(); at += block) {
          checker.Add(text.substr(at, block));
        }
        EXPECT_EQ(checker.Valid(), IsUtf8(text)) << "first block " << first << ", then " << block;
        if (!IsUtf8(text)) continue;
        Utf8FileDecoder decoder;
        std::string cells;
        decoder.Append(text.substr(0, first), cells);
        for (std::size_t at = first; at < text.size(); at += block) {
          decoder.Append(text.substr(at, block), cells);
        }
        EXPECT_EQ(cells, DecodeText(text).cp437);
      }
    }
  }
}

}  // namespace
}  // namespace kova
