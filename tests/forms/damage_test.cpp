/*
 * Checks that Damage turns a series of changed screen areas into a few rectangles that cover them
 * without overlapping. One test uses fixed areas with a known result. The other runs 2000 rounds
 * of generated ones and compares each result with a plain grid of flags, which Mark fills
 * alongside every Add.
 */
#include "forms/damage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace forms {
namespace {

using Cells = std::array<bool, kScreenRows * kScreenColumns>;

void Mark(Cells& cells, const Rect& r) {
  for (int row = r.top; row < r.top + r.height; ++row) {
    for (int col = r.left; col < r.left + r.width; ++col) cells[row * kScreenColumns + col] = true;
  }
}

TEST(Damage, ChangesFarApartStayApartAndOverlappingOnesBecomeOne) {
  Damage d;
  d.Add(Rect{2, 34, 1, 1});    // an indicator
  d.Add(Rect{8, 3, 1, 30});    // a status line
  d.Add(Rect{8, 10, 2, 5});    // over the status line and the row below
  d.Add(Rect{0, 0, 0, 80});    // nothing
  ASSERT_EQ(d.Rects().size(), 2u);
  // Bit n of a RowSet stands for row n, so rows 2, 8 and 9 are set.
  EXPECT_EQ(d.Rows(), (RowSet{1} << 2) | (RowSet{1} << 8) | (RowSet{1} << 9));
  int cells = 0;
  for (const Rect& r : d.Rects()) cells += r.height * r.width;
  // The two overlapping areas become the box around both: rows 8 and 9, columns 3 to 32, 60 cells.
  EXPECT_EQ(cells, 1 + 2 * 30);
  d.Clear();
  EXPECT_TRUE(d.Empty());
  EXPECT_EQ(d.Rows(), 0u);
}

// Whatever is added: every cell added is in the rectangles, the rectangles
// do not overlap (no cell is drawn twice) and there are at most kMaxRects.
TEST(Damage, AnyChangesAreCoveredByAFewRectanglesApart) {
  uint32_t seed = 7;
  auto next = [&seed](int n) {
    // A fixed seed repeats the same rounds on every run. The unsigned product wraps by definition.
    seed = seed * 1664525 + 1013904223;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
  };
  for (int round = 0; round < 2000; ++round) {
    Damage d;
    Cells added{};
    const int changes = 1 + next(12);
    for (int k = 0; k < changes; ++k) {
      const Rect r{next(kScreenRows), next(kScreenColumns), 0, 0};
      // Sizes are limited to the room left on the screen, since Mark does not check bounds.
      const Rect sized{r.top, r.left, 1 + next(std::min(4, kScreenRows - r.top)),
                       1 + next(std::min(30, kScreenColumns - r.left))};
      d.Add(sized);
      Mark(added, sized);
    }
    ASSERT_LE(d.Rects().size(), static_cast<size_t>(Damage::kMaxRects));
    std::array<int, kScreenRows * kScreenColumns> times{};
    RowSet rows = 0;
    for (const Rect& r : d.Rects()) {
      for (int row = r.top; row < r.top + r.height; ++row) {
        rows |= RowSet{1} << row;
        for (int col = r.left; col < r.left + r.width; ++col) ++times[row * kScreenColumns + col];
      }
    }
    EXPECT_EQ(d.Rows(), rows);
    // Joined rectangles may cover cells nobody added, so a count of 1 is required only where a
    // flag is set.
    for (int i = 0; i < kScreenRows * kScreenColumns; ++i) {
      ASSERT_LE(times[i], 1) << "round " << round << ": cell " << i << " in two rectangles";
      if (added[i]) {
        ASSERT_EQ(times[i], 1) << "round " << round << ": cell " << i << " lost";
      }
    }
  }
}

}  // namespace
}  // namespace forms
