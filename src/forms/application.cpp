#include "forms/application.h"

#include <algorithm>
#include <cmath>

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
  settings_[number] = value;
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
    Refresh();
    Dispatch(terminal_.WaitEvent(-1));
  }
}

void Application::DoEvents() {
  for (;;) {
    UpdateActivation();
    Refresh();
    const InputEvent event = terminal_.WaitEvent(0);
    if (event.kind == InputEvent::Kind::kNone) return;
    Dispatch(event);
  }
}

void Application::Dispatch(const InputEvent& event) {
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
      // The visible rows may have changed: minimized strips go to the last.
      for (Form* form : windows_.Forms()) form->PlaceStrip();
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
  for (Form* form : windows_.Forms()) form->LayoutAttached();
  terminal_.Present(Compose());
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

void Application::DrawForm(Screen& screen, Form& form) const {
  const Rect r = form.ScreenRect();
  Painter formPainter(screen, r.top, r.left, r);
  form.Draw(formPainter);
  for (const auto& c : form.Controls()) {
    if (!c->IsShownInForm()) continue;
    const Rect cr = c->ScreenRect();
    const Rect clip = Intersect(cr, ClipOf(*c));
    if (clip.height <= 0 || clip.width <= 0) continue;
    Painter p(screen, cr.top, cr.left, clip);
    c->Draw(p);
  }
}

Screen Application::Compose() const {
  Screen screen;
  if (const int fill = settings_[setting::kDesktopFill]; fill != 0) {
    const Cell cell{static_cast<uint8_t>(fill & 0xFF), 7, 0, false};
    for (int row = 0; row < kScreenRows; ++row) {
      for (int col = 0; col < kScreenColumns; ++col) screen.At(row, col) = cell;
    }
  }
  for (Form* form : windows_.Forms()) {
    if (form->Loaded() && form->Visible() && form->GetWindowState() != WindowState::kMinimized) {
      DrawForm(screen, *form);
    }
  }
  Form* active = ActiveForm();
  if (active && settings_[setting::kShadow] != 0 &&
      active->GetWindowState() != WindowState::kMinimized) {
    // Dark grey on black, keeping the characters; the terminal's own
    // picture on the desktop is left alone.
    const Rect r = active->ScreenRect();
    auto shade = [&screen](int row, int col) {
      if (!Screen::Contains(row, col)) return;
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
      Painter p(screen, r.top, r.left, r);
      form->DrawStrip(p, form == active);
    }
  }
  windows_.DrawMenu(screen, settings_[setting::kDisabledColour],
                    settings_[setting::kAccessKeyColour]);
  return screen;
}

}  // namespace forms
