#include "forms/application.h"

#include <algorithm>
#include <bit>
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

[[gnu::hot]] int Application::DisplaySetting(int number) const {
  if (number < 0 || number >= static_cast<int>(settings_.size())) return 0;
  return settings_[number];
}

void Application::SetDisplaySetting(int number, int value) {
  if (number < 0 || number >= static_cast<int>(settings_.size())) return;
  if (settings_[number] == value) return;
  settings_[number] = value;
  NoteChange();
}

[[gnu::hot]] void Application::SetMousePointer(int shape) {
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

namespace {

// Counts the loops under way for as long as one runs.
struct LoopLevel {
  int& loops;
  explicit LoopLevel(int& l) : loops(l) { ++loops; }
  ~LoopLevel() { --loops; }
  LoopLevel(const LoopLevel&) = delete;
  LoopLevel& operator=(const LoopLevel&) = delete;
};

}  // namespace

void Application::Run() {
  struct Reset {
    bool& quit;
    bool& outermost;
    bool wasOutermost;
    ~Reset() {
      quit = false;
      outermost = wasOutermost;
    }
  } reset{quit_, outermostRun_, outermostRun_};
  outermostRun_ = loops_ == 0;
  RunUntil([this] { return quit_ || !windows_.AnyFormLoaded(); });
}

void Application::RunUntil(const std::function<bool()>& done) {
  LoopLevel level(loops_);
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

[[gnu::hot]] void Application::DoEvents() {
  LoopLevel level(loops_);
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

[[gnu::hot]] void Application::TakeReadable() {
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

[[gnu::hot]] void Application::Refresh() {
  if (handling_ > 0) blocked_ = true;
  Present();
}

namespace {

// Whether `form` is drawn at all: loaded, visible and not minimized.
bool Drawable(const Form& form) {
  return form.Loaded() && form.Visible() && form.GetWindowState() != WindowState::kMinimized;
}

// `r` less what `cover` hides of it, where that leaves a rectangle: nothing
// when it is hidden whole, the rest when a band across it is; `r` as it is
// otherwise.
Rect Uncovered(const Rect& r, const Rect& cover) {
  const Rect hidden = Intersect(r, cover);
  if (hidden.height <= 0 || hidden.width <= 0) return r;
  const int bottom = r.top + r.height;
  const int right = r.left + r.width;
  const bool allRows = hidden.top == r.top && hidden.height == r.height;
  const bool allColumns = hidden.left == r.left && hidden.width == r.width;
  if (allRows && allColumns) return Rect{};
  if (allRows && hidden.left == r.left) return Rect{r.top, hidden.left + hidden.width, r.height, right - hidden.left - hidden.width};
  if (allRows && hidden.left + hidden.width == right) return Rect{r.top, r.left, r.height, hidden.left - r.left};
  if (allColumns && hidden.top == r.top) return Rect{hidden.top + hidden.height, r.left, bottom - hidden.top - hidden.height, r.width};
  if (allColumns && hidden.top + hidden.height == bottom) return Rect{r.top, r.left, hidden.top - r.top, r.width};
  return r;
}

}  // namespace

[[gnu::hot]] void Application::NoteDamage(const Rect& cells, const Form* form) {
  Rect r = Intersect(cells, Rect{0, 0, kScreenRows, kScreenColumns});
  if (form != nullptr && !fullDamage_) {
    // The windows in front are drawn whole over it; a change of theirs,
    // or of their order, composes everything again anyway.
    const std::vector<Form*>& forms = windows_.Forms();
    auto it = std::find(forms.begin(), forms.end(), form);
    if (it != forms.end()) {
      for (++it; it != forms.end() && r.height > 0 && r.width > 0; ++it) {
        const Form& front = **it;
        if (Drawable(front)) r = Uncovered(r, front.ScreenRect());
      }
    }
  }
  damage_.Add(r);
}

[[gnu::hot]] void Application::Present() {
  for (Form* form : windows_.Forms()) form->LayoutAttached();
  if (windows_.Changes() != windowChanges_) {
    windowChanges_ = windows_.Changes();
    fullDamage_ = true;
  }
  if (haveComposed_ && !fullDamage_ && damage_.Empty()) {
    if (checkComposes_) CheckComposed(composed_, "nothing was marked as changed");
    return;
  }
  // The open control menu lies over everything: compose it all.
  RowSet changed = kAllRows;
  if (!haveComposed_ || fullDamage_ || windows_.MenuOpen()) {
    composed_ = Compose();
  } else {
    ComposeAreas(composed_, damage_.Rects());
    changed = damage_.Rows();
    if (checkComposes_) CheckComposed(composed_, "cells changed outside the marked area");
  }
  haveComposed_ = true;
  fullDamage_ = false;
  damage_.Clear();
  ++presentCount_;
  terminal_.Present(composed_, changed);
}

void Application::CheckComposed(const Screen& screen, const char* what) const {
  // The controls' places are worked out again here, so that a layout change
  // that was not noted shows as well.
  const Screen whole = ComposeWhole(true);
  if (whole == screen) return;
  std::fprintf(stderr, "forms: the screen to present is stale (%s)\nwhole:\n%s\nkept:\n%s\n", what,
               whole.Dump().c_str(), screen.Dump().c_str());
  std::abort();
}

[[gnu::hot]] Rect Application::ClipOf(const Control& control) const {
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

[[gnu::hot]] const std::vector<Form::Placed>& Application::PlacedControls(
    const Form& form, std::vector<Form::Placed>* fresh) const {
  Form::Placement& kept = form.CachedPlacement();
  if (!fresh && kept.version == form.LayoutVersion()) return kept.controls;
  std::vector<Form::Placed>& placed = fresh ? *fresh : kept.controls;
  placed.clear();
  for (const auto& c : form.Controls()) {
    if (c->IsShownInForm()) placed.push_back(Form::Placed{c.get(), c->ScreenRect(), ClipOf(*c)});
  }
  if (fresh) return placed;
  kept.version = form.LayoutVersion();
  kept.words = (placed.size() + 63) / 64;
  kept.rows.assign(kept.words * kScreenRows, 0);
  kept.opaque.assign(kept.words, 0);
  for (size_t i = 0; i < placed.size(); ++i) {
    if (placed[i].control->PaintsEveryCell()) kept.opaque[i / 64] |= uint64_t{1} << (i % 64);
    const Rect drawn = Intersect(placed[i].rect, placed[i].clip);
    if (drawn.width <= 0) continue;
    for (int row = std::max(drawn.top, 0); row < std::min(drawn.top + drawn.height, kScreenRows);
         ++row) {
      kept.rows[static_cast<size_t>(row) * kept.words + i / 64] |= uint64_t{1} << (i % 64);
    }
  }
  return placed;
}

namespace {

bool Within(const Rect& inner, const Rect& outer) {
  return inner.top >= outer.top && inner.left >= outer.left &&
         inner.top + inner.height <= outer.top + outer.height &&
         inner.left + inner.width <= outer.left + outer.width;
}

}  // namespace

[[gnu::hot]] Application::AreaStart Application::StartOf(const Rect& area) const {
  const std::vector<Form*>& forms = windows_.Forms();
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
    const Form& form = **it;
    if (!Drawable(form)) continue;
    const Rect r = form.ScreenRect();
    if (const Rect shown = Intersect(r, area); shown.width <= 0 || shown.height <= 0) continue;
    // The last of the form's controls on every row of the area that paints
    // all of it; the others on those rows go on top of it.
    const std::vector<Form::Placed>& placed = PlacedControls(form, nullptr);
    const Form::Placement& kept = form.CachedPlacement();
    for (size_t word = kept.words; word-- > 0;) {
      uint64_t bits = kept.opaque[word];
      for (int row = area.top; row < area.top + area.height && bits != 0; ++row) {
        bits &= kept.rows[static_cast<size_t>(row) * kept.words + word];
      }
      // From the last in drawing order back.
      while (bits != 0) {
        const int bit = 63 - std::countl_zero(bits);
        bits &= ~(uint64_t{1} << bit);
        const size_t i = word * 64 + static_cast<size_t>(bit);
        if (Within(area, Intersect(placed[i].rect, placed[i].clip))) {
          return AreaStart{&form, false, i};
        }
      }
    }
    // A form paints every cell of its own: the windows behind it and the
    // desktop do not show there.
    if (Within(area, r)) return AreaStart{&form, true, 0};
  }
  return AreaStart{};
}

[[gnu::hot]] void Application::DrawControls(Screen& screen, const Form& form,
                                            std::span<const Rect> areas,
                                            std::span<const AreaStart> starts, bool afresh) const {
  auto draw = [&screen, areas, starts](const Form::Placed& placed, size_t index) {
    for (size_t a = 0; a < areas.size(); ++a) {
      if (index < starts[a].control) continue;
      const Rect& area = areas[a];
      const Rect clip = Intersect(Intersect(placed.rect, area), placed.clip);
      if (clip.height <= 0 || clip.width <= 0) continue;
      Painter p(screen, placed.rect.top, placed.rect.left, clip);
      placed.control->Draw(p);
    }
  };
  if (afresh) {
    std::vector<Form::Placed> fresh;
    const std::vector<Form::Placed>& placed = PlacedControls(form, &fresh);
    for (size_t i = 0; i < placed.size(); ++i) draw(placed[i], i);
    return;
  }
  const std::vector<Form::Placed>& placed = PlacedControls(form, nullptr);
  const Form::Placement& kept = form.CachedPlacement();
  // The areas lie on the screen (ComposeAreas keeps them there).
  for (size_t word = 0; word < kept.words; ++word) {
    uint64_t bits = 0;
    for (const Rect& area : areas) {
      for (int row = area.top; row < area.top + area.height; ++row) {
        bits |= kept.rows[static_cast<size_t>(row) * kept.words + word];
      }
    }
    for (; bits != 0; bits &= bits - 1) {
      const size_t i = word * 64 + static_cast<size_t>(std::countr_zero(bits));
      draw(placed[i], i);
    }
  }
}

[[gnu::hot]] void Application::DrawForm(Screen& screen, Form& form, std::span<const Rect> areas,
                                        std::span<const AreaStart> starts, bool afresh) const {
  const Rect r = form.ScreenRect();
  bool touched = false;
  for (size_t a = 0; a < areas.size(); ++a) {
    const Rect formClip = Intersect(r, areas[a]);
    if (formClip.height <= 0 || formClip.width <= 0) continue;
    touched = true;
    if (!starts[a].drawForm) continue;
    Painter formPainter(screen, r.top, r.left, formClip);
    form.Draw(formPainter);
  }
  // The places are kept between layout changes: a present after a small
  // change looks at the few controls on its rows, not at every control and
  // its containers.
  if (touched) DrawControls(screen, form, areas, starts, afresh);
}

[[gnu::hot]] void Application::ComposeAreas(Screen& screen, std::span<const Rect> given,
                                            bool afresh) const {
  std::array<Rect, Damage::kMaxRects> kept;
  size_t count = 0;
  for (const Rect& area : given) {
    const Rect a = Intersect(area, Rect{0, 0, kScreenRows, kScreenColumns});
    if (a.height > 0 && a.width > 0 && count < kept.size()) kept[count++] = a;
  }
  if (count == 0) return;
  const std::span<const Rect> areas(kept.data(), count);
  // Afresh, everything is drawn from the back, as the checks compose.
  std::array<AreaStart, Damage::kMaxRects> starts{};
  if (!afresh) {
    for (size_t a = 0; a < count; ++a) starts[a] = StartOf(kept[a]);
  }
  const int fill = settings_[setting::kDesktopFill];
  const Cell desktop =
      fill != 0 ? Cell{static_cast<uint8_t>(fill & 0xFF), 7, 0, false} : Cell{' ', 7, 0, true};
  for (size_t a = 0; a < count; ++a) {
    if (starts[a].form != nullptr) continue;
    for (int row = kept[a].top; row < kept[a].top + kept[a].height; ++row) {
      std::fill_n(&screen.At(row, kept[a].left), kept[a].width, desktop);
    }
  }
  // Each form is drawn in the areas it shows in from where they start on.
  std::array<bool, Damage::kMaxRects> reached{};
  for (size_t a = 0; a < count; ++a) reached[a] = starts[a].form == nullptr;
  for (Form* form : windows_.Forms()) {
    if (!Drawable(*form)) continue;
    std::array<Rect, Damage::kMaxRects> mine;
    std::array<AreaStart, Damage::kMaxRects> from;
    size_t n = 0;
    for (size_t a = 0; a < count; ++a) {
      if (starts[a].form == form) {
        reached[a] = true;
        mine[n] = kept[a];
        from[n++] = starts[a];
      } else if (reached[a]) {
        mine[n] = kept[a];
        from[n++] = AreaStart{};
      }
    }
    if (n > 0) {
      DrawForm(screen, *form, std::span<const Rect>(mine.data(), n),
               std::span<const AreaStart>(from.data(), n), afresh);
    }
  }
  Form* active = ActiveForm();
  if (active && settings_[setting::kShadow] != 0 &&
      active->GetWindowState() != WindowState::kMinimized) {
    // Dark grey on black, keeping the characters; the terminal's own
    // picture on the desktop is left alone.
    const Rect r = active->ScreenRect();
    const Rect strips[2] = {Rect{r.top + 1, r.left + r.width, r.height, 1},
                            Rect{r.top + r.height, r.left + 1, 1, r.width - 1}};
    for (const Rect& strip : strips) {
      for (const Rect& a : areas) {
        const Rect shaded = Intersect(strip, a);
        for (int row = shaded.top; row < shaded.top + shaded.height; ++row) {
          for (int col = shaded.left; col < shaded.left + shaded.width; ++col) {
            Cell& cell = screen.At(row, col);
            if (cell.desktop) continue;
            cell.fg = 8;
            cell.bg = 0;
          }
        }
      }
    }
  }
  for (Form* form : windows_.Forms()) {
    if (form->Loaded() && form->Visible() && form->GetWindowState() == WindowState::kMinimized) {
      const Rect r = form->ScreenRect();
      for (const Rect& a : areas) {
        const Rect clip = Intersect(r, a);
        if (clip.height <= 0 || clip.width <= 0) continue;
        Painter p(screen, r.top, r.left, clip);
        form->DrawStrip(p, form == active);
      }
    }
  }
}

Screen Application::Compose() const { return ComposeWhole(false); }

Screen Application::ComposeWhole(bool afresh) const {
  // The whole screen is one area: the partial compose of a present and this
  // one draw alike, so the check of one against the other finds only marks
  // that were missed.
  Screen screen;
  const Rect whole{0, 0, kScreenRows, kScreenColumns};
  ComposeAreas(screen, std::span<const Rect>(&whole, 1), afresh);
  windows_.DrawMenu(screen, settings_[setting::kDisabledColour],
                    settings_[setting::kAccessKeyColour]);
  return screen;
}

}  // namespace forms
