#include "forms/term/vt_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "forms/cp437.h"

namespace forms::term {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A terminal just good enough to replay what the writer sends: the cursor
// motions, SGR colours, clear, and UTF-8 text. Anything else it is sent is a
// fault: other control bytes, other sequences, text beyond the 80 x 25 area.
class TermModel {
 public:
  struct Cell {
    std::string glyph = "#";  // the picture from before the program
    int fg = -2;              // text-mode colour, -1 default, -2 untouched
    int bg = -2;
  };

  explicit TermModel(ColourMode mode) : mode_(mode) {}

  void Apply(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      if (b == 0x1b) {
        i = Sequence(bytes, i);
      } else if (b == '\r') {
        col_ = 0;
        ++i;
      } else if (b == '\n') {
        ++row_;
        ++i;
      } else if (b < 0x20 || b == 0x7f) {
        ADD_FAILURE() << "control byte " << int{b} << " sent";
        ++i;
      } else {
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        Put(bytes.substr(i, n));
        i += n;
      }
    }
  }

  const Cell& At(int row, int col) const { return cells_[row * kScreenColumns + col]; }
  // Pretends the terminal lost its picture (a resize that reflowed it).
  void Scramble() {
    for (Cell& c : cells_) c = Cell{"%", 3, 5};
  }
  bool erased() const { return erased_; }

 private:
  size_t Sequence(const std::string& s, size_t i) {
    if (i + 1 >= s.size() || s[i + 1] != '[') {
      ADD_FAILURE() << "not a CSI sequence";
      return i + 1;
    }
    size_t j = i + 2;
    std::string params;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) params += s[j++];
    if (j >= s.size()) {
      ADD_FAILURE() << "unfinished sequence";
      return j;
    }
    std::vector<int> p;
    size_t start = 0;
    while (start <= params.size() && !params.empty()) {
      size_t end = params.find(';', start);
      if (end == std::string::npos) end = params.size();
      p.push_back(end > start ? std::stoi(params.substr(start, end - start)) : 0);
      start = end + 1;
    }
    auto arg = [&p](size_t k, int fallback) { return k < p.size() && p[k] > 0 ? p[k] : fallback; };
    switch (s[j]) {
      case 'H':
        row_ = arg(0, 1) - 1;
        col_ = arg(1, 1) - 1;
        break;
      case 'C':
        col_ += arg(0, 1);
        break;
      case 'D':
        col_ -= arg(0, 1);
        break;
      case 'B':
        row_ += arg(0, 1);
        break;
      case 'J':
        EXPECT_EQ(arg(0, 0), 2);
        for (Cell& c : cells_) c = Cell{" ", -1, -1};
        erased_ = true;
        break;
      case 'm':
        Sgr(p);
        break;
      default:
        ADD_FAILURE() << "unexpected sequence final " << s[j];
    }
    return j + 1;
  }

  static int FromAnsi(int a) {
    static constexpr std::array<int, 8> kText = {0, 4, 2, 6, 1, 5, 3, 7};
    return kText[a];
  }

  void Sgr(const std::vector<int>& p) {
    if (p.empty()) {
      fg_ = bg_ = -1;
      bold_ = false;
    }
    for (size_t k = 0; k < p.size(); ++k) {
      const int v = p[k];
      if (v == 0) {
        fg_ = bg_ = -1;
        bold_ = false;
      } else if (v == 1) {
        EXPECT_TRUE(mode_ == ColourMode::k8 || mode_ == ColourMode::kLinuxConsole)
            << "bold only stands for bright colours";
        bold_ = true;
      } else if (v == 22) {
        bold_ = false;
      } else if (v >= 30 && v <= 37) {
        fg_ = FromAnsi(v - 30);
      } else if (v >= 90 && v <= 97) {
        EXPECT_EQ(mode_, ColourMode::k16);
        fg_ = 8 + FromAnsi(v - 90);
      } else if (v >= 40 && v <= 47) {
        bg_ = FromAnsi(v - 40);
      } else if (v >= 100 && v <= 107) {
        EXPECT_EQ(mode_, ColourMode::k16);
        bg_ = 8 + FromAnsi(v - 100);
      } else if (v == 39) {
        fg_ = -1;
      } else if (v == 49) {
        bg_ = -1;
      } else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
        EXPECT_EQ(mode_, ColourMode::kTrueColour);
        const uint32_t rgb = (p[k + 2] << 16) | (p[k + 3] << 8) | p[k + 4];
        int colour = -3;
        for (int c = 0; c < 16; ++c) {
          if (VgaRgb(c) == rgb) colour = c;
        }
        EXPECT_NE(colour, -3) << "not a VGA colour";
        (v == 38 ? fg_ : bg_) = colour;
        k += 4;
      } else {
        ADD_FAILURE() << "unexpected SGR parameter " << v;
      }
    }
  }

  void Put(const std::string& glyph) {
    ASSERT_TRUE(Screen::Contains(row_, col_))
        << "text outside the screen at " << row_ << "," << col_;
    Cell& c = cells_[row_ * kScreenColumns + col_];
    c.glyph = glyph;
    c.fg = fg_ >= 0 && bold_ ? fg_ | 8 : fg_;
    c.bg = bg_;
    if (col_ < kScreenColumns - 1) ++col_;  // autowrap is off
  }

  ColourMode mode_;
  std::array<Cell, kScreenRows * kScreenColumns> cells_{};
  int row_ = 0;
  int col_ = 0;
  int fg_ = -1;
  int bg_ = -1;
  bool bold_ = false;
  bool erased_ = false;
};

std::string Glyph(uint8_t ch) { return Utf8(Cp437ToUnicode(ch)); }

// Checks that the model shows `screen`; `painted` marks the cells the
// program has painted at some time (desktop cells it never painted must
// still show the old picture).
void ExpectShows(const TermModel& model, const Screen& screen, ColourMode mode,
                 const std::vector<bool>& painted) {
  int faults = 0;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int col = 0; col < kScreenColumns && faults < 5; ++col) {
      const Cell& want = screen.At(row, col);
      const TermModel::Cell& got = model.At(row, col);
      const std::string where = std::to_string(row) + "," + std::to_string(col);
      if (want.desktop) {
        if (painted[row * kScreenColumns + col]) {
          if (got.glyph != " " || got.fg != -1 || got.bg != -1) {
            ADD_FAILURE() << "painted desktop cell not a default blank at " << where << ": '"
                          << got.glyph << "' " << got.fg << "/" << got.bg;
            ++faults;
          }
        } else if (got.fg != -2) {
          ADD_FAILURE() << "desktop cell written at " << where;
          ++faults;
        }
        continue;
      }
      const bool eight = mode == ColourMode::k8 || mode == ColourMode::kLinuxConsole;
      const int bg = eight ? want.bg & 7 : want.bg;
      // Where an 8-colour terminal would show the two colours as one, the
      // fore colour only has to differ from the back.
      const int shownFg = mode == ColourMode::kLinuxConsole ? want.fg : want.fg & 7;
      const bool merged = eight && want.fg != want.bg && shownFg == bg;
      const bool coloursRight = merged ? (got.fg & 7) != got.bg : got.fg == want.fg;
      if (got.glyph != Glyph(want.ch) || !coloursRight || got.bg != bg) {
        ADD_FAILURE() << "cell " << where << " shows '" << got.glyph << "' " << got.fg << "/"
                      << got.bg << ", wanted '" << Glyph(want.ch) << "' " << int{want.fg} << "/"
                      << bg;
        ++faults;
      }
    }
  }
}

Screen Filled(uint8_t ch, uint8_t fg, uint8_t bg) {
  Screen s;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) s.At(r, c) = Cell{ch, fg, bg, false};
  }
  return s;
}

void PutText(Screen& s, int row, int col, const std::string& text, uint8_t fg, uint8_t bg) {
  for (size_t i = 0; i < text.size(); ++i) {
    s.At(row, col + static_cast<int>(i)) = Cell{static_cast<uint8_t>(text[i]), fg, bg, false};
  }
}

TEST(VtWriter, UnchangedScreenSendsNothing) {
  VtWriter w(ColourMode::k16);
  EXPECT_EQ(w.Render(Screen()), "") << "a desktop of cells never painted";
  const Screen s = Filled('x', 7, 1);
  EXPECT_NE(w.Render(s), "");
  EXPECT_EQ(w.Render(s), "");
}

TEST(VtWriter, OneChangedCellIsOneMoveOneSgrOneCharacter) {
  VtWriter w(ColourMode::k16);
  Screen s = Filled('a', 7, 0);
  w.Render(s);
  s.At(12, 40) = Cell{'Z', 14, 4, false};
  EXPECT_EQ(w.Render(s), "\x1b[13;41H\x1b[93;41mZ");
  // The same colours again: no SGR at all.
  s.At(3, 0) = Cell{'Q', 14, 4, false};
  EXPECT_EQ(w.Render(s), "\x1b[4HQ");
}

TEST(VtWriter, ChangedLabelIsOneMoveAndItsText) {
  VtWriter w(ColourMode::k16);
  Screen s = Filled(' ', 0, 7);
  PutText(s, 5, 10, "Hello", 0, 7);
  w.Render(s);
  // The unchanged 'l' in the middle is cheaper to send again than to skip.
  PutText(s, 5, 10, "World", 0, 7);
  EXPECT_EQ(w.Render(s), "\x1b[6;11HWorld");
  // Changes further along the row: forward motions, no new positions.
  s.At(5, 20) = Cell{'1', 0, 7, false};
  s.At(5, 30) = Cell{'2', 0, 7, false};
  EXPECT_EQ(w.Render(s), "\x1b[5C1\x1b[9C2");
}

struct SgrCase {
  ColourMode mode;
  uint8_t fg;
  uint8_t bg;
  std::string sgr;
};

TEST(VtWriter, ColoursInEachMode) {
  const SgrCase cases[] = {
      {ColourMode::k16, 1, 0, "0;34;40"},    // blue on black
      {ColourMode::k16, 6, 7, "0;33;47"},    // brown on light grey
      {ColourMode::k16, 4, 2, "0;31;42"},    // red on green
      {ColourMode::k16, 9, 12, "0;94;101"},  // light blue on light red
      {ColourMode::k16, 8, 14, "0;90;103"},  // dark grey on yellow
      {ColourMode::k16, 15, 3, "0;97;46"},   // white on cyan
      {ColourMode::k8, 9, 12, "0;1;34;41"},  // bright fore as bold; back loses brightness
      {ColourMode::k8, 6, 3, "0;33;46"},     //
      {ColourMode::k8, 15, 0, "0;1;37;40"},  //
      // Two colours that 8 colours would show as one: the fore colour
      // turns grey on a dark back, black on a light one. The keypad's frame
      // and shadows are dark grey on black.
      {ColourMode::k8, 8, 0, "0;37;40"},
      {ColourMode::k8, 0, 8, "0;37;40"},
      {ColourMode::k8, 9, 1, "0;1;37;44"},
      {ColourMode::k8, 12, 4, "0;1;37;41"},
      {ColourMode::k8, 15, 7, "0;1;30;47"},
      {ColourMode::k8, 2, 10, "0;30;42"},
      {ColourMode::k8, 14, 6, "0;1;30;43"},
      {ColourMode::k8, 7, 7, "0;37;47"},  // the same colour twice is meant so
      // The Linux console shows bold as bright: only back colours merge.
      {ColourMode::kLinuxConsole, 8, 0, "0;1;30;40"},
      {ColourMode::kLinuxConsole, 15, 7, "0;1;37;47"},
      {ColourMode::kLinuxConsole, 1, 9, "0;37;44"},
      {ColourMode::kLinuxConsole, 0, 8, "0;37;40"},
      {ColourMode::kLinuxConsole, 6, 14, "0;30;43"},
      {ColourMode::kLinuxConsole, 12, 1, "0;1;31;44"},
      {ColourMode::kTrueColour, 6, 1, "0;38;2;170;85;0;48;2;0;0;170"},
      {ColourMode::kTrueColour, 15, 8, "0;38;2;255;255;255;48;2;85;85;85"},
      {ColourMode::kTrueColour, 13, 0, "0;38;2;255;85;255;48;2;0;0;0"},
  };
  for (const SgrCase& c : cases) {
    VtWriter w(c.mode);
    Screen s;
    s.At(0, 0) = Cell{'X', c.fg, c.bg, false};
    EXPECT_EQ(w.Render(s), "\x1b[H\x1b[" + c.sgr + "mX")
        << "mode " << static_cast<int>(c.mode) << " colours " << int{c.fg} << "/" << int{c.bg};
  }
}

// Every pair of different colours stays two colours in every mode, with
// what the mode's terminal does with bold (a brighter colour on the Linux
// console, maybe only a heavier face elsewhere).
TEST(VtWriter, NoPairOfColoursVanishesInAnyMode) {
  for (ColourMode mode :
       {ColourMode::k8, ColourMode::kLinuxConsole, ColourMode::k16, ColourMode::kTrueColour}) {
    for (int fg = 0; fg < 16; ++fg) {
      for (int bg = 0; bg < 16; ++bg) {
        if (fg == bg) continue;
        VtWriter w(mode);
        TermModel model(mode);
        Screen s;
        s.At(0, 0) = Cell{'X', static_cast<uint8_t>(fg), static_cast<uint8_t>(bg), false};
        model.Apply(w.Render(s));
        const TermModel::Cell& got = model.At(0, 0);
        const int shownFg = mode == ColourMode::k8 ? got.fg & 7 : got.fg;
        EXPECT_NE(shownFg, got.bg)
            << "mode " << static_cast<int>(mode) << " " << fg << " on " << bg;
      }
    }
  }
}

TEST(VtWriter, EightColoursDropBoldWithoutReset) {
  VtWriter w(ColourMode::k8);
  Screen s;
  s.At(0, 0) = Cell{'X', 9, 0, false};
  s.At(0, 1) = Cell{'Y', 1, 0, false};
  EXPECT_EQ(w.Render(s), "\x1b[H\x1b[0;1;34;40mX\x1b[22mY");
}

TEST(VtWriter, Cp437GlyphsAsUtf8AndNoControlBytes) {
  const std::pair<uint8_t, const char*> glyphs[] = {
      {0xDB, "\xe2\x96\x88"}, {0xF9, "\xe2\x88\x99"}, {0xFE, "\xe2\x96\xa0"},
      {0x10, "\xe2\x96\xba"}, {0x1E, "\xe2\x96\xb2"}, {0xDC, "\xe2\x96\x84"},
      {0x1B, "\xe2\x86\x90"}, {0x0A, "\xe2\x97\x99"}, {0x0D, "\xe2\x99\xaa"},
      {0x07, "\xe2\x80\xa2"}, {0x7F, "\xe2\x8c\x82"}, {0x00, " "},
      {0x82, "\xc3\xa9"},
  };
  for (const auto& [ch, utf8] : glyphs) {
    VtWriter w(ColourMode::k16);
    Screen s;
    s.At(2, 3) = Cell{ch, 7, 0, false};
    EXPECT_EQ(w.Render(s), std::string("\x1b[3;4H\x1b[0;37;40m") + utf8) << "byte " << int{ch};
  }
  // Every byte of the code page on one screen: the model fails on any
  // control byte that is not part of a cursor or colour sequence.
  Screen all;
  for (int b = 0; b < 256; ++b) {
    all.At(b / kScreenColumns, b % kScreenColumns) = Cell{static_cast<uint8_t>(b), 7, 0, false};
  }
  TermModel model(ColourMode::k16);
  VtWriter w(ColourMode::k16);
  std::vector<bool> painted(kScreenRows * kScreenColumns);
  for (int b = 0; b < 256; ++b) painted[b] = true;
  model.Apply(w.Render(all));
  ExpectShows(model, all, ColourMode::k16, painted);
}

TEST(VtWriter, DesktopCellsLeftAloneUntilPaintedThenBlank) {
  VtWriter w(ColourMode::k16);
  TermModel model(ColourMode::k16);
  std::vector<bool> painted(kScreenRows * kScreenColumns);
  Screen s;  // all desktop
  for (int c = 10; c < 20; ++c) {
    s.At(4, c) = Cell{'w', 15, 1, false};
    painted[4 * kScreenColumns + c] = true;
  }
  model.Apply(w.Render(s));
  ExpectShows(model, s, ColourMode::k16, painted);

  // The window goes away: its cells become desktop again.
  Screen gone;
  const std::string bytes = w.Render(gone);
  EXPECT_THAT(bytes, HasSubstr("\x1b[39;49m"));
  model.Apply(bytes);
  ExpectShows(model, gone, ColourMode::k16, painted);
  EXPECT_EQ(model.At(4, 10).glyph, " ");
  EXPECT_EQ(model.At(4, 9).glyph, "#") << "never painted: the old picture";
  EXPECT_FALSE(model.erased());
}

TEST(VtWriter, NeverErasesToPaintColours) {
  VtWriter w(ColourMode::k16);
  const std::string bytes = w.Render(Filled(' ', 7, 1));
  EXPECT_THAT(bytes, Not(HasSubstr("\x1b[K")));
  EXPECT_THAT(bytes, Not(HasSubstr("\x1b[2J")));
  EXPECT_THAT(bytes, Not(HasSubstr("\x1b[J")));
}

// Whatever rows the caller names as changed: after an invalidate the
// terminal may show any row wrong.
class InvalidateRepaints : public ::testing::TestWithParam<RowSet> {};

TEST_P(InvalidateRepaints, EveryOwnedCell) {
  VtWriter w(ColourMode::kTrueColour);
  TermModel model(ColourMode::kTrueColour);
  std::vector<bool> painted(kScreenRows * kScreenColumns);
  Screen s;
  for (int r = 2; r < 20; ++r) {
    for (int c = 5; c < 60; ++c) {
      s.At(r, c) = Cell{static_cast<uint8_t>('a' + (r + c) % 26), static_cast<uint8_t>(r % 16),
                        static_cast<uint8_t>(c % 16), false};
      painted[r * kScreenColumns + c] = true;
    }
  }
  model.Apply(w.Render(s));
  // A window that was painted and is desktop now.
  s.At(2, 5).desktop = true;
  model.Apply(w.Render(s));
  model.Scramble();
  w.Invalidate();
  std::string bytes;
  w.Render(s, bytes, GetParam());
  model.Apply(bytes);
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      if (!painted[r * kScreenColumns + c]) {
        ASSERT_EQ(model.At(r, c).glyph, "%") << "a cell never painted is never written";
      }
    }
  }
  for (int r = 2; r < 20; ++r) {
    for (int c = 5; c < 60; ++c) {
      const TermModel::Cell& got = model.At(r, c);
      const Cell& want = s.At(r, c);
      if (want.desktop) {
        EXPECT_EQ(got.glyph, " ");
        EXPECT_EQ(got.fg, -1);
      } else {
        EXPECT_EQ(got.glyph, Glyph(want.ch)) << r << "," << c;
        EXPECT_EQ(got.fg, want.fg) << r << "," << c;
        EXPECT_EQ(got.bg, want.bg) << r << "," << c;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Changed, InvalidateRepaints,
                         ::testing::Values(kAllRows, RowSet{0}, RowSet{1} << 7));

TEST(VtWriter, AfterClearDesktopCellsNeedNothing) {
  VtWriter w(ColourMode::k16);
  Screen s = Filled('x', 7, 1);
  w.Render(s);
  EXPECT_TRUE(w.Dirty());
  w.Cleared();
  EXPECT_FALSE(w.Dirty());
  EXPECT_EQ(w.Render(Screen()), "") << "the clear left blanks in default colours";
  Screen one;
  one.At(0, 0) = Cell{'A', 7, 1, false};
  // The cursor is home after a clear and the colours are the defaults.
  EXPECT_EQ(w.Render(one), "\x1b[37;44mA");
}

TEST(VtWriter, EightyByTwentyFourShowsAllButTheLastRow) {
  VtWriter w(ColourMode::k16, "KOVA");
  TermModel model(ColourMode::k16);
  Screen s;
  for (int row = 0; row < kScreenRows; ++row) PutText(s, row, 0, "row", 15, 4);
  model.Scramble();
  w.SetTerminalSize(kScreenRows - 1, kScreenColumns);
  EXPECT_FALSE(w.TooSmall());
  EXPECT_EQ(w.VisibleRows(), kScreenRows - 1);
  const std::string bytes = w.Render(s);
  model.Apply(bytes);
  EXPECT_EQ(model.At(kScreenRows - 2, 0).glyph, "r");
  // Going there at all would scroll a 24-row terminal.
  EXPECT_EQ(model.At(kScreenRows - 1, 0).glyph, "%");
  EXPECT_EQ(bytes.find("\x1b[25"), std::string::npos);

  w.SetTerminalSize(kScreenRows - 2, kScreenColumns);
  EXPECT_TRUE(w.TooSmall());
  EXPECT_THAT(w.Render(s), HasSubstr("needs 80 x 24 or more; this terminal is 80 x 23."));
  w.SetTerminalSize(kScreenRows, kScreenColumns);
  EXPECT_EQ(w.VisibleRows(), kScreenRows);
}

TEST(VtWriter, TooSmallTerminalGetsNoticeThenFullRepaint) {
  VtWriter w(ColourMode::k16, "KOVA");
  TermModel model(ColourMode::k16);
  Screen s;
  PutText(s, 0, 0, "Menu", 0, 7);
  PutText(s, 24, 70, "end", 15, 4);
  model.Apply(w.Render(s));

  w.SetTerminalSize(5, 20);
  EXPECT_TRUE(w.TooSmall());
  const std::string notice = w.Render(s);
  EXPECT_THAT(notice, HasSubstr("\x1b[2J"));
  // Cut to lines of 20 columns.
  EXPECT_THAT(notice, HasSubstr("\x1b[HKOVA needs 80 x 24"));
  EXPECT_THAT(notice, HasSubstr("\x1b[2Hor more; this"));
  EXPECT_THAT(notice, HasSubstr("\x1b[3Hterminal is 20 x 5."));
  EXPECT_THAT(notice, HasSubstr("\x1b[4HEnlarge it, or press"));
  EXPECT_THAT(notice, HasSubstr("\x1b[5HCtrl+C to quit.")) << "how to get out when it cannot grow";
  EXPECT_EQ(w.Render(s), "") << "the notice stays while the size does";

  w.SetTerminalSize(3, 12);
  const std::string smaller = w.Render(s);
  EXPECT_THAT(smaller, HasSubstr("\x1b[HKOVA needs"));
  EXPECT_THAT(smaller, HasSubstr("\x1b[2H80 x 24 or\x1b[3Hmore; this"));
  EXPECT_THAT(smaller, Not(HasSubstr("Enlarge"))) << "cut to what fits";

  w.SetTerminalSize(30, 100);
  EXPECT_FALSE(w.TooSmall());
  model.Apply(notice);
  model.Scramble();
  model.Apply(w.Render(s));
  // Everything was painted (the notice cleared the screen): all of it is
  // written again, desktop cells as blanks.
  ExpectShows(model, s, ColourMode::k16, std::vector<bool>(kScreenRows * kScreenColumns, true));
}

// With autowrap off the cursor stays on the last column after writing it:
// a later change further left on that row must not be reached by counting
// back from a column past the edge.
TEST(VtWriter, ChangeLeftOfTheLastColumnLandsWhereItBelongs) {
  for (int col : {77, 78, 79}) {
    SCOPED_TRACE("then column " + std::to_string(col));
    VtWriter w(ColourMode::k16);
    TermModel model(ColourMode::k16);
    Screen s = Filled('.', 7, 1);
    model.Apply(w.Render(s));
    s.At(10, kScreenColumns - 1) = Cell{'E', 7, 1, false};
    model.Apply(w.Render(s));
    s.At(10, col) = Cell{'X', 7, 1, false};
    model.Apply(w.Render(s));
    ExpectShows(model, s, ColourMode::k16, std::vector<bool>(kScreenRows * kScreenColumns, true));
  }
}

TEST(VtWriter, RandomChangesKeepTerminalInStep) {
  for (ColourMode mode :
       {ColourMode::k8, ColourMode::kLinuxConsole, ColourMode::k16, ColourMode::kTrueColour}) {
    VtWriter w(mode);
    TermModel model(mode);
    std::vector<bool> painted(kScreenRows * kScreenColumns);
    Screen s;
    uint32_t seed = 99;
    auto next = [&seed](uint32_t n) {
      seed = seed * 1664525 + 1013904223;
      return (seed >> 8) % n;
    };
    for (int round = 0; round < 300; ++round) {
      // A few labels and windows change, some cells turn back into desktop.
      const int changes = 1 + static_cast<int>(next(6));
      RowSet changed = 0;
      for (int k = 0; k < changes; ++k) {
        const int row = static_cast<int>(next(kScreenRows));
        changed |= RowSet{1} << row;
        const int col = static_cast<int>(next(kScreenColumns));
        const int len = 1 + static_cast<int>(next(12));
        const bool desktop = next(5) == 0;
        const auto fg = static_cast<uint8_t>(next(3) == 0 ? next(16) : 7);
        const auto bg = static_cast<uint8_t>(next(3) == 0 ? next(16) : 1);
        for (int c = col; c < std::min(col + len, kScreenColumns); ++c) {
          Cell& cell = s.At(row, c);
          cell = Cell{static_cast<uint8_t>(next(256)), fg, bg, desktop};
        }
      }
      // Every other round names the rows that changed, as a present does.
      std::string bytes;
      w.Render(s, bytes, round % 2 ? changed : kAllRows);
      model.Apply(bytes);
      for (int i = 0; i < kScreenRows * kScreenColumns; ++i) {
        if (!s.At(i / kScreenColumns, i % kScreenColumns).desktop) painted[i] = true;
      }
      ExpectShows(model, s, mode, painted);
      if (HasFailure()) return;
    }
  }
}

TEST(VtWriter, ColourModeChoice) {
  EXPECT_EQ(ChooseColourMode("truecolor", 8), ColourMode::kTrueColour);
  EXPECT_EQ(ChooseColourMode("24bit", -2), ColourMode::kTrueColour);
  EXPECT_EQ(ChooseColourMode("yes", 256), ColourMode::k16);
  EXPECT_EQ(ChooseColourMode(nullptr, 16), ColourMode::k16);
  EXPECT_EQ(ChooseColourMode(nullptr, 8), ColourMode::k8);  // TERM=xterm
  EXPECT_EQ(ChooseColourMode(nullptr, 8, "linux"), ColourMode::kLinuxConsole);
  EXPECT_EQ(ChooseColourMode(nullptr, 8, "linux-16color"), ColourMode::kLinuxConsole);
  EXPECT_EQ(ChooseColourMode(nullptr, 8, "xterm"), ColourMode::k8);
  EXPECT_EQ(ChooseColourMode("truecolor", 8, "linux"), ColourMode::kTrueColour);
  EXPECT_EQ(ChooseColourMode(nullptr, -1), ColourMode::k8);   // no colours named
  EXPECT_EQ(ChooseColourMode(nullptr, -2), ColourMode::k16);  // no description found
}

// Where 8 colours would merge a pair into one, the fore colour becomes grey
// on a dark back and black on a light one: the rule for each of the eight
// backs, with the bright fore colour of the same hue (an 8-colour terminal)
// and on the bright back of it (the Linux console, whose backs keep to 8).
TEST(VtWriter, EightColourBacksAreDarkOrLight) {
  struct Back {
    const char* name;
    int colour;
    bool dark;
  };
  const Back backs[] = {
      {"black", 0, true}, {"blue", 1, true},    {"green", 2, false}, {"cyan", 3, false},
      {"red", 4, true},   {"magenta", 5, true}, {"brown", 6, false}, {"light grey", 7, false},
  };
  for (const Back& b : backs) {
    SCOPED_TRACE(b.name);
    const int standOut = b.dark ? 7 : 0;
    const EightColours eight = ToEightColours(ColourMode::k8, b.colour + 8, b.colour);
    EXPECT_EQ(eight.fg, standOut);
    EXPECT_EQ(eight.bg, b.colour);
    // Bright stays bright where it can; dark grey has nothing to brighten.
    EXPECT_EQ(eight.bold, b.colour != 0);
    const EightColours console = ToEightColours(ColourMode::kLinuxConsole, b.colour, b.colour + 8);
    EXPECT_EQ(console.fg, standOut);
    EXPECT_EQ(console.bg, b.colour);
    EXPECT_FALSE(console.bold);
  }
}

}  // namespace
}  // namespace forms::term
