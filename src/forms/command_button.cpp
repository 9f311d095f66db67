#include <algorithm>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/events.h"
#include "forms/form.h"
#include "forms/painter.h"

namespace forms {

void CommandButton::Draw(Painter& p) {
  const Application& app = App();
  const int h = Height();
  const int w = Width();
  const int face = BackColor();
  const int around = Container() ? Container()->BackColor() : face;
  const bool enabled = IsEnabledAll();
  // The caption is drawn in the screen-wide button-text colour, not the
  // button's own ForeColor.
  const int textFg = enabled ? app.DisplaySetting(setting::kButtonTextColour) & 15
                             : app.DisplaySetting(setting::kDisabledColour) & 15;
  const int accessFg = enabled ? app.DisplaySetting(setting::kAccessKeyColour) & 15 : textFg;
  const bool threeD = app.DisplaySetting(setting::kThreeD) != 0;
  const int middle = h / 2;

  p.Fill(0, 0, h, w, ' ', textFg, face);
  if (h >= 3) {
    if (threeD) {
      // A light edge above the face and a dark one below, each half a row,
      // swapped while the button is held down.
      p.Fill(0, 0, 1, w, 0xDC, pressed_ ? Darker(face) : Lighter(face), around);
      p.Fill(h - 1, 0, 1, w, 0xDF, pressed_ ? Lighter(face) : Darker(face), around);
    } else {
      p.Box(0, 0, h, w, LineStyle::kSingle, textFg, face);
    }
  }

  const ParsedCaption caption = ParseCaption(Caption());
  const int areaLeft = w >= 3 ? 1 : 0;
  const int areaWidth = w >= 3 ? w - 2 : w;
  const int length = std::min(static_cast<int>(caption.text.size()), areaWidth);
  int start = areaLeft + (areaWidth - length) / 2;
  if (pressed_ && start + length < areaLeft + areaWidth) ++start;
  DrawCaption(p, middle, start, caption, areaLeft + areaWidth - start, textFg, face, accessFg);

  // The focus cue: arrows at both ends of the caption row.
  if (HasFocus() && w >= 2) {
    p.Put(middle, 0, 0x10, textFg, face);
    p.Put(middle, w - 1, 0x11, textFg, face);
  }
}

bool CommandButton::HandleKey(const InputEvent& event) {
  if (event.keyCode != key::kEnter && event.keyCode != key::kSpace) return false;
  if (RaiseKeyPress(event)) App().QueueKeyClick(*this);
  return true;
}

bool CommandButton::UseAccessKey() {
  // Clicked; focused too where Tab could stop.
  if (TabStop()) SetFocus();
  App().QueueKeyClick(*this);
  return true;
}

void CommandButton::OnKeyClick() {
  // Shown pressed while its Click handler runs.
  RaiseClickPressed(pressed_);
}

bool CommandButton::HandleMouse(int action, int, int, int col, int row, int64_t) {
  using Action = InputEvent::MouseAction;
  const bool inside = row >= 0 && row < Height() && col >= 0 && col < Width();
  switch (static_cast<Action>(action)) {
    case Action::kPress:
      pressed_ = true;
      Changed();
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

}  // namespace forms
