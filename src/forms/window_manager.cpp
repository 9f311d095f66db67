/*
 * Keeps the stacking order of the forms, works out which one is active, and handles the input that
 * belongs to window frames and not to form contents. zOrder_ runs from back to front; after it
 * changes, UpdateActivation must run for the Activate and Deactivate handlers to follow. HandleKey
 * and HandleMouse look first at an open control menu, then at a move or size in progress, and
 * return true when the event is used up. HandleFramePress opens that menu or starts a mouse move
 * or size, and menu_ and track_ carry the state from one event to the next.
 */
#include "forms/window_manager.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "forms/application.h"
#include "forms/form.h"
#include "forms/painter.h"

namespace forms {
namespace {

// A second title press must come sooner than this: 499 ms after the first is a double click, 500
// is not.
constexpr int64_t kDoubleClickMs = 500;
// Ctrl with this key moves to the next window.
constexpr int kNextWindowKey = key::kF1 + 5;

constexpr std::array<std::string_view, 6> kMenuLabels = {
    "&Restore", "&Move", "&Size", "Mi&nimize", "Ma&ximize", "&Close",
};
constexpr int kMenuWidth = 13;
// One row for each label and two for the borders: 6 + 2 = 8.
constexpr int kMenuHeight = static_cast<int>(kMenuLabels.size()) + 2;

using Action = InputEvent::MouseAction;

// Does nothing when the form is absent, so callers need not check first.
void Erase(std::vector<Form*>& forms, const Form* form) {
  forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
}

// In zOrder_ a higher index is nearer the front, and the -1 of an absent form ranks below every
// listed one.
int PositionOf(const std::vector<Form*>& forms, const Form* form) {
  const auto it = std::find(forms.begin(), forms.end(), form);
  return it == forms.end() ? -1 : static_cast<int>(it - forms.begin());
}

}  // namespace

// --- the forms and their order -------------------------------------------------

void WindowManager::RegisterForm(Form& form) { allForms_.push_back(&form); }

// activeForm_ is cleared directly, so onDeactivate does not run for this form; the next
// UpdateActivation compares with null.
void WindowManager::UnregisterForm(Form& form) {
  Erase(allForms_, &form);
  Erase(zOrder_, &form);
  Erase(modalStack_, &form);
  if (activeForm_ == &form) activeForm_ = nullptr;
}

// A new form goes to the front; one already listed keeps its place.
void WindowManager::AddForm(Form& form) {
  ++changes_;
  if (PositionOf(zOrder_, &form) < 0) zOrder_.push_back(&form);
}

void WindowManager::RemoveForm(Form& form) {
  ++changes_;
  Erase(zOrder_, &form);
}

// A form that is not listed stays out, so this cannot put back one that RemoveForm took away. The
// handlers wait for UpdateActivation.
void WindowManager::BringToFront(Form& form) {
  ++changes_;
  if (PositionOf(zOrder_, &form) < 0) return;
  Erase(zOrder_, &form);
  zOrder_.push_back(&form);
}

void WindowManager::SendToBack(Form& form) {
  ++changes_;
  if (PositionOf(zOrder_, &form) < 0) return;
  Erase(zOrder_, &form);
  zOrder_.insert(zOrder_.begin(), &form);
}

Form* WindowManager::FormAt(int row, int col) const {
  // Minimized strips lie over everything.
  for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it) {
    Form* f = *it;
    if (f->Loaded() && f->Visible() && f->GetWindowState() == WindowState::kMinimized &&
        f->ScreenRect().Contains(row, col)) {
      return f;
    }
  }
  // The other forms, again from the front. A window at the front thus loses a cell to a minimized
  // strip further back in the order.
  for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it) {
    Form* f = *it;
    if (f->Loaded() && f->Visible() && f->GetWindowState() != WindowState::kMinimized &&
        f->ScreenRect().Contains(row, col)) {
      return f;
    }
  }
  return nullptr;
}

// --- activation and modal forms ------------------------------------------------

[[gnu::hot]] Form* WindowManager::ActiveForm() const {
  // Minimized forms count too; HandleKey relies on this to let Enter restore one.
  for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it) {
    if ((*it)->Loaded() && (*it)->Visible()) return *it;
  }
  return nullptr;
}

[[gnu::hot]] void WindowManager::UpdateActivation() {
  Form* now = ActiveForm();
  if (now == activeForm_) return;
  ++changes_;
  Form* old = activeForm_;
  // Set before the handlers run, so that a nested call from onDeactivate compares with the new
  // form and does not announce the same change twice.
  activeForm_ = now;
  if (old && old->onDeactivate) old->onDeactivate();
  // The Deactivate handler may have changed things again.
  if (now && activeForm_ == now && now->onActivate) now->onActivate();
}

void WindowManager::ActivateForm(Form& form) {
  if (!form.IsShown() || IsBlocked(form)) return;
  BringToFront(form);
  UpdateActivation();
}

// The innermost modal form that is loaded and visible decides alone. With the order A, M, B and M
// modal, A is blocked (0 < 1) and B is not (2 > 1).
bool WindowManager::IsBlocked(const Form& form) const {
  for (auto it = modalStack_.rbegin(); it != modalStack_.rend(); ++it) {
    const Form* modal = *it;
    if (!modal->Loaded() || !modal->Visible()) continue;
    if (modal == &form) return false;
    // Forms shown above the innermost modal form (by its own handlers) stay
    // usable; those under it wait.
    return PositionOf(zOrder_, &form) < PositionOf(zOrder_, modal);
  }
  return false;
}

void WindowManager::PushModal(Form& form) {
  ++changes_;
  modalStack_.push_back(&form);
}

// Erases by form and not from the top, so modal forms may end in any order.
void WindowManager::PopModal(Form& form) {
  ++changes_;
  Erase(modalStack_, &form);
}

// The lowest free slot: with 0 and 2 taken it gives 1. It searches allForms_, so a minimized form
// that is hidden or out of the stacking order still holds its slot.
int WindowManager::FreeMinimizeSlot() const {
  for (int slot = 0;; ++slot) {
    const bool used = std::any_of(allForms_.begin(), allForms_.end(), [slot](const Form* f) {
      return f->GetWindowState() == WindowState::kMinimized && f->MinimizeSlot() == slot;
    });
    if (!used) return slot;
  }
}

// Drops what the input state holds of the form, so that the next event cannot reach it through the
// menu, a move or a remembered title click.
void WindowManager::ForgetForm(Form& form) {
  ++changes_;
  if (menu_.form == &form) CloseMenu();
  if (track_.form == &form) track_ = Track{};
  if (lastTitleClickForm_ == &form) lastTitleClickForm_ = nullptr;
  Erase(modalStack_, &form);
}

void WindowManager::AbandonInput() {
  ++changes_;
  if (track_.mode != TrackMode::kNone) EndTracking(true);
  CloseMenu();
}

// With A, B, C from back to front, the first call gives C, A, B and activates B; the next gives B,
// C, A and activates A.
void WindowManager::NextWindow() {
  Form* active = ActiveForm();
  // A modal form keeps the keyboard until it is closed.
  if (!active || IsModalShown()) return;
  const bool another = std::any_of(zOrder_.begin(), zOrder_.end(), [active](const Form* f) {
    return f != active && f->Loaded() && f->Visible();
  });
  if (!another) return;
  // Sent to the back, the active window passes the keyboard to the one under
  // it; each press goes one further round the shown windows.
  SendToBack(*active);
  UpdateActivation();
}

bool WindowManager::IsModalShown() const {
  return std::any_of(modalStack_.begin(), modalStack_.end(),
                     [](const Form* f) { return f->Loaded() && f->Visible(); });
}

// --- input before the forms' contents ------------------------------------------

bool WindowManager::HandleKey(const InputEvent& event) {
  // The menu and a keyboard move come first and take every key, so their arrows and Escape never
  // reach the form beneath.
  if (menu_.form) {
    MenuKey(event);
    return true;
  }
  if (track_.mode != TrackMode::kNone) {
    if (track_.keyboard) {
      TrackKey(event);
      return true;
    }
    // A key during a mouse drag ends the drag where it stands and is then handled as usual below.
    EndTracking(true);
  }
  Form* form = ActiveForm();
  // With no active form, or a disabled one, the key is used up without effect.
  if (!form || !form->Enabled()) return true;
  if ((event.shiftState & shift::kAlt) != 0 && event.keyCode == key::kSpace) {
    OpenControlMenu(*form);
    return true;
  }
  // Comparing both masked bits with Ctrl alone rejects Ctrl+Alt; Shift is not looked at.
  if (event.keyCode == kNextWindowKey &&
      (event.shiftState & (shift::kCtrl | shift::kAlt)) == shift::kCtrl) {
    NextWindow();
    return true;
  }
  // Comes after the menu and next-window keys, so both still work on a minimized form.
  if (form->GetWindowState() == WindowState::kMinimized) {
    if (event.keyCode == key::kEnter) form->SetWindowState(form->StateBeforeMinimize());
    return true;
  }
  return false;
}

bool WindowManager::HandleMouse(const InputEvent& event) {
  if (menu_.form) {
    MenuMouse(event);
    return true;
  }
  if (track_.mode != TrackMode::kNone) {
    if (!track_.keyboard) {
      TrackMouse(event);
    } else if (event.action == Action::kPress) {
      // The press that ends a keyboard move is used up; it does not also act on what lies under
      // the pointer.
      EndTracking(true);
    }
    return true;
  }
  return false;
}

// False leaves the press to the form's contents, as for a borderless form that is not minimized.
bool WindowManager::HandleFramePress(Form& form, const InputEvent& event) {
  const Rect r = form.ScreenRect();
  const WindowState state = form.GetWindowState();
  if (state == WindowState::kMinimized) {
    if (form.ControlBox() && event.col - r.left < 3) {
      OpenControlMenu(form);
    } else {
      form.SetWindowState(form.StateBeforeMinimize());
    }
    return true;
  }
  if (form.GetBorderStyle() == BorderStyle::kNone) return false;

  const int x = event.col - r.left;
  if (event.row == r.top) {
    const int box = form.ControlBoxColumn();
    const int minCol = form.MinGlyphColumn();
    const int maxCol = form.MaxGlyphColumn();
    const WindowState toggled =
        state == WindowState::kMaximized ? WindowState::kNormal : WindowState::kMaximized;
    // Each title glyph takes three columns, and a negative column means there is none. They are
    // tested before the double click, so pressing one is not remembered as a title click.
    if (box >= 0 && x >= box && x < box + 3) {
      OpenControlMenu(form);
      return true;
    }
    if (maxCol >= 0 && x >= maxCol && x < maxCol + 3) {
      form.SetWindowState(toggled);
      return true;
    }
    if (minCol >= 0 && x >= minCol && x < minCol + 3) {
      form.SetWindowState(WindowState::kMinimized);
      return true;
    }
    const bool second =
        lastTitleClickForm_ == &form && event.timeMs - lastTitleClickMs_ < kDoubleClickMs;
    lastTitleClickForm_ = &form;
    lastTitleClickMs_ = event.timeMs;
    if (second && form.MaxButton()) {
      // Forgotten so that a third quick press begins a new pair and does not toggle back.
      lastTitleClickForm_ = nullptr;
      form.SetWindowState(toggled);
      return true;
    }
    // The offsets keep the window from jumping to the pointer: taken at column 15 with left at 10,
    // the offset is 5, and a drag to column 20 gives left 15.
    if (state == WindowState::kNormal) {
      track_ = Track{TrackMode::kMove,  &form, false, form.RestoreBounds(), event.row - r.top,
                     event.col - r.left};
    }
    return true;
  }
  if (form.GetBorderStyle() == BorderStyle::kSizable && state == WindowState::kNormal &&
      event.row == r.top + r.height - 1 && event.col == r.left + r.width - 1) {
    track_ = Track{TrackMode::kSize, &form, false, form.RestoreBounds(), 0, 0};
    return true;
  }
  return false;
}

// --- moving and sizing -----------------------------------------------------------

bool WindowManager::IsTracking(const Form& form) const {
  return track_.mode != TrackMode::kNone && track_.form == &form;
}

void WindowManager::TrackMouse(const InputEvent& event) {
  if (event.action != Action::kDrag && event.action != Action::kRelease) return;
  // A copy, because a release clears track_ before the last position is applied.
  const Track track = track_;
  if (event.action == Action::kRelease) track_ = Track{};
  Form* form = track.form;
  if (!form) return;
  const Rect b = form->RestoreBounds();
  if (track.mode == TrackMode::kMove) {
    // Some of the title bar stays on the screen to take hold of again.
    const int top = std::clamp(event.row - track.rowOffset, 0, kScreenRows - 1);
    // Two columns stay in view: a window 30 wide can go from left -28, showing columns 0 and 1, to
    // left 78.
    const int left = std::clamp(event.col - track.colOffset, 2 - b.width, kScreenColumns - 2);
    form->Move(top, left);
  } else {
    // The pointer's row becomes the bottom row: with top 5, row 14 gives 14 - 5 + 1 = 10. The
    // inner max keeps the upper limit from falling below the minimum, which std::clamp does not
    // allow.
    const int height = std::clamp(event.row - b.top + 1, form->MinHeight(),
                                  std::max(form->MinHeight(), kScreenRows - b.top));
    const int width = std::clamp(event.col - b.left + 1, form->MinWidth(),
                                 std::max(form->MinWidth(), kScreenColumns - b.left));
    form->SetBounds(b.top, b.left, height, width);
  }
}

void WindowManager::TrackKey(const InputEvent& event) {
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
  // Arrows step one cell from the present bounds, so the offsets in track_ play no part here.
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

// With `keep` false the form returns to the bounds it had at the start. When nothing is tracked
// this has no effect, so OpenControlMenu can call it unasked.
void WindowManager::EndTracking(bool keep) {
  Form* form = track_.form;
  const Rect saved = track_.saved;
  track_ = Track{};
  if (!keep && form) form->SetBounds(saved.top, saved.left, saved.height, saved.width);
}

// --- the control menu ----------------------------------------------------------

void WindowManager::OpenControlMenu(Form& form) {
  ++changes_;
  const bool minimized = form.GetWindowState() == WindowState::kMinimized;
  // A minimized form can open the menu even when it is borderless.
  if (!form.ControlBox() || (!minimized && form.GetBorderStyle() == BorderStyle::kNone)) return;
  EndTracking(true);
  // Starts unarmed, so that releasing the button that opened the menu picks nothing.
  menu_ = Menu{&form, 0, false};
  // On a normal window Restore is disabled and the selection starts at Move. The search cannot
  // fail, as Close is enabled in every state.
  for (int i = 0; i < static_cast<int>(kMenuLabels.size()); ++i) {
    if (MenuItemEnabled(form, static_cast<MenuItem>(i))) {
      menu_.selected = i;
      break;
    }
  }
}

// The one rule for drawing, stepping through and running the items.
bool WindowManager::MenuItemEnabled(const Form& form, MenuItem item) const {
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

Rect WindowManager::MenuRect() const {
  if (!menu_.form) return Rect{};
  const Rect r = menu_.form->ScreenRect();
  int top = r.top + 1;
  if (menu_.form->GetWindowState() == WindowState::kMinimized) top = r.top - kMenuHeight;
  // With 24 visible rows the lowest top is 24 - 8 = 16, so the menu of a window at row 20 moves up
  // from 21 to 16.
  top = std::clamp(top, 0, menu_.form->App().VisibleRows() - kMenuHeight);
  const int left = std::clamp(r.left, 0, kScreenColumns - kMenuWidth);
  return Rect{top, left, kMenuHeight, kMenuWidth};
}

void WindowManager::RunMenuItem(Form& form, MenuItem item) {
  // Closed first, so that menu_ no longer points at the form when Unload runs. The check that
  // follows is needed because a mouse press can leave a disabled item selected for Enter.
  CloseMenu();
  if (!MenuItemEnabled(form, item)) return;
  switch (item) {
    case MenuItem::kRestore:
      form.SetWindowState(form.GetWindowState() == WindowState::kMinimized
                              ? form.StateBeforeMinimize()
                              : WindowState::kNormal);
      break;
    case MenuItem::kMove:
      // From here HandleKey passes the keys to TrackKey, until Enter keeps the result or Escape
      // undoes it.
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

void WindowManager::MenuKey(const InputEvent& event) {
  Form& form = *menu_.form;
  const int count = static_cast<int>(kMenuLabels.size());
  auto step = [&](int from, int delta) {
    for (int i = 1; i <= count; ++i) {
      // Adding count turns a negative remainder into an index: up from 0 gives (-1 % 6 + 6) % 6 =
      // 5. After six steps the search is back where it began.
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
      // The first step from the last item wraps to 0, so this finds the first enabled item; End
      // mirrors it.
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
  const char letter = AccessLetter(event);
  if (!letter) return;
  for (int i = 0; i < count; ++i) {
    const ParsedCaption label = ParseCaption(kMenuLabels[i]);
    if (label.accessPos >= 0 &&
        std::toupper(static_cast<unsigned char>(label.text[label.accessPos])) == letter) {
      // The letter of a disabled item leaves the menu open.
      if (MenuItemEnabled(form, static_cast<MenuItem>(i)))
        RunMenuItem(form, static_cast<MenuItem>(i));
      return;
    }
  }
}

void WindowManager::MenuMouse(const InputEvent& event) {
  const Rect m = MenuRect();
  // The top border gives -1, the first label 0 and the bottom border 6, so neither border counts
  // as an item.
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
      // Needs an earlier press on an item. A release outside the items or on a disabled one leaves
      // the menu open, but disarmed.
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

void WindowManager::DrawMenu(Screen& screen, int disabledColour, int accessKeyColour) const {
  if (!menu_.form) return;
  const Rect m = MenuRect();
  Painter p(screen, m.top, m.left, m);
  constexpr int kFg = 0;
  constexpr int kBg = 7;
  p.Fill(0, 0, m.height, m.width, ' ', kFg, kBg);
  p.Box(0, 0, m.height, m.width, LineStyle::kSingle, kFg, kBg);
  for (int i = 0; i < static_cast<int>(kMenuLabels.size()); ++i) {
    const bool enabled = MenuItemEnabled(*menu_.form, static_cast<MenuItem>(i));
    const bool selected = i == menu_.selected;
    // The selected line swaps the two colours, whether it is enabled or not.
    const int fg = selected ? kBg : (enabled ? kFg : disabledColour & 15);
    const int bg = selected ? kFg : kBg;
    p.Fill(1 + i, 1, 1, m.width - 2, ' ', fg, bg);
    DrawCaption(p, 1 + i, 2, ParseCaption(kMenuLabels[i]), m.width - 4, fg, bg,
                enabled ? accessKeyColour & 15 : fg);
  }
}

}  // namespace forms
