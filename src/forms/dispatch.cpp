// Input dispatch: keys to the focused control with the toolkit's own keys
// (Tab, access keys, default and cancel buttons) in between, the mouse to
// the control under it; the window manager (title bar, control menu, moving
// and sizing) sees both first.
#include <algorithm>
#include <utility>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/form.h"
#include "forms/painter.h"

namespace forms {
namespace {

using Action = InputEvent::MouseAction;

std::pair<int, int> TabKeyOf(const Control& c) { return {c.TabIndex(), c.CreationOrder()}; }

// Mouse coordinates are relative to a control's top-left cell; for a form,
// to its inner area.
std::pair<int, int> Relative(const Control& c, int row, int col) {
  const Rect r = c.ScreenRect();
  if (&c.Owner() == &c) return {col - r.left - c.InnerLeft(), row - r.top - c.InnerTop()};
  return {col - r.left, row - r.top};
}

}  // namespace

// --- keyboard ----------------------------------------------------------------

void Application::DispatchKey(const InputEvent& event) {
  if (onInterrupt && IsInterruptKey(event)) {
    onInterrupt();
    return;
  }
  // The control menu, moving and sizing, Alt+Space and minimized forms.
  if (windows_.HandleKey(event)) {
    windows_.NoteChange();
    return;
  }
  const int code = event.keyCode;
  const int shiftState = event.shiftState;
  const bool alt = (shiftState & shift::kAlt) != 0;

  // The click slot and the KeyPress state belong to this key for as long as
  // it is handled, also while a handler runs a nested loop that handles keys
  // of its own.
  struct KeyGuard {
    Control*& slot;
    Control* savedSlot;
    KeyInHand& key;
    KeyInHand savedKey;
    ~KeyGuard() {
      slot = savedSlot;
      key = savedKey;
    }
  } keyGuard{pendingKeyClick_, pendingKeyClick_, key_, key_};
  pendingKeyClick_ = nullptr;
  key_ = KeyInHand{};
  key_.active = true;

  auto focused = [this]() -> Control* {
    Control* c = ActiveControl();
    return c && c->CanFocus() ? c : nullptr;
  };
  // Where a KeyPress handler moved the focus (or changed the character of a
  // key no control had taken), the control that has the focus now gets the
  // key to handle, as the character stands now.
  auto handOn = [&](Control* from) {
    if (key_.swallowed) return;
    Control* now = focused();
    if (now && (now != from || key_.ch != event.ch)) now->HandleKey(event);
  };

  // 1. KeyDown to the program.
  if (Control* c = focused(); c && c->onKeyDown) c->onKeyDown(c->Index(), code, shiftState);
  if (!ActiveForm()) return;

  // 2. The focused control sees the key first; once it raised KeyPress the
  //    key is its own.
  bool used = false;
  if (Control* c = focused()) {
    used = c->HandleKey(event);
    if (key_.pressRaised) {
      used = true;
      if (Control* to = key_.handTo; to && to == focused() && !key_.swallowed) to->HandleKey(event);
    }
  }

  // 3. The toolkit's own keys.
  Form* form = used ? nullptr : ActiveForm();
  if (form) {
    Control* focus = focused();
    if (code == key::kTab && !(shiftState & (shift::kAlt | shift::kCtrl))) {
      if (Control* next = form->NextTabStop(focus, (shiftState & shift::kShift) != 0)) {
        next->SetFocus();
      }
      used = true;
    } else if (alt) {
      if (const char letter = AccessLetter(event)) used = HandleAccessKey(*form, letter);
    } else if (code == key::kEnter) {
      if (CommandButton* b = form->DefaultButton()) {
        QueueKeyClick(*b);
        used = true;
      }
    } else if (code == key::kEscape) {
      if (CommandButton* b = form->CancelButton()) {
        QueueKeyClick(*b);
        used = true;
      }
    }
  }

  // 4. KeyPress for a typed character nobody used; 0 swallows it.
  if (!used && event.ch != 0 && !alt) {
    if (Control* c = focused()) {
      uint8_t ch = 0;
      RaiseKeyPress(*c, event, ch);
      handOn(c);
    }
  }

  Control* pending = pendingKeyClick_;
  pendingKeyClick_ = nullptr;
  const std::weak_ptr<bool> pendingAlive =
      pending ? pending->Owner().AliveToken() : std::weak_ptr<bool>();

  // 5. KeyUp to whichever control has the focus now.
  if (Control* c = focused(); c && c->onKeyUp) c->onKeyUp(c->Index(), code, shiftState);

  // 6. The button's click, as the key is "released".
  if (pending && !pendingAlive.expired() && pending->IsShown() && pending->IsEnabledAll()) {
    pending->OnKeyClick();
  }
}

bool Application::RaiseKeyPress(Control& control, const InputEvent& event, uint8_t& ch) {
  const bool typed = event.ch != 0 && (event.shiftState & shift::kAlt) == 0;
  if (!key_.active) {
    // Outside a key's dispatch: just the handler.
    ch = event.ch;
    if (typed && control.onKeyPress) control.onKeyPress(control.Index(), ch);
    return !(typed && ch == 0);
  }
  if (!key_.pressRaised) {
    key_.pressRaised = true;
    key_.ch = event.ch;
    if (typed && control.onKeyPress) {
      const auto alive = control.Owner().AliveToken();
      uint8_t handled = event.ch;
      control.onKeyPress(control.Index(), handled);
      if (alive.expired()) {
        key_.swallowed = true;
        ch = 0;
        return false;
      }
      key_.ch = handled;
      key_.swallowed = handled == 0;
      if (ActiveControl() != &control) key_.handTo = ActiveControl();
    }
  }
  ch = key_.ch;
  if (key_.swallowed) return false;
  return ActiveControl() == &control && control.CanFocus();
}

bool Application::HandleAccessKey(Form& form, char letter) {
  std::vector<Control*> matches;
  for (const auto& c : form.Controls()) {
    if (c->AccessKey() == letter && c->IsShown() && c->IsEnabledAll()) matches.push_back(c.get());
  }
  if (matches.empty()) return false;
  std::sort(matches.begin(), matches.end(),
            [](const Control* a, const Control* b) { return TabKeyOf(*a) < TabKeyOf(*b); });
  // Repeating a key that several captions share goes round them.
  Control* target = matches.front();
  if (const Control* focus = form.ActiveControl()) {
    for (Control* c : matches) {
      if (TabKeyOf(*c) > TabKeyOf(*focus)) {
        target = c;
        break;
      }
    }
  }
  return target->UseAccessKey();
}

// --- mouse -------------------------------------------------------------------

void Application::DispatchMouse(const InputEvent& event) {
  // The control menu, moving and sizing.
  if (windows_.HandleMouse(event)) {
    windows_.NoteChange();
    return;
  }
  if (capture_) {
    CapturedMouse(event);
    return;
  }
  switch (event.action) {
    case Action::kPress:
      MousePress(event);
      break;
    case Action::kWheelUp:
    case Action::kWheelDown:
      MouseWheel(event);
      break;
    default:
      break;
  }
}

Control* Application::ControlAt(Form& form, int row, int col) const {
  const auto& controls = form.Controls();
  // The last drawn is on top.
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    Control* c = it->get();
    if (!c->IsShownInForm()) continue;
    if (Intersect(c->ScreenRect(), ClipOf(*c)).Contains(row, col)) return c;
  }
  return &form;
}

void Application::MousePress(const InputEvent& event) {
  Form* form = windows_.FormAt(event.row, event.col);
  if (!form || windows_.IsBlocked(*form) || !form->Enabled()) return;
  const auto alive = form->AliveToken();
  if (ActiveForm() != form) {
    windows_.BringToFront(*form);
    windows_.UpdateActivation();
    if (alive.expired() || !form->IsShown()) return;
  }
  // Only the left button works the windows and clicks controls; the others
  // bring a window to the front and report MouseDown and MouseUp, nothing
  // more (a right click on a key must not press it).
  const bool left = event.button == mouse::kLeft;
  if (!left) {
    if (form->GetWindowState() == WindowState::kMinimized) return;
    Control* c = ControlAt(*form, event.row, event.col);
    if (c == form || !c->IsEnabledAll()) return;
    capture_ = c;
    captureAlive_ = alive;
    captureButton_ = event.button;
    const auto [x, y] = Relative(*c, event.row, event.col);
    if (c->onMouseDown) c->onMouseDown(c->Index(), event.button, event.shiftState, x, y);
    return;
  }
  // The window's frame: its minimized strip, title bar and sizing corner.
  if (windows_.HandleFramePress(*form, event)) {
    windows_.NoteChange();
    return;
  }

  Control* c = ControlAt(*form, event.row, event.col);
  if (!c->IsEnabledAll()) return;
  // A click focuses what Tab could reach; buttons that are no tab stops
  // leave the focus where it is.
  if (c != form && c->TakesFocus() && c->TabStop()) {
    c->SetFocus();
    if (alive.expired() || !c->IsShown()) return;
  }
  capture_ = c;
  captureAlive_ = alive;
  captureButton_ = event.button;
  const auto [x, y] = Relative(*c, event.row, event.col);
  c->HandleMouse(static_cast<int>(Action::kPress), event.button, event.shiftState, x, y,
                 event.timeMs);
  if (alive.expired() || capture_ != c) return;
  if (c->onMouseDown) c->onMouseDown(c->Index(), event.button, event.shiftState, x, y);
}

void Application::CapturedMouse(const InputEvent& event) {
  Control* c = capture_;
  const auto alive = captureAlive_;
  if (alive.expired()) {
    capture_ = nullptr;
    return;
  }
  const auto [x, y] = Relative(*c, event.row, event.col);
  const bool left = captureButton_ == mouse::kLeft;
  if (event.action == Action::kDrag) {
    if (left) {
      c->HandleMouse(static_cast<int>(Action::kDrag), event.button, event.shiftState, x, y,
                     event.timeMs);
    }
    return;
  }
  // Another button let go (0: a terminal that does not say which) leaves
  // the press under way alone.
  if (event.action != Action::kRelease || (event.button != 0 && event.button != captureButton_)) {
    return;
  }
  capture_ = nullptr;
  captureAlive_.reset();
  // MouseUp names the button that was pressed, also where the terminal's
  // release did not say which.
  const int button = captureButton_;
  if (!left) {
    if (c->onMouseUp) c->onMouseUp(c->Index(), button, event.shiftState, x, y);
    return;
  }
  const bool inside =
      c->IsShown() &&
      (&c->Owner() == c ? c->ScreenRect().Contains(event.row, event.col)
                        : Intersect(c->ScreenRect(), ClipOf(*c)).Contains(event.row, event.col));
  c->HandleMouse(static_cast<int>(Action::kRelease), button, event.shiftState, x, y, event.timeMs);
  if (alive.expired()) return;
  if (c->onMouseUp) c->onMouseUp(c->Index(), button, event.shiftState, x, y);
  if (alive.expired()) return;
  if (inside && c->IsShown() && c->IsEnabledAll()) c->OnMouseClick(event.timeMs);
}

void Application::MouseWheel(const InputEvent& event) {
  Form* form = windows_.FormAt(event.row, event.col);
  if (!form || windows_.IsBlocked(*form) || !form->Enabled() ||
      form->GetWindowState() == WindowState::kMinimized) {
    return;
  }
  Control* c = ControlAt(*form, event.row, event.col);
  if (!c->IsEnabledAll()) return;
  const auto [x, y] = Relative(*c, event.row, event.col);
  if (c->HandleMouse(static_cast<int>(event.action), event.button, event.shiftState, x, y,
                     event.timeMs)) {
    return;
  }
  // Over what has no use for the wheel (a text area, the window itself) it
  // scrolls the window as its vertical bar on the frame would.
  for (const auto& control : form->Controls()) {
    if (control->TakesFormWheel() && control->IsShownInForm() && control->IsEnabledAll()) {
      control->HandleMouse(static_cast<int>(event.action), event.button, event.shiftState, 0, 0,
                           event.timeMs);
      return;
    }
  }
}

}  // namespace forms
