#include "forms/form.h"

#include <algorithm>
#include <utility>

#include "forms/application.h"
#include "forms/painter.h"

namespace forms {
namespace {

// A minimized form is a strip of this width in the bottom rows.
constexpr int kStripWidth = 20;
constexpr int kStripsPerRow = kScreenColumns / kStripWidth;

constexpr uint8_t kControlBoxGlyph = 0xF0;  // ≡
constexpr uint8_t kMinGlyph = 0x1F;         // ▼
constexpr uint8_t kMaxGlyph = 0x1E;         // ▲
constexpr uint8_t kRestoreGlyph = 0x12;     // ↕

using TabKey = std::pair<int, int>;
TabKey KeyOf(const Control& c) { return {c.TabIndex(), c.CreationOrder()}; }

// Strips fill the last visible row from the left, then the rows above.
Rect StripRect(int slot, int visibleRows) {
  return Rect{visibleRows - 1 - slot / kStripsPerRow, (slot % kStripsPerRow) * kStripWidth, 1,
              kStripWidth};
}

}  // namespace

Form::Form(Application& app, std::string name)
    : Control(*this, nullptr, std::move(name), -1), app_(app) {
  SetVisibleFlag(false);
  Control::SetBounds(0, 0, 10, 40);
  restoreBounds_ = Rect{0, 0, 10, 40};
  app_.RegisterForm(*this);
}

Form::~Form() {
  alive_.reset();
  if (!appGone_) {
    app_.ForgetForm(*this);
    if (loaded_) app_.RemoveForm(*this);
    app_.UnregisterForm(*this);
  }
  activeControl_ = nullptr;
  // The controls go while the form is still whole.
  std::vector<std::unique_ptr<Control>> doomed;
  doomed.swap(controls_);
  doomed.clear();
}

void Form::Adopt(std::unique_ptr<Control> control) {
  if (!control || &control->Owner() != this) return;
  control->order_ = static_cast<int>(controls_.size()) + 1;
  controls_.push_back(std::move(control));
  NoteLayout();
}

Control* Form::Find(const std::string& name, int index) const {
  for (const auto& c : controls_) {
    if (c->Name() == name && c->Index() == index) return c.get();
  }
  return nullptr;
}

[[gnu::hot]] int Form::InnerTop() const { return borderStyle_ == BorderStyle::kNone ? 0 : 1; }
[[gnu::hot]] int Form::InnerLeft() const { return borderStyle_ == BorderStyle::kNone ? 0 : 1; }

int Form::ScaleHeight() const { return std::max(0, Height() - 2 * InnerTop()); }
int Form::ScaleWidth() const { return std::max(0, Width() - 2 * InnerLeft()); }

[[gnu::hot]] Rect Form::InnerScreenRect() const {
  const Rect r = ScreenRect();
  return Rect{r.top + InnerTop(), r.left + InnerLeft(), ScaleHeight(), ScaleWidth()};
}

Rect Form::RestoreBounds() const {
  if (windowState_ == WindowState::kNormal) return Rect{Top(), Left(), Height(), Width()};
  return restoreBounds_;
}

int Form::MinHeight() const { return borderStyle_ == BorderStyle::kNone ? 1 : 3; }

int Form::MinWidth() const {
  if (borderStyle_ == BorderStyle::kNone) return 1;
  // The two corners, the glyphs and two cells of title.
  return 4 + (controlBox_ ? 3 : 0) + (minButton_ ? 3 : 0) + (maxButton_ ? 3 : 0);
}

int Form::ControlBoxColumn() const {
  if (borderStyle_ == BorderStyle::kNone || !controlBox_ || Width() < 5) return -1;
  return 1;
}

int Form::MaxGlyphColumn() const {
  if (borderStyle_ == BorderStyle::kNone || !maxButton_) return -1;
  const int col = Width() - 4;
  return col >= (ControlBoxColumn() >= 0 ? 4 : 1) ? col : -1;
}

int Form::MinGlyphColumn() const {
  if (borderStyle_ == BorderStyle::kNone || !minButton_) return -1;
  const int col = Width() - (maxButton_ ? 7 : 4);
  return col >= (ControlBoxColumn() >= 0 ? 4 : 1) ? col : -1;
}

bool Form::ApplyBounds(int top, int left, int height, int width) {
  const bool sized = std::max(height, 0) != Height() || std::max(width, 0) != Width();
  Control::SetBounds(top, left, height, width);
  if (sized) LayoutAttached();
  return sized;
}

void Form::RaiseResize() {
  if (!loaded_) return;
  resizePending_ = false;
  if (onResize) onResize();
}

void Form::SetBounds(int top, int left, int height, int width) {
  if (windowState_ != WindowState::kNormal) {
    // Takes effect when the form is restored.
    restoreBounds_ = Rect{std::clamp(top, -32768, 32767), std::clamp(left, -32768, 32767),
                          std::clamp(height, 0, 32767), std::clamp(width, 0, 32767)};
    return;
  }
  if (ApplyBounds(top, left, height, width)) RaiseResize();
}

[[gnu::hot]] void Form::LayoutAttached() {
  if (attachedAt_ == layoutVersion_) return;
  const int h = Height();
  const int w = Width();
  // Controls are only ever added, so the scroll bars are looked for again
  // only when there are new ones: this runs before every present.
  if (scannedControls_ != controls_.size()) {
    scrollBars_.clear();
    for (const auto& c : controls_) {
      if (auto* bar = dynamic_cast<ScrollBar*>(c.get())) scrollBars_.push_back(bar);
    }
    scannedControls_ = controls_.size();
  }
  for (ScrollBar* bar : scrollBars_) {
    if (!bar->Attached()) continue;
    // Coordinates are relative to the inner area, so the border row or
    // column is just outside it.
    if (bar->GetOrientation() == ScrollBar::Orientation::kHorizontal) {
      bar->Control::SetBounds(h - 1 - InnerTop(), 1 - InnerLeft(), 1, std::max(0, w - 3));
    } else {
      bar->Control::SetBounds(1 - InnerTop(), w - 1 - InnerLeft(), std::max(0, h - 3), 1);
    }
  }
  attachedAt_ = layoutVersion_;
}

[[gnu::hot]] void Form::NoteDamage(const Rect& cells) {
  if (!appGone_ && loaded_) app_.NoteDamage(cells, this);
}

void Form::NoteRedraw() {
  if (!appGone_ && loaded_) app_.NoteChange();
}

void Form::SetWindowState(WindowState s) {
  if (s == windowState_) return;
  // A modal form is the only one that takes input: it cannot step aside.
  if (s == WindowState::kMinimized && modal_) return;
  const WindowState old = windowState_;
  if (old == WindowState::kNormal) restoreBounds_ = Rect{Top(), Left(), Height(), Width()};
  minimizeSlot_ = -1;
  windowState_ = s;
  NoteRedraw();
  switch (s) {
    case WindowState::kNormal:
      ApplyBounds(restoreBounds_.top, restoreBounds_.left, restoreBounds_.height,
                  restoreBounds_.width);
      break;
    case WindowState::kMaximized:
      // The screen the user sees: on an 80 x 24 terminal the last row is not
      // there, and the frame's bottom row (a scroll bar's end, the sizing
      // corner) would be lost with it.
      ApplyBounds(0, 0, app_.VisibleRows(), kScreenColumns);
      break;
    case WindowState::kMinimized: {
      stateBeforeMinimize_ = old;
      minimizeSlot_ = app_.FreeMinimizeSlot();
      const Rect strip = StripRect(minimizeSlot_, app_.VisibleRows());
      ApplyBounds(strip.top, strip.left, strip.height, strip.width);
      break;
    }
  }
  const auto alive = AliveToken();
  if (s == WindowState::kMinimized) {
    app_.SendToBack(*this);
  } else if (old == WindowState::kMinimized && IsShown()) {
    app_.ActivateForm(*this);
  }
  RaiseResize();
  if (!alive.expired()) app_.UpdateActivation();
}

WindowState Form::StateBeforeMinimize() const { return stateBeforeMinimize_; }

void Form::FitVisibleRows() {
  if (windowState_ == WindowState::kMaximized) {
    if (ApplyBounds(0, 0, app_.VisibleRows(), kScreenColumns)) RaiseResize();
    return;
  }
  if (windowState_ != WindowState::kMinimized || minimizeSlot_ < 0) return;
  const Rect strip = StripRect(minimizeSlot_, app_.VisibleRows());
  ApplyBounds(strip.top, strip.left, strip.height, strip.width);
}

void Form::Load() {
  if (loaded_) return;
  loaded_ = true;
  NoteRedraw();
  resizePending_ = true;
  app_.AddForm(*this);
  if (onLoad) onLoad();
}

void Form::Show(bool modal) {
  const auto alive = AliveToken();
  Load();
  if (alive.expired() || !loaded_) return;
  SetVisibleFlag(true);
  // A minimized window stays where minimizing put it, under the others that
  // now have the keyboard, until it is restored (or chosen with Ctrl+F6 or
  // the mouse): its own Resize handler showing it again must not win it back.
  if (windowState_ != WindowState::kMinimized) app_.BringToFront(*this);
  if (resizePending_) RaiseResize();
  if (alive.expired() || !loaded_) return;
  EnsureFocus();
  if (alive.expired()) return;
  app_.UpdateActivation();
  if (!modal || modal_ || alive.expired() || !loaded_ || !Visible()) return;

  modal_ = true;
  app_.PushModal(*this);
  // Whatever ends the nested loop (the form hidden or unloaded, an exception
  // from a handler, the form destroyed), the modal state goes with it.
  struct ModalGuard {
    Application& app;
    Form& form;
    std::weak_ptr<bool> alive;
    ~ModalGuard() {
      if (alive.expired()) return;
      form.modal_ = false;
      app.PopModal(form);
    }
  } guard{app_, *this, alive};
  app_.RunUntil([this, alive] { return alive.expired() || !loaded_ || !Visible(); });
}

void Form::Hide() {
  if (!Visible()) return;
  SetVisibleFlag(false);
  app_.ForgetForm(*this);
  app_.UpdateActivation();
}

void Form::SetVisible(bool visible) {
  if (visible) {
    Show(false);
  } else {
    Hide();
  }
}

bool Form::Unload() {
  if (!loaded_) return true;
  const auto alive = AliveToken();
  bool cancel = false;
  if (onUnload) onUnload(cancel);
  if (alive.expired() || !loaded_) return true;
  if (cancel) return false;
  SetVisibleFlag(false);
  NoteRedraw();
  loaded_ = false;
  if (windowState_ != WindowState::kNormal) {
    windowState_ = WindowState::kNormal;
    minimizeSlot_ = -1;
    ApplyBounds(restoreBounds_.top, restoreBounds_.left, restoreBounds_.height,
                restoreBounds_.width);
  }
  activeControl_ = nullptr;
  app_.ForgetForm(*this);
  app_.RemoveForm(*this);
  app_.UpdateActivation();
  return true;
}

void Form::ChangeFocus(Control* target) {
  if (target == activeControl_) return;
  if (target && &target->Owner() != this) return;
  Control* old = activeControl_;
  activeControl_ = target;
  // Both look different now.
  if (old) old->Changed();
  if (target) target->Changed();
  if (old && old->onLostFocus) old->onLostFocus(old->Index());
  // A LostFocus handler may have moved the focus elsewhere already.
  if (target && activeControl_ == target && target->onGotFocus) target->onGotFocus(target->Index());
}

void Form::ValidateFocus() {
  if (activeControl_ && !activeControl_->CanFocusInForm()) {
    ChangeFocus(NextTabStop(activeControl_, false));
  }
}

void Form::EnsureFocus() {
  if (!activeControl_ || !activeControl_->CanFocusInForm())
    ChangeFocus(NextTabStop(nullptr, false));
}

bool Form::IsTabStopNow(const Control& c) const {
  if (!c.TakesFocus() || !c.TabStop() || !c.CanFocusInForm()) return false;
  if (!dynamic_cast<const OptionButton*>(&c)) return true;
  // An option group is one stop: its selected button, or its first one
  // while none that can take the focus is selected.
  const OptionButton* first = nullptr;
  for (const auto& x : controls_) {
    const auto* o = dynamic_cast<const OptionButton*>(x.get());
    if (!o || o->Container() != c.Container() || !o->TabStop() || !o->CanFocusInForm()) continue;
    if (o->Value()) return o == &c;
    if (!first || KeyOf(*o) < KeyOf(*first)) first = o;
  }
  return first == &c;
}

Control* Form::NextTabStop(const Control* from, bool backwards) const {
  std::vector<Control*> stops;
  for (const auto& c : controls_) {
    if (IsTabStopNow(*c)) stops.push_back(c.get());
  }
  if (stops.empty()) return nullptr;
  std::sort(stops.begin(), stops.end(),
            [](const Control* a, const Control* b) { return KeyOf(*a) < KeyOf(*b); });
  if (!from) return backwards ? stops.back() : stops.front();
  const TabKey key = KeyOf(*from);
  if (!backwards) {
    for (Control* s : stops) {
      if (KeyOf(*s) > key) return s;
    }
    return stops.front();
  }
  for (auto it = stops.rbegin(); it != stops.rend(); ++it) {
    if (KeyOf(**it) < key) return *it;
  }
  return stops.back();
}

CommandButton* Form::DefaultButton() const {
  for (const auto& c : controls_) {
    auto* b = dynamic_cast<CommandButton*>(c.get());
    if (b && b->IsDefault() && b->IsShown() && b->IsEnabledAll()) return b;
  }
  return nullptr;
}

CommandButton* Form::CancelButton() const {
  for (const auto& c : controls_) {
    auto* b = dynamic_cast<CommandButton*>(c.get());
    if (b && b->IsCancel() && b->IsShown() && b->IsEnabledAll()) return b;
  }
  return nullptr;
}

[[gnu::hot]] void Form::Draw(Painter& p) {
  const int h = Height();
  const int w = Width();
  const int fg = ForeColor();
  const int bg = BackColor();
  p.Fill(0, 0, h, w, ' ', fg, bg);
  if (borderStyle_ == BorderStyle::kNone) return;

  const bool active = app_.ActiveForm() == this;
  const int titleFg = active ? app_.DisplaySetting(setting::kTitleForeColour) & 15 : fg;
  const int titleBg = active ? app_.DisplaySetting(setting::kTitleBackColour) & 15 : bg;
  // While moved or sized from the keyboard the whole frame stands out.
  const bool tracking = app_.IsTracking(*this);
  const LineStyle style =
      borderStyle_ == BorderStyle::kSizable ? LineStyle::kDouble : LineStyle::kSingle;
  p.Box(0, 0, h, w, style, tracking ? titleFg : fg, tracking ? titleBg : bg);
  if (active) {
    // The active title bar is a solid bar; an inactive one keeps the line.
    p.Fill(0, 0, 1, w, ' ', titleFg, titleBg);
  }

  int titleLeft = 1;
  int titleRight = w - 1;  // one past the last column the title may use
  if (const int col = ControlBoxColumn(); col >= 0) {
    p.Put(0, col, '[', titleFg, titleBg);
    p.Put(0, col + 1, kControlBoxGlyph, titleFg, titleBg);
    p.Put(0, col + 2, ']', titleFg, titleBg);
    titleLeft = col + 3;
  }
  if (const int col = MaxGlyphColumn(); col >= 0) {
    p.Put(0, col, '[', titleFg, titleBg);
    p.Put(0, col + 1, windowState_ == WindowState::kMaximized ? kRestoreGlyph : kMaxGlyph, titleFg,
          titleBg);
    p.Put(0, col + 2, ']', titleFg, titleBg);
    titleRight = col;
  }
  if (const int col = MinGlyphColumn(); col >= 0) {
    p.Put(0, col, '[', titleFg, titleBg);
    p.Put(0, col + 1, kMinGlyph, titleFg, titleBg);
    p.Put(0, col + 2, ']', titleFg, titleBg);
    titleRight = col;
  }
  if (Caption().empty()) return;
  const std::string title = " " + Caption() + " ";
  const int room = titleRight - titleLeft;
  if (room <= 0) return;
  const int len = std::min(static_cast<int>(title.size()), room);
  const int start = std::clamp((w - len) / 2, titleLeft, titleRight - len);
  p.Text(0, start, title, titleFg, titleBg, len);
}

void Form::DrawStrip(Painter& p, bool active) {
  const int fg = active ? app_.DisplaySetting(setting::kTitleForeColour) & 15 : ForeColor();
  const int bg = active ? app_.DisplaySetting(setting::kTitleBackColour) & 15 : BackColor();
  p.Fill(0, 0, 1, kStripWidth, ' ', fg, bg);
  int col = 0;
  if (controlBox_) {
    p.Put(0, 0, '[', fg, bg);
    p.Put(0, 1, kControlBoxGlyph, fg, bg);
    p.Put(0, 2, ']', fg, bg);
    col = 4;
  }
  p.Text(0, col, Caption(), fg, bg, kStripWidth - col);
}

}  // namespace forms
