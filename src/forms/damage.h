// The parts of the screen to compose again at the next present.
#pragma once

#include <array>
#include <span>

#include "forms/cell.h"
#include "forms/control.h"

namespace forms {

// A few rectangles rather than one around them all: a status line and an
// indicator far apart are drawn again as two small areas, not as everything
// between them. Past kMaxRects the two that make the smallest whole are
// joined.
class Damage {
 public:
  static constexpr int kMaxRects = 4;

  // Adds `cells` (screen coordinates); an empty rectangle adds nothing.
  void Add(const Rect& cells);
  void Clear() { count_ = 0; }
  bool Empty() const { return count_ == 0; }
  std::span<const Rect> Rects() const { return {rects_.data(), static_cast<size_t>(count_)}; }
  // The screen rows any of the rectangles touches.
  RowSet Rows() const;

 private:
  std::array<Rect, kMaxRects + 1> rects_{};
  int count_ = 0;
};

}  // namespace forms
