/*
 * Flattens the cell grid to plain text without colours, the full dump being built from single
 * rows.
 */
#include "forms/cell.h"

#include "forms/cp437.h"

namespace forms {

std::string Screen::RowText(int row) const {
  std::string text;
  text.reserve(kScreenColumns);
  for (int col = 0; col < kScreenColumns; ++col) {
    const Cell& c = At(row, col);
    // Whatever character a desktop cell holds, it reads as a blank.
    text += c.desktop ? ' ' : static_cast<char>(c.ch);
  }
  return text;
}

std::string Screen::Dump() const {
  std::string out;
  for (int row = 0; row < kScreenRows; ++row) {
    out += Cp437ToUtf8(RowText(row));
    out += '\n';
  }
  return out;
}

}  // namespace forms
