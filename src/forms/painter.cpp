/*
 * Writes characters and colours into the cells of a screen, and holds the caption, wrapping, shade
 * and alignment helpers that controls draw with. A painter adds its origin to the coordinates it
 * is given and drops whatever falls outside its clip rectangle. Text and Box go through Put and
 * Fill, so these two and CellAt do all the clipping. DrawChoice puts the pieces together for a
 * control that has a mark and a caption.
 */
#include "forms/painter.h"

#include <algorithm>

#include "forms/application.h"
#include "forms/control.h"
#include "forms/form.h"

namespace forms {
namespace {

constexpr Rect kScreenRect{0, 0, kScreenRows, kScreenColumns};

struct BoxGlyphs {
  uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};
constexpr BoxGlyphs kSingle{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr BoxGlyphs kDouble{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

// Keeps geometry arithmetic far from integer overflow whatever a program
// sets as a position or size.
int Tame(int v) { return std::clamp(v, -100000, 100000); }

}  // namespace

// The clip is cut to the screen here, whatever the caller passes, so a cell inside the clip is
// also a valid index for the screen.
[[gnu::hot]] Painter::Painter(Screen& screen, int originRow, int originCol, const Rect& clip)
    : screen_(&screen),
      originRow_(Tame(originRow)),
      originCol_(Tame(originCol)),
      clip_(Intersect(Rect{Tame(clip.top), Tame(clip.left), Tame(clip.height), Tame(clip.width)},
                      kScreenRect)) {}

// The new clip is the overlap of this one and the given area, so nested painters can narrow the
// drawing area but not widen it. A negative size counts as zero.
Painter Painter::Sub(int top, int left, int height, int width) const {
  const int row = originRow_ + Tame(top);
  const int col = originCol_ + Tame(left);
  return Painter(
      *screen_, row, col,
      Intersect(clip_, Rect{row, col, std::max(0, Tame(height)), std::max(0, Tame(width))}));
}

[[gnu::hot]] Cell* Painter::CellAt(int row, int col) {
  const int r = originRow_ + Tame(row);
  const int c = originCol_ + Tame(col);
  if (!clip_.Contains(r, c)) return nullptr;
  return &screen_->At(r, c);
}

// Colours keep their low four bits, so 17 is stored as 1. A position outside the clip is ignored.
[[gnu::hot]] void Painter::Put(int row, int col, uint8_t ch, int fg, int bg) {
  if (Cell* cell = CellAt(row, col)) {
    *cell = Cell{ch, static_cast<uint8_t>(fg & 15), static_cast<uint8_t>(bg & 15), false};
  }
}

[[gnu::hot]] void Painter::Fill(int top, int left, int height, int width, uint8_t ch, int fg,
                                int bg) {
  // Clipping the whole area once spares the loops a test for each cell.
  const Rect area = Intersect(
      clip_, Rect{originRow_ + Tame(top), originCol_ + Tame(left), Tame(height), Tame(width)});
  for (int r = area.top; r < area.top + area.height; ++r) {
    for (int c = area.left; c < area.left + area.width; ++c) {
      screen_->At(r, c) =
          Cell{ch, static_cast<uint8_t>(fg & 15), static_cast<uint8_t>(bg & 15), false};
    }
  }
}

[[gnu::hot]] int Painter::Text(int row, int col, std::string_view text, int fg, int bg,
                               int maxWidth) {
  // The length is capped before any position is added to it. A negative maxWidth below means no
  // limit, and the result counts clipped characters too.
  int n = static_cast<int>(std::min<size_t>(text.size(), 100000));
  if (maxWidth >= 0) n = std::min(n, maxWidth);
  for (int i = 0; i < n; ++i) Put(row, col + i, static_cast<uint8_t>(text[i]), fg, bg);
  return std::max(n, 0);
}

[[gnu::hot]] void Painter::Box(int top, int left, int height, int width, LineStyle style, int fg,
                               int bg) {
  if (height <= 0 || width <= 0) return;
  const BoxGlyphs& g = style == LineStyle::kDouble ? kDouble : kSingle;
  const int bottom = top + height - 1;
  const int right = left + width - 1;
  Fill(top, left + 1, 1, width - 2, g.horizontal, fg, bg);
  Fill(bottom, left + 1, 1, width - 2, g.horizontal, fg, bg);
  Fill(top + 1, left, height - 2, 1, g.vertical, fg, bg);
  Fill(top + 1, right, height - 2, 1, g.vertical, fg, bg);
  Put(top, left, g.topLeft, fg, bg);
  // In a box one column wide, right equals left and this Put hits the same cell again, so it
  // repeats the left glyph.
  Put(top, right, width > 1 ? g.topRight : g.topLeft, fg, bg);
  if (height > 1) {
    Put(bottom, left, g.bottomLeft, fg, bg);
    Put(bottom, right, width > 1 ? g.bottomRight : g.bottomLeft, fg, bg);
  }
}

// Strips the "&" marks and notes where the first marked letter lands in the resulting text. "S&ave
// && E&xit" gives "Save & Exit" with accessPos 1: the doubled "&" becomes one, and the later mark
// is dropped without moving the position.
[[gnu::hot]] ParsedCaption ParseCaption(std::string_view caption) {
  ParsedCaption out;
  out.text.reserve(caption.size());
  for (size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    if (c == '&' && i + 1 < caption.size()) {
      ++i;
      if (caption[i] != '&' && out.accessPos < 0) {
        out.accessPos = static_cast<int>(out.text.size());
      }
      out.text += caption[i];
    } else {
      out.text += c;  // a lone "&" at the end is shown as it is
    }
  }
  return out;
}

[[gnu::hot]] int DrawCaption(Painter& p, int row, int col, const ParsedCaption& caption,
                             int maxWidth, int fg, int bg, int accessFg) {
  return DrawCaption(p, row, col, caption.text, caption.accessPos, maxWidth, fg, bg, accessFg);
}

[[gnu::hot]] int DrawCaption(Painter& p, int row, int col, std::string_view text, int accessPos,
                             int maxWidth, int fg, int bg, int accessFg) {
  const int used = p.Text(row, col, text, fg, bg, maxWidth);
  // The access letter is drawn a second time in its own colour, unless maxWidth cut it off.
  if (accessPos >= 0 && accessPos < used) {
    p.Put(row, col + accessPos, static_cast<uint8_t>(text[static_cast<size_t>(accessPos)]),
          accessFg, bg);
  }
  return used;
}

// Returns (start, length) pairs that cover the text without gaps, each blank staying at the end of
// its row. Empty text gives one row (0, 0), and a width of zero or less leaves everything in one
// row.
std::vector<std::pair<int, int>> WrapText(std::string_view text, int width) {
  std::vector<std::pair<int, int>> rows;
  const int n = static_cast<int>(text.size());
  if (width <= 0 || n <= width) {
    rows.emplace_back(0, n);
    return rows;
  }
  int start = 0;
  while (start < n) {
    if (n - start <= width) {
      rows.emplace_back(start, n - start);
      break;
    }
    int length = width;
    // This index is in range because more than width characters remain. "one two three" at width 7
    // gives (0, 8) and (8, 5), so callers must allow for a row one longer than width.
    if (text[start + width] == ' ') {
      // A word that fills the row exactly: the blank after it hangs past the
      // edge instead of starting the next row.
      length = width + 1;
    } else {
      // Searches back for the last blank that fits: "ab cdef" at width 5 gives (0, 3) and (3, 4).
      // With none found, length stays at width and the word is cut.
      for (int i = start + width - 1; i > start; --i) {
        if (text[i] == ' ') {
          length = i - start + 1;
          break;
        }
      }
    }
    rows.emplace_back(start, length);
    start += length;
  }
  return rows;
}

// Only 15 maps to itself, as nothing lighter is left; 1 gives 9, and 9 gives 15.
[[gnu::hot]] int Lighter(int colour) {
  colour &= 15;
  if (colour == 0) return 8;
  if (colour == 8) return 7;
  if (colour < 8) return colour + 8;  // 7 becomes 15
  return 15;
}

// Never returns the colour it was given: 9 gives 1, 1 gives 0, and 0 turns to 8 so that the shade
// still shows on black.
[[gnu::hot]] int Darker(int colour) {
  colour &= 15;
  if (colour == 0) return 8;
  if (colour == 7) return 8;
  if (colour == 15) return 7;
  if (colour > 8) return colour - 8;
  return 0;
}

[[gnu::hot]] int AlignedStart(Alignment alignment, int length, int width) {
  switch (alignment) {
    case Alignment::kLeft:
      return 0;
    case Alignment::kRight:
      return std::max(0, width - length);
    case Alignment::kCenter:
      // An odd blank goes to the right: length 7 in width 10 starts at 1. Text wider than the
      // space starts at 0.
      return std::max(0, (width - length) / 2);
  }
  return 0;
}

void DrawChoice(Painter& p, const Control& control, std::string_view mark) {
  const Application& app = control.Owner().App();
  const bool enabled = control.IsEnabledAll();
  const int fg = enabled ? control.ForeColor() : app.DisplaySetting(setting::kDisabledColour) & 15;
  const int bg = control.BackColor();
  const int accessFg = enabled ? app.DisplaySetting(setting::kAccessKeyColour) & 15 : fg;
  const bool focus = control.HasFocus();
  const ParsedCaption caption = ParseCaption(control.Caption());
  p.Fill(0, 0, control.Height(), control.Width(), ' ', fg, bg);
  // Focus is shown by swapping the caption's colours, or the mark's when there is no caption to
  // swap.
  const bool markCue = focus && caption.text.empty();
  p.Text(0, 0, mark, markCue ? bg : fg, markCue ? fg : bg);
  const bool captionCue = focus && !caption.text.empty();
  DrawCaption(p, 0, 4, caption, control.Width() - 4, captionCue ? bg : fg, captionCue ? fg : bg,
              accessFg);
}

}  // namespace forms
