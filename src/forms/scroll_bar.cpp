/*
 * Keeps an integer value between two bounds and lets keys, the mouse wheel, arrow presses and
 * thumb drags move it. Input ends in SetValue, directly or through Step, which clamps the value
 * and raises onChange only when it really changes. The bounds may run either way: with min above
 * max, moving forward lowers the value. ThumbPosition turns the value into a track cell, used both
 * to draw the thumb and to tell what a press has hit. A drag spans events, held in dragging_ from
 * the press on the thumb until the release.
 */
#include <algorithm>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/events.h"
#include "forms/form.h"
#include "forms/painter.h"

namespace forms {

ScrollBar::ScrollBar(Form& owner, Control* container, std::string name, int index)
    : Control(owner, container, std::move(name), index) {}

void ScrollBar::SetAttached(bool a) {
  attached_ = a;
  Changed();
  // Attached, the bar lies in the border and is clipped by it.
  Owner().NoteLayout();
  Owner().LayoutAttached();
}

void ScrollBar::SetValue(int v) {
  v = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
  if (v == value_) return;
  // Stored before the event goes out, so a handler that reads the value sees the new one.
  value_ = v;
  Changed();
  Raise(onChange);
}

void ScrollBar::SetMin(int v) {
  min_ = v;
  Changed();
  // Clamps the old value to the new range, which can raise onChange.
  SetValue(value_);
}

void ScrollBar::SetMax(int v) {
  max_ = v;
  Changed();
  SetValue(value_);
}

int ScrollBar::Length() const {
  return orientation_ == Orientation::kHorizontal ? Width() : Height();
}

// Counts from the first cell after the arrow; -1 means there is no room for a track. With length
// 12 and range 0 to 100, value 50 gives 50 * 9 / 100 = 4.
int ScrollBar::ThumbPosition() const {
  const int track = Length() - 2;
  if (track <= 0) return -1;
  if (max_ == min_) return 0;
  // In 64 bits, since the distance between two ints can overflow an int.
  const int64_t offset = static_cast<int64_t>(value_) - min_;
  const int64_t range = static_cast<int64_t>(max_) - min_;
  return static_cast<int>(std::clamp<int64_t>(offset * (track - 1) / range, 0, track - 1));
}

// A positive delta moves towards max: with min 100 and max 0, Step(10) takes 50 to 40.
void ScrollBar::Step(int delta) {
  const int64_t direction = max_ >= min_ ? 1 : -1;
  const int64_t v =
      std::clamp<int64_t>(value_ + direction * delta, std::min(min_, max_), std::max(min_, max_));
  SetValue(static_cast<int>(v));
}

void ScrollBar::Draw(Painter& p) {
  const Application& app = App();
  const bool enabled = IsEnabledAll();
  const int fg = enabled ? ForeColor() : app.DisplaySetting(setting::kDisabledColour) & 15;
  const int bg = BackColor();
  const bool horizontal = orientation_ == Orientation::kHorizontal;
  const int length = Length();
  const int across = horizontal ? Height() : Width();
  // The focus cue: the arrows in reverse colours.
  const bool focus = HasFocus();
  const int arrowFg = focus ? bg : fg;
  const int arrowBg = focus ? fg : bg;
  const int thumb = enabled ? ThumbPosition() : -1;
  for (int a = 0; a < across; ++a) {
    for (int i = 0; i < length; ++i) {
      uint8_t ch = 0xB0;
      int cellFg = fg;
      int cellBg = bg;
      if (length >= 2 && (i == 0 || i == length - 1)) {
        ch = i == 0 ? (horizontal ? 0x11 : 0x1E) : (horizontal ? 0x10 : 0x1F);
        cellFg = arrowFg;
        cellBg = arrowBg;
      } else if (i - 1 == thumb) {
        ch = 0xDB;
      }
      if (horizontal) {
        p.Put(a, i, ch, cellFg, cellBg);
      } else {
        p.Put(i, a, ch, cellFg, cellBg);
      }
    }
  }
}

bool ScrollBar::TakesFormWheel() const {
  return attached_ && orientation_ == Orientation::kVertical;
}

bool ScrollBar::HandleKey(const InputEvent& event) {
  switch (event.keyCode) {
    case key::kLeft:
    case key::kUp:
    case key::kRight:
    case key::kDown:
    case key::kPageUp:
    case key::kPageDown:
    case key::kHome:
    case key::kEnd:
      break;
    default:
      return false;
  }
  // Keys the bar has no use for have left above without a KeyPress. When this returns false the
  // value stays, yet the key counts as handled.
  if (!RaiseKeyPress(event)) return true;
  switch (event.keyCode) {
    case key::kLeft:
    case key::kUp:
      Step(-smallChange_);
      return true;
    case key::kRight:
    case key::kDown:
      Step(smallChange_);
      return true;
    case key::kPageUp:
      Step(-largeChange_);
      return true;
    case key::kPageDown:
      Step(largeChange_);
      return true;
    case key::kHome:
      SetValue(min_);
      return true;
    case key::kEnd:
      SetValue(max_);
      return true;
    default:
      return false;
  }
}

bool ScrollBar::HandleMouse(int action, int, int, int col, int row, int64_t) {
  using Action = InputEvent::MouseAction;
  const int at = orientation_ == Orientation::kHorizontal ? col : row;
  const int length = Length();
  switch (static_cast<Action>(action)) {
    case Action::kWheelUp:
      Step(-smallChange_);
      return true;
    case Action::kWheelDown:
      Step(smallChange_);
      return true;
    case Action::kPress: {
      // A new press ends any earlier drag; only one on the thumb starts another.
      dragging_ = false;
      if (length <= 0) return true;
      if (at <= 0) {
        Step(-smallChange_);
      } else if (at >= length - 1) {
        Step(smallChange_);
      } else {
        const int thumb = ThumbPosition();
        // Thumb 4 lies on cell 5, as the arrow takes cell 0: a press on cell 3 pages back, one on
        // cell 8 pages forward.
        if (at - 1 < thumb) {
          Step(-largeChange_);
        } else if (at - 1 > thumb) {
          Step(largeChange_);
        } else {
          dragging_ = true;
        }
      }
      return true;
    }
    case Action::kDrag: {
      const int track = length - 2;
      if (!dragging_ || track <= 0) return true;
      // A pointer beyond the track holds at its nearest end.
      const int64_t cell = std::clamp(at - 1, 0, track - 1);
      const int64_t range = static_cast<int64_t>(max_) - min_;
      // The first track cell gives min and the last gives max; a track of one cell always gives
      // min, which avoids dividing by zero.
      SetValue(static_cast<int>(min_ + (track > 1 ? cell * range / (track - 1) : 0)));
      return true;
    }
    case Action::kRelease:
      dragging_ = false;
      return true;
    default:
      return false;
  }
}

}  // namespace forms
