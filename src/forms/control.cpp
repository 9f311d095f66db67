/*
 * Holds the behaviour controls share: geometry, visibility, enabling, access keys and focus. A
 * setter that alters the look stores the value and calls Changed(), which reports the control's
 * screen cells to its form for the next present. State queries climb the container_ chain towards
 * the form. A form is a Control whose owner_ is itself, which is why several methods compare
 * &owner_ with this.
 */
#include "forms/control.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "forms/application.h"
#include "forms/events.h"
#include "forms/form.h"
#include "forms/painter.h"

namespace forms {

Control::Control(Form& owner, Control* container, std::string name, int index)
    : owner_(owner), container_(container), name_(std::move(name)), index_(index) {}

Control::~Control() {
  // Controls die with their form, while the form is still whole (its
  // destructor lets go of them first): forget the focus pointer to us.
  if (&owner_ != this && owner_.ActiveControl() == this) owner_.SetActiveControl(nullptr);
}

[[gnu::hot]] Application& Control::App() const { return owner_.App(); }

[[gnu::hot]] void Control::Changed() {
  if (&owner_ == this) {
    owner_.NoteRedraw();
  } else {
    owner_.NoteDamage(ScreenRect());
  }
}

void Control::RaiseClickPressed(bool& pressed) {
  // The click handler may destroy the form and this control with it. Release checks the token
  // before touching `pressed` or the control, and being a destructor it also runs when the handler
  // throws.
  const auto alive = owner_.AliveToken();
  pressed = true;
  Changed();
  struct Release {
    std::weak_ptr<bool> alive;
    bool& pressed;
    Control& control;
    ~Release() {
      if (alive.expired()) return;
      pressed = false;
      control.Changed();
    }
  } release{alive, pressed, *this};
  Raise(onClick);
}

void Control::SetBounds(int top, int left, int height, int width) {
  // Positions far outside the screen are harmless but must not overflow
  // when containers' offsets are added up.
  top = std::clamp(top, -32768, 32767);
  left = std::clamp(left, -32768, 32767);
  height = std::clamp(height, 0, 32767);
  width = std::clamp(width, 0, 32767);
  // Compared after clamping, so a height of -5 on a control already 0 high changes nothing.
  if (top == top_ && left == left_ && height == height_ && width == width_) return;
  // Where it was and where it goes.
  Changed();
  top_ = top;
  left_ = left;
  height_ = height;
  width_ = width;
  owner_.NoteLayout();
  Changed();
}

void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  owner_.NoteLayout();
  Changed();
  owner_.ValidateFocus();
}

// Does the work of SetVisible without ValidateFocus(), so the focus may stay on a control this
// hides.
void Control::SetVisibleFlag(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  owner_.NoteLayout();
  Changed();
}

void Control::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Changed();
  owner_.ValidateFocus();
}

char Control::AccessKey() const {
  const ParsedCaption parsed = ParseCaption(caption_);
  if (parsed.accessPos < 0) return 0;
  // Unsigned, since isprint and toupper are undefined for negative values other than EOF. "E&xit"
  // yields 'X'; a blank or a byte from 0x80 up yields 0.
  const auto c = static_cast<unsigned char>(parsed.text[parsed.accessPos]);
  if (c == ' ' || c >= 0x80 || !std::isprint(c)) return 0;
  return static_cast<char>(std::toupper(c));
}

std::string Control::DisplayCaption() const { return ParseCaption(caption_).text; }

[[gnu::hot]] bool Control::IsShownInForm() const {
  // For the form itself the loop body never runs, so even a hidden form gives true here.
  for (const Control* c = this; c && c != &owner_; c = c->container_) {
    if (!c->visible_) return false;
  }
  return true;
}

bool Control::IsEnabledInForm() const {
  for (const Control* c = this; c && c != &owner_; c = c->container_) {
    if (!c->enabled_) return false;
  }
  return true;
}

[[gnu::hot]] bool Control::IsEnabledAll() const { return IsEnabledInForm() && owner_.enabled_; }

bool Control::CanFocusInForm() const {
  return &owner_ != this && TakesFocus() && IsShownInForm() && IsEnabledInForm();
}

bool Control::IsShown() const {
  if (&owner_ == this) return visible_ && owner_.Loaded();
  return IsShownInForm() && owner_.IsShown() && owner_.GetWindowState() != WindowState::kMinimized;
}

bool Control::CanFocus() const { return CanFocusInForm() && IsShown() && owner_.enabled_; }

void Control::SetFocus() {
  // The form's own state is not tested, so a control on a hidden form can still become that form's
  // focused control.
  if (!CanFocusInForm()) return;
  owner_.ChangeFocus(this);
  // The focus inside a minimized window waits there for its restoring; the
  // keyboard stays with the window that has it.
  if (owner_.IsShown() && owner_.GetWindowState() != WindowState::kMinimized) {
    App().ActivateForm(owner_);
  }
}

[[gnu::hot]] bool Control::HasFocus() const {
  // Each form keeps its own active control, so its form must be the active one too.
  return &owner_ != this && owner_.ActiveControl() == this && App().ActiveForm() == &owner_;
}

[[gnu::hot]] Rect Control::ScreenRect() const {
  int row = top_;
  int col = left_;
  if (&owner_ != this) {
    // The form's own offset is added before the break. A control at 2,3 in a frame at 4,5 (inner
    // offset 1,1) on a form at 1,10 with the same inner offset lands on row 2+5+2 = 9, column
    // 3+6+11 = 20.
    for (const Control* c = container_; c; c = c->container_) {
      row += c->top_ + c->InnerTop();
      col += c->left_ + c->InnerLeft();
      if (c == &owner_) break;
    }
  }
  return Rect{row, col, height_, width_};
}

bool Control::HandleKey(const InputEvent&) { return false; }

bool Control::UseAccessKey() {
  if (TakesFocus()) {
    SetFocus();
  } else if (Control* next = owner_.NextTabStop(this, false)) {
    next->SetFocus();
  }
  // True even when no tab stop was found, so the key counts as used.
  return true;
}

bool Control::RaiseKeyPress(const InputEvent& event, uint8_t& ch) {
  return App().RaiseKeyPress(*this, event, ch);
}

bool Control::RaiseKeyPress(const InputEvent& event) {
  uint8_t ch = 0;
  return RaiseKeyPress(event, ch);
}

bool Control::HandleMouse(int, int, int, int, int, int64_t) { return false; }

void Control::OnMouseClick(int64_t) { Raise(onClick); }

}  // namespace forms
