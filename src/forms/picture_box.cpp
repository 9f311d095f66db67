#include <algorithm>

#include "forms/controls.h"
#include "forms/events.h"
#include "forms/painter.h"

namespace forms {
namespace {

// A cell that was never printed to.
constexpr Cell kUnwritten{' ', 7, 0, true};

// The buffer covers at most this many rows and columns: no box can show
// more, and a size set by mistake must not take all memory.
constexpr int kMaxSide = 256;

}  // namespace

void PictureBox::SetBounds(int top, int left, int height, int width) {
  const int oldRows = std::min(Height(), kMaxSide);
  const int oldCols = std::min(Width(), kMaxSide);
  Control::SetBounds(top, left, height, width);
  const int rows = std::min(Height(), kMaxSide);
  const int cols = std::min(Width(), kMaxSide);
  const bool valid = static_cast<int>(cells_.size()) == oldRows * oldCols;
  if (valid && rows == oldRows && cols == oldCols) return;
  // Keeps what still fits; the rest is new and blank.
  std::vector<Cell> cells(static_cast<size_t>(rows) * cols, kUnwritten);
  if (valid) {
    for (int r = 0; r < std::min(rows, oldRows); ++r) {
      for (int c = 0; c < std::min(cols, oldCols); ++c)
        cells[r * cols + c] = cells_[r * oldCols + c];
    }
  }
  cells_ = std::move(cells);
}

void PictureBox::Print(int row, int col, const std::string& text, int fore) {
  const int rows = std::min(Height(), kMaxSide);
  const int cols = std::min(Width(), kMaxSide);
  if (static_cast<int>(cells_.size()) != rows * cols) SetBounds(Top(), Left(), Height(), Width());
  if (row < 0 || row >= rows || static_cast<int>(cells_.size()) != rows * cols) return;
  for (int i = 0; i < static_cast<int>(text.size()); ++i) {
    const int c = col + i;
    if (c < 0) continue;
    if (c >= cols) break;
    cells_[row * cols + c] = Cell{static_cast<uint8_t>(text[i]), static_cast<uint8_t>(fore & 15),
                                  static_cast<uint8_t>(BackColor()), false};
  }
  Changed();
}

void PictureBox::Cls() {
  std::fill(cells_.begin(), cells_.end(), kUnwritten);
  Changed();
}

const Cell& PictureBox::CellAt(int row, int col) const {
  const int rows = std::min(Height(), kMaxSide);
  const int cols = std::min(Width(), kMaxSide);
  if (row >= 0 && row < rows && col >= 0 && col < cols &&
      static_cast<int>(cells_.size()) == rows * cols) {
    const Cell& cell = cells_[row * cols + col];
    if (!cell.desktop) return cell;
  }
  scratch_ = Cell{' ', static_cast<uint8_t>(ForeColor()), static_cast<uint8_t>(BackColor()), false};
  return scratch_;
}

void PictureBox::Draw(Painter& p) {
  const int rows = std::min(Height(), kMaxSide);
  const int cols = std::min(Width(), kMaxSide);
  // Only the cells inside the clip: a present that composes a few cells
  // under a large box must not walk all of it.
  const Rect& clip = p.Clip();
  const int firstRow = std::max(0, clip.top - p.OriginRow());
  const int endRow = std::min(rows, clip.top + clip.height - p.OriginRow());
  const int firstCol = std::max(0, clip.left - p.OriginCol());
  const int endCol = std::min(cols, clip.left + clip.width - p.OriginCol());
  for (int r = firstRow; r < endRow; ++r) {
    for (int c = firstCol; c < endCol; ++c) {
      if (!p.Visible(r, c)) continue;
      const Cell& cell = CellAt(r, c);
      p.Put(r, c, cell.ch, cell.fg, cell.bg);
    }
  }
}

bool PictureBox::HandleKey(const InputEvent& event) {
  // Enter is the box's own, not the default button's; it does nothing with
  // it but raise KeyPress.
  if (event.keyCode != key::kEnter) return false;
  RaiseKeyPress(event);
  return true;
}

bool PictureBox::HandleMouse(int, int, int, int, int, int64_t) { return false; }

}  // namespace forms
