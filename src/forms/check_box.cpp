#include <algorithm>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/events.h"
#include "forms/painter.h"

namespace forms {

void CheckBox::SetValue(int v) {
  value_ = std::clamp(v, 0, 2);
  // Also when unchanged: the program's handlers expect a Click for every
  // value it sets.
  Raise(onClick);
}

void CheckBox::Draw(Painter& p) {
  const Application& app = App();
  const bool enabled = IsEnabledAll();
  const int fg = enabled ? ForeColor() : app.DisplaySetting(setting::kDisabledColour) & 15;
  const int bg = BackColor();
  const int accessFg = enabled ? app.DisplaySetting(setting::kAccessKeyColour) & 15 : fg;
  const bool focus = HasFocus();
  const ParsedCaption caption = ParseCaption(Caption());
  p.Fill(0, 0, Height(), Width(), ' ', fg, bg);
  static constexpr uint8_t kMarks[] = {' ', 'X', 0xB1};
  const bool markCue = focus && caption.text.empty();
  const int markFg = markCue ? bg : fg;
  const int markBg = markCue ? fg : bg;
  p.Put(0, 0, '[', markFg, markBg);
  p.Put(0, 1, kMarks[value_], markFg, markBg);
  p.Put(0, 2, ']', markFg, markBg);
  if (focus && !caption.text.empty()) {
    DrawCaption(p, 0, 4, caption, Width() - 4, bg, fg, accessFg);
  } else {
    DrawCaption(p, 0, 4, caption, Width() - 4, fg, bg, accessFg);
  }
}

bool CheckBox::HandleKeyDown(int keyCode, int, uint8_t) {
  if (keyCode != key::kSpace) return false;
  SetValue(value_ == 0 ? 1 : 0);
  return true;
}

bool CheckBox::HandleMouse(int, int, int, int, int, int64_t) { return true; }

void CheckBox::OnMouseClick(int64_t) { SetValue(value_ == 0 ? 1 : 0); }

}  // namespace forms
