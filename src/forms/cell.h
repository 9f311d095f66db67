// Character cells of the 80 x 25 text screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

namespace forms {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// A set of screen rows, bit r for row r.
using RowSet = uint32_t;
inline constexpr RowSet kAllRows = (RowSet{1} << kScreenRows) - 1;

// One text-mode cell: a code page 437 byte with fore and back colours 0-15
// (text-mode numbering: 1 blue, 4 red, 6 brown, ...).
struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = 7;
  uint8_t bg = 0;
  // A desktop cell belongs to no window: the terminal keeps showing whatever
  // it showed before the program started there.
  bool desktop = false;

  friend bool operator==(const Cell&, const Cell&) = default;
};
// Rows of cells are compared as bytes.
static_assert(sizeof(Cell) == 4 && std::has_unique_object_representations_v<Cell>);

// A full screen of cells, row-major.
class Screen {
 public:
  Screen() { cells_.fill(Cell{' ', 7, 0, true}); }

  Cell& At(int row, int col) { return cells_[row * kScreenColumns + col]; }
  const Cell& At(int row, int col) const { return cells_[row * kScreenColumns + col]; }
  static bool Contains(int row, int col) {
    return row >= 0 && row < kScreenRows && col >= 0 && col < kScreenColumns;
  }

  // The characters of one row (code page 437 bytes), desktop cells as blanks.
  std::string RowText(int row) const;
  // All rows joined with '\n', as UTF-8, for test failure messages.
  std::string Dump() const;

  friend bool operator==(const Screen&, const Screen&) = default;

 private:
  std::array<Cell, kScreenColumns * kScreenRows> cells_;
};

}  // namespace forms
