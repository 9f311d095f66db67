// The control kinds of the toolkit.
#pragma once

#include <string>
#include <vector>

#include "forms/cell.h"
#include "forms/control.h"

namespace forms {

// A bordered box with its caption in the top border; holds other controls in
// its inner area (one row below, one column right of its corner).
class Frame : public Control {
 public:
  using Control::Control;
  bool IsContainer() const override { return true; }
  int InnerTop() const override { return 1; }
  int InnerLeft() const override { return 1; }
  void Draw(Painter& p) override;
};

// One line of text, aligned left, right or centred. A label's access key
// moves the focus to the control that follows it in tab order.
class Label : public Control {
 public:
  using Control::Control;
  void Draw(Painter& p) override;
  bool PaintsEveryCell() const override { return true; }
};

// A push button, 3 rows high. Click on a mouse click and on the release of
// Enter or Space. Its text is drawn in the screen-wide button-text colour
// (display setting 4), or the disabled colour (setting 8).
class CommandButton : public Control {
 public:
  using Control::Control;
  // The form's default button gets Enter when the focused control does not
  // use Enter; its cancel button gets Esc.
  bool IsDefault() const { return default_; }
  void SetDefault(bool d) {
    default_ = d;
    Changed();
  }
  bool IsCancel() const { return cancel_; }
  void SetCancel(bool c) {
    cancel_ = c;
    Changed();
  }

  bool TakesFocus() const override { return true; }
  void Draw(Painter& p) override;
  bool HandleKey(const InputEvent& event) override;
  bool UseAccessKey() override;
  bool HandleMouse(int action, int button, int shift, int col, int row, int64_t timeMs) override;
  void OnKeyClick() override;
  void CancelMouse() override {
    pressed_ = false;
    Changed();
  }

 private:
  bool default_ = false;
  bool cancel_ = false;
  bool pressed_ = false;
};

// A radio button. The option buttons of one container form a group: one is
// selected, only the selected one is a tab stop, arrows move the selection.
class OptionButton : public Control {
 public:
  using Control::Control;
  bool Value() const { return value_; }
  // Selecting (true) clears the others of the group and raises Click, also
  // when done by the program and when it was selected already.
  void SetValue(bool v);

  bool TakesFocus() const override { return true; }
  void Draw(Painter& p) override;
  bool HandleKey(const InputEvent& event) override;
  bool UseAccessKey() override;
  bool HandleMouse(int action, int button, int shift, int col, int row, int64_t timeMs) override;
  void OnMouseClick(int64_t timeMs) override;

 private:
  bool value_ = false;
};

// A check box with value 0 (clear), 1 (ticked) or 2 (grey).
class CheckBox : public Control {
 public:
  using Control::Control;
  int Value() const { return value_; }
  // Raises Click, also when done by the program and when the value stays;
  // values outside 0..2 are clamped.
  void SetValue(int v);

  bool TakesFocus() const override { return true; }
  void Draw(Painter& p) override;
  bool HandleKey(const InputEvent& event) override;
  bool UseAccessKey() override;
  bool HandleMouse(int action, int button, int shift, int col, int row, int64_t timeMs) override;
  void OnMouseClick(int64_t timeMs) override;

 private:
  int value_ = 0;
};

// A list of text items with one selected item, scrolling, keyboard and mouse.
// Sorted lists keep their items in ascending order without regard to case,
// accented code page 437 letters beside their plain letters.
class ListBox : public Control {
 public:
  using Control::Control;
  bool Sorted() const { return sorted_; }
  void SetSorted(bool s) {
    sorted_ = s;
    Changed();
  }

  // Returns the position the item landed at.
  int AddItem(std::string item);
  // Adds every item as AddItem would one after the other, in one go: a
  // sorted list is sorted once, however many there are.
  void AddItems(std::vector<std::string> items);
  void RemoveItem(int position);
  void Clear();
  int ListCount() const { return static_cast<int>(items_.size()); }
  const std::string& List(int position) const { return items_.at(position); }
  // The selected position, -1 for none. Setting it scrolls it into view and
  // raises Click (when it changes).
  int ListIndex() const { return listIndex_; }
  void SetListIndex(int position);
  // The selected item's text, empty when none is selected.
  std::string Text() const;
  int TopIndex() const { return topIndex_; }
  void SetTopIndex(int position);

  bool TakesFocus() const override { return true; }
  void Draw(Painter& p) override;
  bool HandleKey(const InputEvent& event) override;
  bool HandleMouse(int action, int button, int shift, int col, int row, int64_t timeMs) override;
  void OnMouseClick(int64_t timeMs) override;
  void CancelMouse() override { secondPress_ = false; }

 private:
  int Rows() const;
  bool ShowsBar() const;
  void ScrollIntoView(int position);

  bool sorted_ = false;
  std::vector<std::string> items_;
  int listIndex_ = -1;
  int topIndex_ = 0;
  int64_t lastClickMs_ = -1000000;
  int lastClickPosition_ = -1;
  bool secondPress_ = false;  // the press that is under way makes a double click
  int pressPosition_ = -1;
};

// A text area that keeps what was printed into it (also when covered and
// uncovered, and across resizes where it still fits).
class PictureBox : public Control {
 public:
  using Control::Control;
  // Prints `text` (code page 437) at `row`, `col` of the box in fore colour
  // `fore` on the box's BackColor; what falls outside the box is cut off.
  void Print(int row, int col, const std::string& text, int fore);
  // Fills the whole box with blanks in its colours.
  void Cls();
  const Cell& CellAt(int row, int col) const;

  void SetBounds(int top, int left, int height, int width) override;
  bool TakesFocus() const override { return true; }
  bool HandleKey(const InputEvent& event) override;
  void Draw(Painter& p) override;
  bool HandleMouse(int action, int button, int shift, int col, int row, int64_t timeMs) override;

 private:
  // Cells never printed to (or cleared) are marked `desktop` and show as
  // blanks in the box's colours of the moment.
  std::vector<Cell> cells_;
  mutable Cell scratch_;
};

// A horizontal or vertical scroll bar with value, range and steps; Change is
// raised whenever the value changes, by the user or by the program. An
// attached bar lies in its form's border: a horizontal one in the bottom
// border row from the frame's second column, a vertical one in the right
// border column from the frame's second row, each three cells shorter than
// that side of the frame; it follows the frame when the form is resized.
class ScrollBar : public Control {
 public:
  enum class Orientation { kHorizontal, kVertical };
  ScrollBar(Form& owner, Control* container, std::string name, int index);

  Orientation GetOrientation() const { return orientation_; }
  void SetOrientation(Orientation o) {
    orientation_ = o;
    Changed();
  }
  bool Attached() const { return attached_; }
  void SetAttached(bool a);

  int Value() const { return value_; }
  void SetValue(int v);  // clamped to Min..Max
  int Min() const { return min_; }
  void SetMin(int v);
  int Max() const { return max_; }
  void SetMax(int v);
  int SmallChange() const { return smallChange_; }
  void SetSmallChange(int v) { smallChange_ = v; }
  int LargeChange() const { return largeChange_; }
  void SetLargeChange(int v) { largeChange_ = v; }

  bool TakesFocus() const override { return true; }
  bool TakesFormWheel() const override;
  bool LiesInBorder() const override { return attached_; }
  void Draw(Painter& p) override;
  bool HandleKey(const InputEvent& event) override;
  bool HandleMouse(int action, int button, int shift, int col, int row, int64_t timeMs) override;
  void OnMouseClick(int64_t) override {}
  void CancelMouse() override { dragging_ = false; }

 private:
  int Length() const;
  int ThumbPosition() const;  // in the track, -1 when there is no track
  void Step(int delta);       // towards Max for a positive delta

  Orientation orientation_ = Orientation::kHorizontal;
  bool dragging_ = false;
  bool attached_ = false;
  int value_ = 0, min_ = 0, max_ = 32767, smallChange_ = 1, largeChange_ = 1;
};

// The three-dimensional key of the keypad: a caption row in the key's colours
// whose last column holds a lower half block (0xDC), over a row of upper half
// blocks (0xDF) one column to the right; the shadow is black (dark grey on a
// black key) on the container's background. While held down (mouse button,
// Enter or Space) it is drawn one column to the right without its shadow.
// Click on a mouse click and on the release of Enter or Space; the second
// click of a double click raises DblClick and no Click.
class KeyButton : public Control {
 public:
  using Control::Control;

  bool TakesFocus() const override { return true; }
  void Draw(Painter& p) override;
  bool HandleKey(const InputEvent& event) override;
  bool UseAccessKey() override;
  bool HandleMouse(int action, int button, int shift, int col, int row, int64_t timeMs) override;
  void OnMouseClick(int64_t timeMs) override;
  void OnKeyClick() override;
  void CancelMouse() override;

 private:
  bool pressed_ = false;
  int64_t lastClickMs_ = -1000000;
  int64_t pressMs_ = 0;
  bool secondPress_ = false;  // the press that is under way makes a double click
};

}  // namespace forms
