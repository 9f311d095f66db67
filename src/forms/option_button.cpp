/*
 * Keeps at most one button selected among the option buttons of one container on a form, and moves
 * that selection by key or mouse. The access key, arrows, Space and the mouse click all end in
 * SetValue(true), which clears the others silently before raising Click. SetValue(false) raises
 * nothing.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/events.h"
#include "forms/form.h"
#include "forms/painter.h"

namespace forms {

void OptionButton::SetValue(bool v) {
  if (!v) {
    if (value_) Changed();
    value_ = false;
    return;
  }
  for (const auto& c : Owner().Controls()) {
    auto* other = dynamic_cast<OptionButton*>(c.get());
    if (other && other != this && other->Container() == Container() && other->value_) {
      other->value_ = false;
      other->Changed();
    }
  }
  if (!value_) Changed();
  value_ = true;
  // Also when it was selected already: the program's handlers expect a
  // Click for every selection it makes.
  Raise(onClick);
}

void OptionButton::Draw(Painter& p) { DrawChoice(p, *this, value_ ? "(\x07)" : "( )"); }

bool OptionButton::UseAccessKey() {
  SetFocus();
  SetValue(true);
  return true;
}

bool OptionButton::HandleKey(const InputEvent& event) {
  int delta = 0;
  switch (event.keyCode) {
    case key::kUp:
    case key::kLeft:
      delta = -1;
      break;
    case key::kDown:
    case key::kRight:
      delta = 1;
      break;
    case key::kSpace:
      // Space on a selected button stops here, because SetValue(true) would raise Click again.
      if (RaiseKeyPress(event) && !value_) SetValue(true);
      return true;
    default:
      return false;
  }
  if (!RaiseKeyPress(event)) return true;
  std::vector<OptionButton*> group;
  for (const auto& c : Owner().Controls()) {
    auto* o = dynamic_cast<OptionButton*>(c.get());
    // This button is kept even when it cannot take the focus, so the find below always succeeds.
    if (o && o->Container() == Container() && (o == this || o->CanFocus())) group.push_back(o);
  }
  std::sort(group.begin(), group.end(), [](const OptionButton* a, const OptionButton* b) {
    return std::pair(a->TabIndex(), a->CreationOrder()) <
           std::pair(b->TabIndex(), b->CreationOrder());
  });
  const int n = static_cast<int>(group.size());
  if (n < 2) return true;
  const int at = static_cast<int>(std::find(group.begin(), group.end(), this) - group.begin());
  // Adding n keeps the index from going negative: with n 3, at 0 and delta -1, (-1 + 3) % 3 gives
  // 2, the last button.
  OptionButton* next = group[((at + delta) % n + n) % n];
  next->SetFocus();
  next->SetValue(true);
  return true;
}

bool OptionButton::HandleMouse(int, int, int, int, int, int64_t) { return true; }

void OptionButton::OnMouseClick(int64_t) { SetValue(true); }

}  // namespace forms
