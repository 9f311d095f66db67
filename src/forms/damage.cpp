/*
 * Gathers changed screen areas into a short list of rectangles that do not overlap, and reports
 * the rows they touch. Add() keeps the list disjoint and within kMaxRects; removal moves the last
 * entry into the gap, so order means nothing.
 */
#include "forms/damage.h"

#include <algorithm>

namespace forms {
namespace {

[[gnu::hot]] Rect Union(const Rect& a, const Rect& b) {
  const int top = std::min(a.top, b.top);
  const int left = std::min(a.left, b.left);
  const int bottom = std::max(a.top + a.height, b.top + b.height);
  const int right = std::max(a.left + a.width, b.left + b.width);
  return Rect{top, left, bottom - top, right - left};
}

bool Overlap(const Rect& a, const Rect& b) {
  // Strict comparisons: rectangles that merely share an edge stay separate.
  return a.top < b.top + b.height && b.top < a.top + a.height && a.left < b.left + b.width &&
         b.left < a.left + a.width;
}

long Area(const Rect& r) { return static_cast<long>(r.height) * r.width; }

}  // namespace

[[gnu::hot]] void Damage::Add(const Rect& cells) {
  if (cells.height <= 0 || cells.width <= 0) return;
  // Rectangles that overlap become one, so that no cell is drawn twice.
  Rect r = cells;
  for (int i = 0; i < count_;) {
    if (Overlap(rects_[i], r)) {
      r = Union(rects_[i], r);
      rects_[i] = rects_[--count_];
      // The grown rectangle may now reach entries already passed, so the scan starts over.
      i = 0;
    } else {
      ++i;
    }
  }
  // The array has one spare slot for this entry before the count is cut back.
  rects_[count_++] = r;
  if (count_ <= kMaxRects) return;
  int bestA = 0;
  int bestB = 1;
  long bestGrowth = -1;
  for (int a = 0; a < count_; ++a) {
    for (int b = a + 1; b < count_; ++b) {
      // Disjoint rectangles never give a negative growth, so -1 can mean "none yet". Two 1x10
      // strips with one row between them cost 30 - 20 = 10.
      const long growth = Area(Union(rects_[a], rects_[b])) - Area(rects_[a]) - Area(rects_[b]);
      if (bestGrowth < 0 || growth < bestGrowth) {
        bestGrowth = growth;
        bestA = a;
        bestB = b;
      }
    }
  }
  const Rect joined = Union(rects_[bestA], rects_[bestB]);
  // bestA is below bestB, so the entry moved here is never bestA.
  rects_[bestB] = rects_[--count_];
  rects_[bestA] = joined;
  // The whole may now overlap another: take it in again.
  if (count_ > 0) {
    const Rect again = rects_[bestA];
    rects_[bestA] = rects_[--count_];
    // Only three entries remain at this point, so the nested call ends with at most four and joins
    // no further pair.
    Add(again);
  }
}

[[gnu::hot]] RowSet Damage::Rows() const {
  RowSet rows = 0;
  for (int i = 0; i < count_; ++i) {
    // Clipping keeps the shift in range: top -2 with height 5 marks rows 0 to 2, mask 7.
    const int top = std::max(rects_[i].top, 0);
    const int bottom = std::min(rects_[i].top + rects_[i].height, kScreenRows);
    for (int row = top; row < bottom; ++row) rows |= RowSet{1} << row;
  }
  return rows;
}

}  // namespace forms
