/*
 * Keeps a value from 0 to 2; key, access key and mouse click all toggle it through SetValue, so
 * each raises Click.
 */
#include <algorithm>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/events.h"
#include "forms/painter.h"

namespace forms {

void CheckBox::SetValue(int v) {
  // The clamp keeps value_ a valid index into kMarks: 5 becomes 2.
  value_ = std::clamp(v, 0, 2);
  Changed();
  // Also when unchanged: the program's handlers expect a Click for every
  // value it sets.
  Raise(onClick);
}

void CheckBox::Draw(Painter& p) {
  static constexpr char kMarks[] = {' ', 'X', '\xB1'};
  const char mark[] = {'[', kMarks[value_], ']'};
  DrawChoice(p, *this, std::string_view(mark, sizeof mark));
}

bool CheckBox::HandleKey(const InputEvent& event) {
  if (event.keyCode != key::kSpace) return false;
  // When RaiseKeyPress returns false the value stays, yet the key counts as handled. Toggling 2
  // gives 0.
  if (RaiseKeyPress(event)) SetValue(value_ == 0 ? 1 : 0);
  return true;
}

bool CheckBox::UseAccessKey() {
  SetFocus();
  SetValue(value_ == 0 ? 1 : 0);
  return true;
}

bool CheckBox::HandleMouse(int, int, int, int, int, int64_t) { return true; }

void CheckBox::OnMouseClick(int64_t) { SetValue(value_ == 0 ? 1 : 0); }

}  // namespace forms
