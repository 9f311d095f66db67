// Code page 437 text out to sockets and pages and back.
#include "base/cp437_text.h"

#include <gtest/gtest.h>

namespace kova {
namespace {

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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUtf8(c.utf8), c.valid) << c.name;
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.name;
  }
}

}  // namespace
}  // namespace kova
