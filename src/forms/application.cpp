#include "forms/application.h"

#include <algorithm>
#include <cmath>

#include "forms/controls.h"
#include "forms/form.h"
#include "forms/painter.h"

namespace forms {
namespace {

void Erase(std::vector<Form*>& forms, const Form* form) {
  forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
}

int PositionOf(const std::vector<Form*>& forms, const Form* form) {
  const auto it = std::find(forms.begin(), forms.end(), form);
  return it == forms.end() ? -1 : static_cast<int>(it - forms.begin());
}

}  // namespace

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
  for (Form* form : allForms_) form->DetachFromApplication();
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

// --- forms and their order -------------------------------------------------

void Application::RegisterForm(Form& form) { allForms_.push_back(&form); }

void Application::UnregisterForm(Form& form) {
  Erase(allForms_, &form);
  Erase(zOrder_, &form);
  Erase(modalStack_, &form);
  if (activeForm_ == &form) activeForm_ = nullptr;
}

void Application::AddForm(Form& form) {
  if (PositionOf(zOrder_, &form) < 0) zOrder_.push_back(&form);
}

void Application::RemoveForm(Form& form) { Erase(zOrder_, &form); }

void Application::BringToFront(Form& form) {
  if (PositionOf(zOrder_, &form) < 0) return;
  Erase(zOrder_, &form);
  zOrder_.push_back(&form);
}

void Application::SendToBack(Form& form) {
  if (PositionOf(zOrder_, &form) < 0) return;
  Erase(zOrder_, &form);
  zOrder_.insert(zOrder_.begin(), &form);
}

void Application::ForgetForm(Form& form) {
  if (capture_ && &capture_->Owner() == &form) ReleaseCapture();
  if (pendingKeyClick_ && &pendingKeyClick_->Owner() == &form) pendingKeyClick_ = nullptr;
  if (menu_.form == &form) CloseMenu();
  if (track_.form == &form) track_ = Track{};
  if (lastTitleClickForm_ == &form) lastTitleClickForm_ = nullptr;
  Erase(modalStack_, &form);
}

bool Application::AnyFormLoaded() const { return !zOrder_.empty(); }

Form* Application::ActiveForm() const {
  for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it) {
    if ((*it)->Loaded() && (*it)->Visible()) return *it;
  }
  return nullptr;
}

Control* Application::ActiveControl() const {
  Form* form = ActiveForm();
  return form ? form->ActiveControl() : nullptr;
}

void Application::UpdateActivation() {
  Form* now = ActiveForm();
  if (now == activeForm_) return;
  Form* old = activeForm_;
  activeForm_ = now;
  if (old && old->onDeactivate) old->onDeactivate();
  // The Deactivate handler may have changed things again.
  if (now && activeForm_ == now && now->onActivate) now->onActivate();
}

void Application::ActivateForm(Form& form) {
  if (!form.IsShown() || IsBlocked(form)) return;
  BringToFront(form);
  UpdateActivation();
}

bool Application::IsBlocked(const Form& form) const {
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

void Application::PushModal(Form& form) { modalStack_.push_back(&form); }

void Application::PopModal(Form& form) { Erase(modalStack_, &form); }

int Application::FreeMinimizeSlot() const {
  for (int slot = 0;; ++slot) {
    const bool used = std::any_of(allForms_.begin(), allForms_.end(), [slot](const Form* f) {
      return f->GetWindowState() == WindowState::kMinimized && f->MinimizeSlot() == slot;
    });
    if (!used) return slot;
  }
}

void Application::QueueKeyClick(Control& control) { pendingKeyClick_ = &control; }

bool Application::IsTracking(const Form& form) const {
  return track_.mode != TrackMode::kNone && track_.form == &form;
}

// --- the event loop ----------------------------------------------------------

void Application::Run() {
  struct QuitReset {
    bool& quit;
    ~QuitReset() { quit = false; }
  } reset{quit_};
  RunUntil([this] { return quit_ || !AnyFormLoaded(); });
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
    case InputEvent::Kind::kNone:
    case InputEvent::Kind::kResize:
      break;
  }
}

void Application::AbandonInput() {
  ReleaseCapture();
  if (track_.mode != TrackMode::kNone) EndTracking(true);
  CloseMenu();
}

void Application::ReleaseCapture() {
  Control* c = capture_;
  capture_ = nullptr;
  if (c && !captureAlive_.expired()) c->CancelMouse();
  captureAlive_.reset();
}

// --- composing the screen ----------------------------------------------------

void Application::Refresh() {
  for (Form* form : zOrder_) form->LayoutAttached();
  terminal_.Present(Compose());
}

Rect Application::ClipOf(const Control& control) const {
  const Control* box = control.Container();
  const Form& form = control.Owner();
  if (!box || box == &form) {
    const auto* bar = dynamic_cast<const ScrollBar*>(&control);
    if (bar && bar->Attached()) return form.ScreenRect();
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
  for (Form* form : zOrder_) {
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
  for (Form* form : zOrder_) {
    if (form->Loaded() && form->Visible() && form->GetWindowState() == WindowState::kMinimized) {
      const Rect r = form->ScreenRect();
      Painter p(screen, r.top, r.left, r);
      form->DrawStrip(p, form == active);
    }
  }
  if (menu_.form) DrawMenu(screen);
  return screen;
}

}  // namespace forms
