// Drawing into the screen buffer: a painter is a view of the screen with its
// own origin and a clip rectangle, so a control draws in its own coordinates
// and can never spill over its container.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forms/cell.h"
#include "forms/control.h"

namespace forms {

class Control;

enum class LineStyle { kSingle, kDouble };

// The intersection of two rectangles (height or width 0 when they miss).
inline Rect Intersect(const Rect& a, const Rect& b) {
  const int top = std::max(a.top, b.top);
  const int left = std::max(a.left, b.left);
  const int bottom = std::min(a.top + std::max(a.height, 0), b.top + std::max(b.height, 0));
  const int right = std::min(a.left + std::max(a.width, 0), b.left + std::max(b.width, 0));
  return Rect{top, left, std::max(0, bottom - top), std::max(0, right - left)};
}

class Painter {
 public:
  // (0, 0) of the painter is screen cell (originRow, originCol); only cells
  // inside `clip` (screen coordinates) and on the screen are touched.
  Painter(Screen& screen, int originRow, int originCol, const Rect& clip);

  // A painter for the area at `top`, `left` of this one, clipped to that
  // area and to this painter's clip.
  Painter Sub(int top, int left, int height, int width) const;

  int OriginRow() const { return originRow_; }
  int OriginCol() const { return originCol_; }
  const Rect& Clip() const { return clip_; }
  bool Visible(int row, int col) const {
    return clip_.Contains(originRow_ + row, originCol_ + col);
  }
  bool RowVisible(int row) const {
    return originRow_ + row >= clip_.top && originRow_ + row < clip_.top + clip_.height;
  }

  void Put(int row, int col, uint8_t ch, int fg, int bg);
  void Fill(int top, int left, int height, int width, uint8_t ch, int fg, int bg);
  // Writes `text` from `col`, at most `maxWidth` cells (-1: all of it).
  // Returns the number of cells the text took.
  int Text(int row, int col, std::string_view text, int fg, int bg, int maxWidth = -1);
  // A box outline; a side of length 1 still gets its corner.
  void Box(int top, int left, int height, int width, LineStyle style, int fg, int bg);
  // The cell under (row, col) when it is inside the clip, null otherwise.
  Cell* CellAt(int row, int col);

 private:
  Screen* screen_;
  int originRow_;
  int originCol_;
  Rect clip_;
};

// A caption with its "&" marks taken out: the text as shown and the position
// of the access-key character in it (-1 for none).
struct ParsedCaption {
  std::string text;
  int accessPos = -1;
};
ParsedCaption ParseCaption(std::string_view caption);

// Writes a parsed caption from `col`, at most `maxWidth` cells, the access key
// in `accessFg` (pass `fg` to draw it plain). Returns the cells used.
int DrawCaption(Painter& p, int row, int col, const ParsedCaption& caption, int maxWidth, int fg,
                int bg, int accessFg);
int DrawCaption(Painter& p, int row, int col, std::string_view text, int accessPos, int maxWidth,
                int fg, int bg, int accessFg);

// Draws an option button or check box: the three-cell `mark` at the left and
// the caption from the fifth cell, in the control's colours (disabled text in
// setting 8, the access key in setting 0). The focus shows as the caption in
// reverse colours, or the mark when there is no caption.
void DrawChoice(Painter& p, const Control& control, std::string_view mark);

// Splits `text` into rows of at most `width` cells: after the last blank that
// fits where there is one, else hard at the width. Put back together, the
// rows are the text unchanged (a blank at a break stays at the end of its
// row; one right after a full row hangs there as a cell more, so that no row
// starts with it). Returns (start, length) pairs; an empty text is one empty
// row.
std::vector<std::pair<int, int>> WrapText(std::string_view text, int width);

// Shades for three-dimensional edges, derived from a face colour.
int Lighter(int colour);
int Darker(int colour);

// Where text of `length` cells starts in `width` cells with `alignment`.
int AlignedStart(Alignment alignment, int length, int width);

}  // namespace forms
