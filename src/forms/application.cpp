#include "forms/application.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "forms/controls.h"
#include "forms/form.h"
#include "forms/painter.h"

namespace forms {
Application::Application(Terminal& terminal) : terminal_(terminal) {
  settings_[setting::kAccessKeyColour] = 15;
  settings_[setting::kShadow] = -1;
  settings_[setting::kButtonTextColour] = 0;
  settings_[setting::kDesktopFill] = 0;
  settings_[setting::kDisabledColour] = 8;
  settings_[setting::kThreeD] = -1;
  settings_[setting::kTitleBackColour] = 1;
  settings_[setting::kTitleForeColour] = 15;
#ifndef NDEBUG
  checkComposes_ = true;
#endif
  if (const char* check = std::getenv("KOVA_CHECK_COMPOSE")) {
    checkComposes_ = std::strcmp(check, "0") != 0;
  }
}

Application::~Application() {
  // Forms the program still holds must not reach back into us later.
  for (Form* form : windows_.AllForms()) form->DetachFromApplication();
}

int Application::DisplaySetting(int number) const {
  if (number < 0 || number >= static_cast<int>(settings_.size())) return 0;
  return settings_[number];
}

void Application::SetDisplaySetting(int number, int value) {
  if (number < 0 || number >= static_cast<int>(settings_.size())) return;
  if (settings_[number] == value) return;
  settings_[number] = value;
  NoteChange();
}

void Application::SetMousePointer(int shape) {
  pointer_ = shape == 11 ? 11 : 0;
  terminal_.SetPointerShape(pointer_);
}

void Application::Tone(int frequencyHz, int ticks) {
  if (frequencyHz <= 0 || ticks <= 0) return;
  terminal_.Tone(frequencyHz, static_cast<int>(std::lround(ticks * kTickMs)));
}

// --- forms ------------------------------------------------------------------

void Application::ForgetForm(Form& form) {
  if (capture_ && &capture_->Owner() == &form) ReleaseCapture();
  if (pendingKeyClick_ && &pendingKeyClick_->Owner() == &form) pendingKeyClick_ = nullptr;
  windows_.ForgetForm(form);
}

Control* Application::ActiveControl() const {
  Form* form = ActiveForm();
  return form ? form->ActiveControl() : nullptr;
}

void Application::QueueKeyClick(Control& control) { pendingKeyClick_ = &control; }

// --- the event loop ----------------------------------------------------------

void Application::Run() {
  struct QuitReset {
    bool& quit;
    ~QuitReset() { quit = false; }
  } reset{quit_};
  RunUntil([this] { return quit_ || !windows_.AnyFormLoaded(); });
}

void Application::RunUntil(const std::function<bool()>& done) {
  // A press that began before this loop can no longer finish as a click.
  AbandonInput();
  for (;;) {
    UpdateActivation();
    if (done()) return;
    if (TakeExitAhead()) continue;
    if (pending_.empty()) TakeReadable();
    if (pending_.empty()) {
      // Nothing left to handle: show the outcome of everything handled,
      // then sleep until input comes.
      Present();
      Handle(terminal_.WaitEvent(-1));
    } else {
      const InputEvent event = pending_.front();
      pending_.pop_front();
      Handle(event);
    }
  }
}

void Application::DoEvents() {
  for (;;) {
    UpdateActivation();
    if (TakeExitAhead()) continue;
    if (pending_.empty()) TakeReadable();
    if (pending_.empty()) {
      Present();
      return;
    }
    const InputEvent event = pending_.front();
    pending_.pop_front();
    Handle(event);
  }
}

void Application::Handle(const InputEvent& event) {
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  };
  {
    Depth depth(handling_);
    Dispatch(event);
  }
  // What came while the handler ran is in the terminal's hands now; taking
  // it here, before the next present, lets a burst of input end in one
  // present, and lets an exit key overtake what piled up.
  TakeReadable();
}

void Application::TakeReadable() {
  const bool behindBusy = blocked_ || backlog_;
  blocked_ = false;
  for (;;) {
    const InputEvent event = terminal_.WaitEvent(0);
    if (event.kind == InputEvent::Kind::kNone) break;
    Enqueue(event, behindBusy);
    if (event.kind == InputEvent::Kind::kClosed) break;
  }
  backlog_ = behindBusy && !pending_.empty();
}

bool Application::IsExitKey(const InputEvent& event) const {
  if (event.kind != InputEvent::Kind::kKey) return false;
  if (onInterrupt && IsInterruptKey(event)) return true;
  return isExitKey && isExitKey(event);
}

bool Application::TakeExitAhead() {
  if (!exitAhead_) return false;
  exitAhead_ = false;
  if (onInterrupt) onInterrupt();
  return true;
}

bool Application::DropUnseen(const InputEvent& event) {
  if (!terminal_.PictureHidden()) return false;
  if (event.kind == InputEvent::Kind::kKey) return !(onInterrupt && IsInterruptKey(event));
  if (event.kind != InputEvent::Kind::kMouse) return false;
  // A button held down since before the terminal shrank must not click when
  // it is let go over a window nobody sees; a window dragged meanwhile stays
  // where it was let go. Anything else (an open menu) stays as it was, so
  // the screen comes back unchanged.
  ReleaseCapture();
  if (event.action == InputEvent::MouseAction::kRelease) {
    for (Form* form : windows_.Forms()) {
      if (windows_.IsTracking(*form)) {
        windows_.AbandonInput();
        break;
      }
    }
  }
  return true;
}

void Application::Enqueue(const InputEvent& event, bool behindBusy) {
  using Kind = InputEvent::Kind;
  using Action = InputEvent::MouseAction;
  if (DropUnseen(event)) return;
  if (behindBusy && onInterrupt && IsExitKey(event)) {
    keyDropped_ = false;
    pending_.clear();
    exitAhead_ = true;
    return;
  }
  if (!behindBusy) {
    pending_.push_back(event);
    return;
  }
  const int counted =
      static_cast<int>(std::count_if(pending_.begin(), pending_.end(), [](const InputEvent& e) {
        return e.kind == Kind::kKey || (e.kind == Kind::kMouse && e.action != Action::kRelease &&
                                        e.action != Action::kDrag && e.action != Action::kMove);
      }));
  auto drop = [this] { Tone(kFullBufferToneHz, kFullBufferToneTicks); };
  if (event.kind == Kind::kKey) {
    // Keyboard repeat: the key already waits, one press of it is enough.
    // (After a dropped key the same key again is a press of its own.)
    if (!pending_.empty() && !keyDropped_) {
      const InputEvent& last = pending_.back();
      if (last.kind == Kind::kKey && last.keyCode == event.keyCode && last.ch == event.ch &&
          last.shiftState == event.shiftState) {
        return;
      }
    }
    keyDropped_ = counted >= kPendingInputLimit;
    if (keyDropped_) {
      drop();
      return;
    }
    pending_.push_back(event);
    return;
  }
  if (event.kind != Kind::kMouse) {
    pending_.push_back(event);
    return;
  }
  const int buttonBit = event.button > 0 && event.button < 32 ? event.button : 0;
  switch (event.action) {
    case Action::kPress:
    case Action::kWheelUp:
    case Action::kWheelDown:
      if (counted >= kPendingInputLimit) {
        drop();
        if (event.action == Action::kPress) droppedButtons_ |= buttonBit;
        return;
      }
      pending_.push_back(event);
      return;
    case Action::kRelease:
      // The release of a dropped press goes with it (0: a terminal that
      // does not say which button, taken as the one dropped).
      if (droppedButtons_ != 0 && (buttonBit == 0 || (droppedButtons_ & buttonBit) != 0)) {
        droppedButtons_ &= buttonBit == 0 ? 0 : ~buttonBit;
        return;
      }
      pending_.push_back(event);
      return;
    case Action::kDrag:
    case Action::kMove:
      if (droppedButtons_ != 0 && event.action == Action::kDrag) return;
      // Only where the pointer got to matters.
      if (!pending_.empty() && pending_.back().kind == Kind::kMouse &&
          pending_.back().action == event.action && pending_.back().button == event.button) {
        pending_.back() = event;
        return;
      }
      pending_.push_back(event);
      return;
  }
}

void Application::Dispatch(const InputEvent& event) {
  if (DropUnseen(event)) return;
  switch (event.kind) {
    case InputEvent::Kind::kClosed:
      throw TerminalClosed{};
    case InputEvent::Kind::kKey:
      DispatchKey(event);
      break;
    case InputEvent::Kind::kMouse:
      DispatchMouse(event);
      break;
    case InputEvent::Kind::kResize:
      NoteChange();
      // The visible rows may have changed: minimized strips go to the last,
      // maximized windows fill them.
      for (Form* form : windows_.Forms()) form->FitVisibleRows();
      break;
    case InputEvent::Kind::kNone:
      break;
  }
}

void Application::AbandonInput() {
  ReleaseCapture();
  windows_.AbandonInput();
}

void Application::ReleaseCapture() {
  Control* c = capture_;
  capture_ = nullptr;
  if (c && !captureAlive_.expired()) c->CancelMouse();
  captureAlive_.reset();
}

// --- composing the screen ----------------------------------------------------

void Application::Refresh() {
  if (handling_ > 0) blocked_ = true;
  Present();
}

void Application::NoteDamage(const Rect& cells) {
  const Rect r = Intersect(cells, Rect{0, 0, kScreenRows + 1, kScreenColumns + 1});
  if (r.height <= 0 || r.width <= 0) return;
  if (damage_.height <= 0 || damage_.width <= 0) {
    damage_ = r;
    return;
  }
  const int bottom = std::max(damage_.top + damage_.height, r.top + r.height);
  const int right = std::max(damage_.left + damage_.width, r.left + r.width);
  damage_.top = std::min(damage_.top, r.top);
  damage_.left = std::min(damage_.left, r.left);
  damage_.height = bottom - damage_.top;
  damage_.width = right - damage_.left;
}

void Application::Present() {
  for (Form* form : windows_.Forms()) form->LayoutAttached();
  if (windows_.Changes() != windowChanges_) {
    windowChanges_ = windows_.Changes();
    fullDamage_ = true;
  }
  const bool damaged = damage_.height > 0 && damage_.width > 0;
  if (haveComposed_ && !fullDamage_ && !damaged) {
    if (checkComposes_) CheckComposed(composed_, "nothing was marked as changed");
    return;
  }
  // The open control menu lies over everything: compose it all.
  if (!haveComposed_ || fullDamage_ || windows_.MenuOpen()) {
    composed_ = Compose();
  } else {
    ComposeArea(composed_, damage_);
    if (checkComposes_) CheckComposed(composed_, "cells changed outside the marked area");
  }
  haveComposed_ = true;
  fullDamage_ = false;
  damage_ = Rect{};
  ++presentCount_;
  terminal_.Present(composed_);
}

void Application::CheckComposed(const Screen& screen, const char* what) const {
  const Screen whole = Compose();
  if (whole == screen) return;
  std::fprintf(stderr, "forms: the screen to present is stale (%s)\nwhole:\n%s\nkept:\n%s\n", what,
               whole.Dump().c_str(), screen.Dump().c_str());
  std::abort();
}

Rect Application::ClipOf(const Control& control) const {
  const Control* box = control.Container();
  const Form& form = control.Owner();
  if (!box || box == &form) {
    if (control.LiesInBorder()) return form.ScreenRect();
    return form.InnerScreenRect();
  }
  const Rect r = box->ScreenRect();
  const Rect inner{r.top + box->InnerTop(), r.left + box->InnerLeft(),
                   r.height - 2 * box->InnerTop(), r.width - 2 * box->InnerLeft()};
  return Intersect(inner, ClipOf(*box));
}

void Application::DrawForm(Screen& screen, Form& form, const Rect& area) const {
  const Rect r = form.ScreenRect();
  const Rect formClip = Intersect(r, area);
  if (formClip.height <= 0 || formClip.width <= 0) return;
  Painter formPainter(screen, r.top, r.left, formClip);
  form.Draw(formPainter);
  for (const auto& c : form.Controls()) {
    if (!c->IsShownInForm()) continue;
    const Rect cr = c->ScreenRect();
    const Rect clip = Intersect(Intersect(cr, area), ClipOf(*c));
    if (clip.height <= 0 || clip.width <= 0) continue;
    Painter p(screen, cr.top, cr.left, clip);
    c->Draw(p);
  }
}

void Application::ComposeArea(Screen& screen, const Rect& area) const {
  const Rect a = Intersect(area, Rect{0, 0, kScreenRows, kScreenColumns});
  if (a.height <= 0 || a.width <= 0) return;
  const int fill = settings_[setting::kDesktopFill];
  const Cell desktop =
      fill != 0 ? Cell{static_cast<uint8_t>(fill & 0xFF), 7, 0, false} : Cell{' ', 7, 0, true};
  for (int row = a.top; row < a.top + a.height; ++row) {
    for (int col = a.left; col < a.left + a.width; ++col) screen.At(row, col) = desktop;
  }
  for (Form* form : windows_.Forms()) {
    if (form->Loaded() && form->Visible() && form->GetWindowState() != WindowState::kMinimized) {
      DrawForm(screen, *form, a);
    }
  }
  Form* active = ActiveForm();
  if (active && settings_[setting::kShadow] != 0 &&
      active->GetWindowState() != WindowState::kMinimized) {
    // Dark grey on black, keeping the characters; the terminal's own
    // picture on the desktop is left alone.
    const Rect r = active->ScreenRect();
    auto shade = [&screen, &a](int row, int col) {
      if (!Screen::Contains(row, col) || !a.Contains(row, col)) return;
      Cell& cell = screen.At(row, col);
      if (cell.desktop) return;
      cell.fg = 8;
      cell.bg = 0;
    };
    for (int row = r.top + 1; row <= r.top + r.height; ++row) shade(row, r.left + r.width);
    for (int col = r.left + 1; col < r.left + r.width; ++col) shade(r.top + r.height, col);
  }
  for (Form* form : windows_.Forms()) {
    if (form->Loaded() && form->Visible() && form->GetWindowState() == WindowState::kMinimized) {
      const Rect r = form->ScreenRect();
      const Rect clip = Intersect(r, a);
      if (clip.height <= 0 || clip.width <= 0) continue;
      Painter p(screen, r.top, r.left, clip);
      form->DrawStrip(p, form == active);
    }
  }
}

Screen Application::Compose() const {
  // The whole screen is one area: the partial compose of a present and this
  // one draw alike, so the check of one against the other finds only marks
  // that were missed.
  Screen screen;
  ComposeArea(screen, Rect{0, 0, kScreenRows, kScreenColumns});
  windows_.DrawMenu(screen, settings_[setting::kDisabledColour],
                    settings_[setting::kAccessKeyColour]);
  return screen;
}

}  // namespace forms
