// Input dispatch: keys to the focused control with the toolkit's own keys
// (Tab, access keys, default and cancel buttons) in between, the mouse to
// the control under it, and the window manager (title bar, control menu,
// moving and sizing).
#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/form.h"
#include "forms/painter.h"

namespace forms {
namespace {

constexpr int64_t kDoubleClickMs = 500;

constexpr std::array<std::string_view, 6> kMenuLabels = {
    "&Restore", "&Move", "&Size", "Mi&nimize", "Ma&ximize", "&Close",
};
constexpr int kMenuWidth = 13;
constexpr int kMenuHeight = static_cast<int>(kMenuLabels.size()) + 2;

using Action = InputEvent::MouseAction;

// The letter of an Alt+key combination, upper case; 0 for none.
char AccessLetter(int keyCode, uint8_t ch) {
  if ((keyCode >= key::kA && keyCode <= key::kA + 25) ||
      (keyCode >= key::k0 && keyCode <= key::k0 + 9)) {
    return static_cast<char>(keyCode);
  }
  if (ch > ' ' && ch < 0x7F) return static_cast<char>(std::toupper(ch));
  return 0;
}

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
  if (menu_.form) {
    MenuKey(event);
    return;
  }
  if (track_.mode != TrackMode::kNone) {
    if (track_.keyboard) {
      TrackKey(event);
      return;
    }
    EndTracking(true);
  }
  Form* form = ActiveForm();
  if (!form || !form->Enabled()) return;
  const int code = event.keyCode;
  const int shiftState = event.shiftState;
  const bool alt = (shiftState & shift::kAlt) != 0;
  if (alt && code == key::kSpace) {
    OpenControlMenu(*form);
    return;
  }
  if (form->GetWindowState() == WindowState::kMinimized) {
    if (code == key::kEnter) form->SetWindowState(form->StateBeforeMinimize());
    return;
  }

  // The click slot belongs to this key for as long as it is handled, also
  // while a handler runs a nested loop that handles keys of its own.
  struct SlotGuard {
    Control*& slot;
    Control* saved;
    ~SlotGuard() { slot = saved; }
  } slotGuard{pendingKeyClick_, pendingKeyClick_};
  pendingKeyClick_ = nullptr;

  auto focused = [this]() -> Control* {
    Control* c = ActiveControl();
    return c && c->CanFocus() ? c : nullptr;
  };

  // 1. KeyDown to the program.
  if (Control* c = focused(); c && c->onKeyDown) c->onKeyDown(c->Index(), code, shiftState);

  // 2. The toolkit's own keys.
  form = ActiveForm();
  if (!form) return;
  Control* focus = focused();
  bool used = false;
  if (code == key::kTab && !(shiftState & (shift::kAlt | shift::kCtrl))) {
    if (Control* next = form->NextTabStop(focus, (shiftState & shift::kShift) != 0)) {
      next->SetFocus();
    }
    used = true;
  } else if (alt) {
    if (const char letter = AccessLetter(code, event.ch)) used = UseAccessKey(*form, letter);
  } else if (code == key::kEnter && !(focus && focus->UsesEnter())) {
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

  // 3. KeyPress for a typed character; 0 swallows it.
  uint8_t ch = event.ch;
  if (!used && ch != 0 && !alt) {
    if (Control* c = focused(); c && c->onKeyPress) {
      uint8_t typed = ch;
      c->onKeyPress(c->Index(), typed);
      if (typed == 0) used = true;
      ch = typed;
    }
  }

  // 4. The control's own handling.
  if (!used) {
    if (Control* c = focused()) c->HandleKeyDown(code, shiftState, ch);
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

bool Application::UseAccessKey(Form& form, char letter) {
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
  if (auto* option = dynamic_cast<OptionButton*>(target)) {
    option->SetFocus();
    option->SetValue(true);
  } else if (auto* check = dynamic_cast<CheckBox*>(target)) {
    check->SetFocus();
    check->SetValue(check->Value() == 0 ? 1 : 0);
  } else if (dynamic_cast<CommandButton*>(target) || dynamic_cast<KeyButton*>(target)) {
    if (target->TabStop()) target->SetFocus();
    QueueKeyClick(*target);
  } else if (target->TakesFocus()) {
    target->SetFocus();
  } else if (Control* next = form.NextTabStop(target, false)) {
    next->SetFocus();
  }
  return true;
}

// --- mouse -------------------------------------------------------------------

void Application::DispatchMouse(const InputEvent& event) {
  if (menu_.form) {
    MenuMouse(event);
    return;
  }
  if (track_.mode != TrackMode::kNone) {
    if (!track_.keyboard) {
      TrackMouse(event);
    } else if (event.action == Action::kPress) {
      EndTracking(true);
    }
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

Form* Application::FormAt(int row, int col) const {
  // Minimized strips lie over everything.
  for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it) {
    Form* f = *it;
    if (f->Loaded() && f->Visible() && f->GetWindowState() == WindowState::kMinimized &&
        f->ScreenRect().Contains(row, col)) {
      return f;
    }
  }
  for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it) {
    Form* f = *it;
    if (f->Loaded() && f->Visible() && f->GetWindowState() != WindowState::kMinimized &&
        f->ScreenRect().Contains(row, col)) {
      return f;
    }
  }
  return nullptr;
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
  Form* form = FormAt(event.row, event.col);
  if (!form || IsBlocked(*form) || !form->Enabled()) return;
  const auto alive = form->AliveToken();
  if (ActiveForm() != form) {
    BringToFront(*form);
    UpdateActivation();
    if (alive.expired() || !form->IsShown()) return;
  }
  // Only the left button works the windows and clicks controls; the others
  // bring a window to the front and report MouseDown and MouseUp, nothing
  // more (a right click on a key must not press it).
  const bool left = event.button == mouse::kLeft;
  const Rect r = form->ScreenRect();
  const WindowState state = form->GetWindowState();
  if (!left) {
    if (state == WindowState::kMinimized) return;
    Control* c = ControlAt(*form, event.row, event.col);
    if (c == form || !c->IsEnabledAll()) return;
    capture_ = c;
    captureAlive_ = alive;
    captureButton_ = event.button;
    const auto [x, y] = Relative(*c, event.row, event.col);
    if (c->onMouseDown) c->onMouseDown(c->Index(), event.button, event.shiftState, x, y);
    return;
  }
  if (state == WindowState::kMinimized) {
    if (form->ControlBox() && event.col - r.left < 3) {
      OpenControlMenu(*form);
    } else {
      form->SetWindowState(form->StateBeforeMinimize());
    }
    return;
  }

  if (form->GetBorderStyle() != BorderStyle::kNone) {
    const int x = event.col - r.left;
    if (event.row == r.top) {
      const int box = form->ControlBoxColumn();
      const int minCol = form->MinGlyphColumn();
      const int maxCol = form->MaxGlyphColumn();
      const WindowState toggled =
          state == WindowState::kMaximized ? WindowState::kNormal : WindowState::kMaximized;
      if (box >= 0 && x >= box && x < box + 3) {
        OpenControlMenu(*form);
        return;
      }
      if (maxCol >= 0 && x >= maxCol && x < maxCol + 3) {
        form->SetWindowState(toggled);
        return;
      }
      if (minCol >= 0 && x >= minCol && x < minCol + 3) {
        form->SetWindowState(WindowState::kMinimized);
        return;
      }
      const bool second =
          lastTitleClickForm_ == form && event.timeMs - lastTitleClickMs_ < kDoubleClickMs;
      lastTitleClickForm_ = form;
      lastTitleClickMs_ = event.timeMs;
      if (second && form->MaxButton()) {
        lastTitleClickForm_ = nullptr;
        form->SetWindowState(toggled);
        return;
      }
      if (state == WindowState::kNormal) {
        track_ = Track{TrackMode::kMove,  form, false, form->RestoreBounds(), event.row - r.top,
                       event.col - r.left};
      }
      return;
    }
    if (form->GetBorderStyle() == BorderStyle::kSizable && state == WindowState::kNormal &&
        event.row == r.top + r.height - 1 && event.col == r.left + r.width - 1) {
      track_ = Track{TrackMode::kSize, form, false, form->RestoreBounds(), 0, 0};
      return;
    }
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
  if (!left) {
    if (c->onMouseUp) c->onMouseUp(c->Index(), captureButton_, event.shiftState, x, y);
    return;
  }
  const bool inside =
      c->IsShown() &&
      (&c->Owner() == c ? c->ScreenRect().Contains(event.row, event.col)
                        : Intersect(c->ScreenRect(), ClipOf(*c)).Contains(event.row, event.col));
  c->HandleMouse(static_cast<int>(Action::kRelease), event.button, event.shiftState, x, y,
                 event.timeMs);
  if (alive.expired()) return;
  if (c->onMouseUp) c->onMouseUp(c->Index(), event.button, event.shiftState, x, y);
  if (alive.expired()) return;
  if (inside && c->IsShown() && c->IsEnabledAll()) c->OnMouseClick(event.timeMs);
}

void Application::MouseWheel(const InputEvent& event) {
  Form* form = FormAt(event.row, event.col);
  if (!form || IsBlocked(*form) || !form->Enabled() ||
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
    auto* bar = dynamic_cast<ScrollBar*>(control.get());
    if (bar && bar->Attached() && bar->GetOrientation() == ScrollBar::Orientation::kVertical &&
        bar->IsShownInForm() && bar->IsEnabledAll()) {
      bar->HandleMouse(static_cast<int>(event.action), event.button, event.shiftState, 0, 0,
                       event.timeMs);
      return;
    }
  }
}

// --- moving and sizing -------------------------------------------------------

void Application::TrackMouse(const InputEvent& event) {
  if (event.action != Action::kDrag && event.action != Action::kRelease) return;
  const Track track = track_;
  if (event.action == Action::kRelease) track_ = Track{};
  Form* form = track.form;
  if (!form) return;
  const Rect b = form->RestoreBounds();
  if (track.mode == TrackMode::kMove) {
    // Some of the title bar stays on the screen to take hold of again.
    const int top = std::clamp(event.row - track.rowOffset, 0, kScreenRows - 1);
    const int left = std::clamp(event.col - track.colOffset, 2 - b.width, kScreenColumns - 2);
    form->Move(top, left);
  } else {
    const int height = std::clamp(event.row - b.top + 1, form->MinHeight(),
                                  std::max(form->MinHeight(), kScreenRows - b.top));
    const int width = std::clamp(event.col - b.left + 1, form->MinWidth(),
                                 std::max(form->MinWidth(), kScreenColumns - b.left));
    form->SetBounds(b.top, b.left, height, width);
  }
}

void Application::TrackKey(const InputEvent& event) {
  Form* form = track_.form;
  if (!form) {
    track_ = Track{};
    return;
  }
  const Rect b = form->RestoreBounds();
  int dRow = 0;
  int dCol = 0;
  switch (event.keyCode) {
    case key::kEnter:
      EndTracking(true);
      return;
    case key::kEscape:
      EndTracking(false);
      return;
    case key::kUp:
      dRow = -1;
      break;
    case key::kDown:
      dRow = 1;
      break;
    case key::kLeft:
      dCol = -1;
      break;
    case key::kRight:
      dCol = 1;
      break;
    default:
      return;
  }
  if (track_.mode == TrackMode::kMove) {
    form->Move(std::clamp(b.top + dRow, 0, kScreenRows - 1),
               std::clamp(b.left + dCol, 2 - b.width, kScreenColumns - 2));
  } else {
    const int height = std::clamp(b.height + dRow, form->MinHeight(),
                                  std::max(form->MinHeight(), kScreenRows - b.top));
    const int width = std::clamp(b.width + dCol, form->MinWidth(),
                                 std::max(form->MinWidth(), kScreenColumns - b.left));
    form->SetBounds(b.top, b.left, height, width);
  }
}

void Application::EndTracking(bool keep) {
  Form* form = track_.form;
  const Rect saved = track_.saved;
  track_ = Track{};
  if (!keep && form) form->SetBounds(saved.top, saved.left, saved.height, saved.width);
}

// --- the control menu --------------------------------------------------------

void Application::OpenControlMenu(Form& form) {
  const bool minimized = form.GetWindowState() == WindowState::kMinimized;
  if (!form.ControlBox() || (!minimized && form.GetBorderStyle() == BorderStyle::kNone)) return;
  EndTracking(true);
  menu_ = Menu{&form, 0, false};
  for (int i = 0; i < static_cast<int>(kMenuLabels.size()); ++i) {
    if (MenuItemEnabled(form, static_cast<MenuItem>(i))) {
      menu_.selected = i;
      break;
    }
  }
}

bool Application::MenuItemEnabled(const Form& form, MenuItem item) const {
  const WindowState state = form.GetWindowState();
  switch (item) {
    case MenuItem::kRestore:
      return state != WindowState::kNormal;
    case MenuItem::kMove:
      return state == WindowState::kNormal;
    case MenuItem::kSize:
      return state == WindowState::kNormal && form.GetBorderStyle() == BorderStyle::kSizable;
    case MenuItem::kMinimize:
      return form.MinButton() && state != WindowState::kMinimized && !form.IsModal();
    case MenuItem::kMaximize:
      return form.MaxButton() && state != WindowState::kMaximized;
    case MenuItem::kClose:
      return true;
  }
  return false;
}

Rect Application::MenuRect() const {
  if (!menu_.form) return Rect{};
  const Rect r = menu_.form->ScreenRect();
  int top = r.top + 1;
  if (menu_.form->GetWindowState() == WindowState::kMinimized) top = r.top - kMenuHeight;
  top = std::clamp(top, 0, kScreenRows - kMenuHeight);
  const int left = std::clamp(r.left, 0, kScreenColumns - kMenuWidth);
  return Rect{top, left, kMenuHeight, kMenuWidth};
}

void Application::RunMenuItem(Form& form, MenuItem item) {
  CloseMenu();
  if (!MenuItemEnabled(form, item)) return;
  switch (item) {
    case MenuItem::kRestore:
      form.SetWindowState(form.GetWindowState() == WindowState::kMinimized
                              ? form.StateBeforeMinimize()
                              : WindowState::kNormal);
      break;
    case MenuItem::kMove:
      track_ = Track{TrackMode::kMove, &form, true, form.RestoreBounds(), 0, 0};
      break;
    case MenuItem::kSize:
      track_ = Track{TrackMode::kSize, &form, true, form.RestoreBounds(), 0, 0};
      break;
    case MenuItem::kMinimize:
      form.SetWindowState(WindowState::kMinimized);
      break;
    case MenuItem::kMaximize:
      form.SetWindowState(WindowState::kMaximized);
      break;
    case MenuItem::kClose:
      form.Unload();
      break;
  }
}

void Application::MenuKey(const InputEvent& event) {
  Form& form = *menu_.form;
  const int count = static_cast<int>(kMenuLabels.size());
  auto step = [&](int from, int delta) {
    for (int i = 1; i <= count; ++i) {
      const int candidate = ((from + delta * i) % count + count) % count;
      if (MenuItemEnabled(form, static_cast<MenuItem>(candidate))) return candidate;
    }
    return from;
  };
  switch (event.keyCode) {
    case key::kUp:
      menu_.selected = step(menu_.selected, -1);
      return;
    case key::kDown:
      menu_.selected = step(menu_.selected, 1);
      return;
    case key::kHome:
      menu_.selected = step(count - 1, 1);
      return;
    case key::kEnd:
      menu_.selected = step(0, -1);
      return;
    case key::kEnter:
      RunMenuItem(form, static_cast<MenuItem>(menu_.selected));
      return;
    case key::kSpace:
      if (event.shiftState & shift::kAlt) {
        CloseMenu();
      } else {
        RunMenuItem(form, static_cast<MenuItem>(menu_.selected));
      }
      return;
    case key::kEscape:
      CloseMenu();
      return;
    default:
      break;
  }
  const char letter = AccessLetter(event.keyCode, event.ch);
  if (!letter) return;
  for (int i = 0; i < count; ++i) {
    const ParsedCaption label = ParseCaption(kMenuLabels[i]);
    if (label.accessPos >= 0 &&
        std::toupper(static_cast<unsigned char>(label.text[label.accessPos])) == letter) {
      if (MenuItemEnabled(form, static_cast<MenuItem>(i)))
        RunMenuItem(form, static_cast<MenuItem>(i));
      return;
    }
  }
}

void Application::MenuMouse(const InputEvent& event) {
  const Rect m = MenuRect();
  const int item = event.row - m.top - 1;
  const bool onItem =
      m.Contains(event.row, event.col) && item >= 0 && item < static_cast<int>(kMenuLabels.size());
  switch (event.action) {
    case Action::kPress:
      if (!m.Contains(event.row, event.col)) {
        CloseMenu();
        return;
      }
      if (onItem) {
        menu_.selected = item;
        menu_.armed = true;
      }
      return;
    case Action::kDrag:
      if (menu_.armed && onItem) menu_.selected = item;
      return;
    case Action::kRelease:
      if (menu_.armed && onItem && MenuItemEnabled(*menu_.form, static_cast<MenuItem>(item))) {
        RunMenuItem(*menu_.form, static_cast<MenuItem>(item));
        return;
      }
      menu_.armed = false;
      return;
    default:
      return;
  }
}

void Application::DrawMenu(Screen& screen) const {
  const Rect m = MenuRect();
  Painter p(screen, m.top, m.left, m);
  constexpr int kFg = 0;
  constexpr int kBg = 7;
  p.Fill(0, 0, m.height, m.width, ' ', kFg, kBg);
  p.Box(0, 0, m.height, m.width, LineStyle::kSingle, kFg, kBg);
  for (int i = 0; i < static_cast<int>(kMenuLabels.size()); ++i) {
    const bool enabled = MenuItemEnabled(*menu_.form, static_cast<MenuItem>(i));
    const bool selected = i == menu_.selected;
    const int fg = selected ? kBg : (enabled ? kFg : settings_[setting::kDisabledColour] & 15);
    const int bg = selected ? kFg : kBg;
    p.Fill(1 + i, 1, 1, m.width - 2, ' ', fg, bg);
    DrawCaption(p, 1 + i, 2, ParseCaption(kMenuLabels[i]), m.width - 4, fg, bg,
                enabled ? settings_[setting::kAccessKeyColour] & 15 : fg);
  }
}

}  // namespace forms
