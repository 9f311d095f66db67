// Code page 437 text out to sockets and pages and back.
#include "base/cp437_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kova {
namespace {

// ASCII is passed over many bytes at a time: a character or a broken byte
// at any place of a long ASCII text is still found, as a whole file, block
// by block and by the decoder.
TEST(Cp437TextTest, NonAsciiIsFoundAtEveryPlaceOfALongAsciiText) {
  for (std::size_t at = 0; at < 80; ++at) {
    SCOPED_TRACE("at " + std::to_string(at));
    const std::string before(at, 'a');
    const std::string after(80 - at, 'b');
    const std::string good = before + "\xC3\xA9" + after;  // é
    const std::string bad = before + "\xFF" + after;
    EXPECT_TRUE(IsUtf8(good));
    EXPECT_FALSE(IsUtf8(bad));
    const DecodedText decoded = DecodeText(good);
    EXPECT_EQ(decoded.encoding, TextEncoding::kUtf8);
    EXPECT_EQ(decoded.cp437, before + "\x82" + after);
    EXPECT_EQ(DecodeOwnedText(good).cp437, decoded.cp437);
    EXPECT_EQ(DecodeText(bad).encoding, TextEncoding::kCp437);
    EXPECT_EQ(DecodeOwnedText(bad).cp437, bad);
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{33}}) {
      Utf8Checker checker;
      Utf8FileDecoder decoder;
      std::string cells;
      for (std::size_t i = 0; i < good.size(); i += block) {
        checker.Add(std::string_view(good).substr(i, block));
        decoder.Append(std::string_view(good).substr(i, block), cells);
      }
      EXPECT_TRUE(checker.Valid());
      EXPECT_EQ(cells, decoded.cp437) << "blocks of " << block;
    }
  }
  EXPECT_EQ(DecodeOwnedText(std::string(100, 'x')).cp437, std::string(100, 'x'));
}

TEST(Cp437TextTest, EveryByteButNulReadsBackAsItself) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Cp437ToUtf8(all);
  EXPECT_TRUE(IsUtf8(utf8));
  EXPECT_EQ(Utf8ToCp437(utf8), all);
  // NUL shows as a blank, and a blank reads back as the blank.
  EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(std::string(1, '\0'))), " ");
}

TEST(Cp437TextTest, ArrowsAndLettersHaveTheirScreenGlyphs) {
  EXPECT_EQ(Cp437ToUtf8("VOL \x1E"), "VOL \u25B2");
  EXPECT_EQ(Cp437ToUtf8("\x11 REW"), "\u25C4 REW");
  EXPECT_EQ(Cp437ToUtf8("\x81\xE1"), "\u00FC\u00DF");
  // No control character leaves: a line end cannot be forged through a text.
  for (char c : Cp437ToUtf8("\n\r\x1B")) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
}

TEST(Cp437TextTest, BrokenAndForeignUtf8BecomesTheFallback) {
  struct Case {
    const char* name;
    std::string utf8;
    bool valid;
    std::string cp437;
  };
  const Case cases[] = {
      {"plain", "abc", true, "abc"},
      {"lone continuation",
       "a\x80"
       "b",
       false, "a?b"},
      {"cut short", "a\xE2\x96", false, "a??"},
      {"overlong slash", "\xC0\xAF", false, "??"},
      {"surrogate", "\xED\xA0\x80", false, "???"},
      {"not in the code page", "\u20AC", true, "?"},
      {"four bytes", "\U0001F600", true, "?"},
      // Its low sixteen bits are those of 0x10's triangle: no byte shows it.
      {"beyond the glyphs' plane", "\U000125BA", true, "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUtf8(c.utf8), c.valid) << c.name;
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.name;
  }
}

}  // namespace
}  // namespace kova
