#include <algorithm>
#include <utility>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/events.h"
#include "forms/form.h"
#include "forms/painter.h"

namespace forms {
namespace {

constexpr int64_t kDoubleClickMs = 500;
constexpr int64_t kLongAgo = -1000000;

// The caption colour that marks the focused key: one that stands out on the
// key's face whatever its colour.
int FocusFore(int face, int fore) {
  int cue = 4;                            // red on light faces
  if (face <= 6 || face == 8) cue = 15;   // white on dark ones
  if (face == 12 || face == 13) cue = 1;  // blue on pink and rose
  if (cue == fore) cue = face == 15 || face == 14 ? 1 : 14;
  return cue;
}

}  // namespace

[[gnu::hot]] void KeyButton::Draw(Painter& p) {
  const Application& app = App();
  const int h = Height();
  const int w = Width();
  int face = BackColor();
  const int around = Container() ? Container()->BackColor() : face;
  const int shadow = face == 0 ? 8 : 0;
  const bool enabled = IsEnabledAll();
  int fg = enabled ? ForeColor() : app.DisplaySetting(setting::kDisabledColour) & 15;
  if (enabled && HasFocus()) {
    if (app.DisplaySetting(setting::kThreeD) != 0) {
      fg = FocusFore(face, fg);
    } else {
      // The flat look belongs to the black-and-white scheme, where a
      // coloured caption would stand out wrongly: reverse the face instead.
      std::swap(face, fg);
    }
  }
  const int accessFg = enabled ? app.DisplaySetting(setting::kAccessKeyColour) & 15 : fg;

  p.Fill(0, 0, h, w, ' ', 0, around);
  // The face is one column narrower than the key; held down it moves into
  // the shadow's column and the shadow goes.
  const int faceWidth = std::max(0, w - 1);
  const int shiftCol = pressed_ ? 1 : 0;
  p.Fill(0, shiftCol, 1, faceWidth, ' ', fg, face);
  const ParsedCaption caption = ParseCaption(Caption());
  const int length = std::min(static_cast<int>(caption.text.size()), faceWidth);
  const int start = AlignedStart(GetAlignment(), length, faceWidth);
  DrawCaption(p, 0, shiftCol + start, caption, faceWidth - start, fg, face, accessFg);
  if (!pressed_ && w >= 1) {
    p.Put(0, w - 1, 0xDC, shadow, around);
    if (h >= 2) p.Fill(1, 1, 1, w - 1, 0xDF, shadow, around);
  }
}

bool KeyButton::HandleKey(const InputEvent& event) {
  if (event.keyCode != key::kEnter && event.keyCode != key::kSpace) return false;
  if (RaiseKeyPress(event)) App().QueueKeyClick(*this);
  return true;
}

bool KeyButton::UseAccessKey() {
  // Clicked; focused too where Tab could stop.
  if (TabStop()) SetFocus();
  App().QueueKeyClick(*this);
  return true;
}

void KeyButton::OnKeyClick() {
  // A key's click never makes the first half of a double click.
  lastClickMs_ = kLongAgo;
  RaiseClickPressed(pressed_);
}

bool KeyButton::HandleMouse(int action, int, int, int col, int row, int64_t timeMs) {
  using Action = InputEvent::MouseAction;
  const bool inside = row >= 0 && row < Height() && col >= 0 && col < Width();
  switch (static_cast<Action>(action)) {
    case Action::kPress:
      pressed_ = true;
      Changed();
      pressMs_ = timeMs;
      secondPress_ = timeMs - lastClickMs_ < kDoubleClickMs;
      return true;
    case Action::kDrag:
      if (pressed_ != inside) Changed();
      pressed_ = inside;
      return true;
    case Action::kRelease:
      pressed_ = false;
      Changed();
      return true;
    default:
      return false;
  }
}

void KeyButton::OnMouseClick(int64_t) {
  if (secondPress_) {
    // The second click of a double click: DblClick only, and a third click
    // starts afresh.
    secondPress_ = false;
    lastClickMs_ = kLongAgo;
    Raise(onDblClick);
    return;
  }
  lastClickMs_ = pressMs_;
  Raise(onClick);
}

void KeyButton::CancelMouse() {
  pressed_ = false;
  Changed();
  secondPress_ = false;
}

}  // namespace forms
