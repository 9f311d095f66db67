// Windows: forms with their controls, border, title bar and window states.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/control.h"
#include "forms/controls.h"

namespace forms {

enum class BorderStyle {
  kNone,     // no border, no title bar
  kFixed,    // a frame with a title bar in its top border; not resizable
  kSizable,  // the same, resizable with the mouse and from the control menu
};

enum class WindowState { kNormal, kMinimized, kMaximized };

// A form's geometry (Top, Left, Height, Width) is in screen cells and includes
// its border. The Caption is the title. Forms are owned by the program; the
// Application only keeps them in its z-order while they are loaded.
class Form : public Control {
 public:
  explicit Form(Application& app, std::string name = "");
  ~Form() override;

  Application& App() const { return app_; }

  // Creates a control of kind T in `container` (null: the form itself); the
  // form owns it. `index` >= 0 makes it an element of the control array
  // `name`.
  template <class T>
  T& Add(std::string name, Control* container, int top, int left, int height, int width,
         int index = -1) {
    auto control = std::make_unique<T>(*this, container ? container : this, std::move(name), index);
    T& ref = *control;
    ref.SetBounds(top, left, height, width);
    Adopt(std::move(control));
    return ref;
  }
  // The control `name` (element `index` of an array), null when none.
  Control* Find(const std::string& name, int index = -1) const;
  const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }

  BorderStyle GetBorderStyle() const { return borderStyle_; }
  void SetBorderStyle(BorderStyle s) {
    borderStyle_ = s;
    NoteLayout();
    Changed();
  }
  bool ControlBox() const { return controlBox_; }
  void SetControlBox(bool b) {
    controlBox_ = b;
    Changed();
  }
  bool MinButton() const { return minButton_; }
  void SetMinButton(bool b) {
    minButton_ = b;
    Changed();
  }
  bool MaxButton() const { return maxButton_; }
  void SetMaxButton(bool b) {
    maxButton_ = b;
    Changed();
  }

  WindowState GetWindowState() const { return windowState_; }
  void SetWindowState(WindowState s);  // raises Resize

  // The inner area below the title bar and inside the border.
  int ScaleHeight() const;
  int ScaleWidth() const;

  // Loads the form into the Application (not shown) and raises Load; loading
  // a loaded form does nothing.
  void Load();
  bool Loaded() const { return loaded_; }
  // Shows the form (loading it first) and activates it. A modal show runs a
  // nested event loop and returns when the form is hidden or unloaded.
  void Show(bool modal = false);
  void Hide();
  // Raises Unload; unless a handler refuses, hides the form and takes it out
  // of the Application. Returns whether it was unloaded. Unloading a form that
  // is not loaded does nothing and returns true.
  bool Unload();
  bool IsModal() const { return modal_; }

  // The control with the focus on this form (null: none).
  Control* ActiveControl() const { return activeControl_; }

  // Form events.
  std::function<void()> onLoad;
  std::function<void(bool& cancel)> onUnload;
  std::function<void()> onResize;
  std::function<void()> onActivate;
  std::function<void()> onDeactivate;

  // --- toolkit internals below; not for application code ---
  bool IsContainer() const override { return true; }
  int InnerTop() const override;
  int InnerLeft() const override;
  void SetBounds(int top, int left, int height, int width) override;
  void SetVisible(bool visible) override;
  void Draw(Painter& p) override;
  // Sets the focused control without raising GotFocus/LostFocus.
  void SetActiveControl(Control* c) { activeControl_ = c; }
  void Adopt(std::unique_ptr<Control> control);

  // Moves the focus on this form to `target` (null: none), raising LostFocus
  // and GotFocus.
  void ChangeFocus(Control* target);
  // Passes the focus on when the focused control can no longer hold it.
  void ValidateFocus();
  // Gives the focus to the first tab stop when no control holds it.
  void EnsureFocus();
  // Whether Tab stops at `c` now (an option group stops only at its
  // selected button).
  bool IsTabStopNow(const Control& c) const;
  // The next (or previous) tab stop after `from` in TabIndex order, wrapping
  // round; `from` may be null or a control that is no tab stop itself.
  Control* NextTabStop(const Control* from, bool backwards) const;
  // The default and cancel buttons that can take a key now, null when none.
  CommandButton* DefaultButton() const;
  CommandButton* CancelButton() const;

  // The inner area on the screen.
  Rect InnerScreenRect() const;
  // The bounds the form has in the normal window state.
  Rect RestoreBounds() const;
  // Recomputes the geometry of the attached scroll bars from the form's size.
  void LayoutAttached();
  // The smallest size the user can give a sizable form.
  int MinHeight() const;
  int MinWidth() const;
  // The one-row strip that stands for the form while it is minimized.
  void DrawStrip(Painter& p, bool active);
  int MinimizeSlot() const { return minimizeSlot_; }
  // What a restore from the minimized state goes back to.
  WindowState StateBeforeMinimize() const;
  // After the terminal's visible rows changed: a minimized form's strip back
  // on the last visible row, a maximized form over the visible rows.
  void FitVisibleRows();
  // Title bar parts, as columns of the top border row (-1: not there).
  int ControlBoxColumn() const;
  int MinGlyphColumn() const;
  int MaxGlyphColumn() const;
  // Becomes expired when the form is destroyed.
  std::weak_ptr<bool> AliveToken() const { return alive_; }
  // The Application is going away before the form.
  void DetachFromApplication() { appGone_ = true; }
  // Screen cells of this form's controls to compose again; the whole
  // screen (the form's frame, title, place or state changed).
  void NoteDamage(const Rect& cells);
  void NoteRedraw();
  // Something of the form or its controls moved, was resized, or was shown
  // or hidden: where each control lies must be worked out again.
  void NoteLayout() { ++layoutVersion_; }
  uint64_t LayoutVersion() const { return layoutVersion_; }

  // A shown control, where it lies on the screen, and the cells its
  // containers leave it.
  struct Placed {
    Control* control;
    Rect rect;
    Rect clip;
  };
  // The shown controls in drawing order, kept by the Application between
  // layout changes (`version` is the LayoutVersion they were placed at).
  struct Placement {
    uint64_t version = ~uint64_t{0};
    std::vector<Placed> controls;
    // Which of them can draw on each screen row: kScreenRows runs of
    // `words` words, bit i of a run for controls[i], so that a change on a
    // few rows visits the few controls there, still in drawing order.
    size_t words = 0;
    std::vector<uint64_t> rows;
    // `words` words, bit i for controls[i] when it paints every cell of its
    // own (Control::PaintsEveryCell).
    std::vector<uint64_t> opaque;
  };
  Placement& CachedPlacement() const { return placement_; }

 private:
  // Sets the geometry; returns whether the size changed.
  bool ApplyBounds(int top, int left, int height, int width);
  void RaiseResize();

  Application& app_;
  std::vector<std::unique_ptr<Control>> controls_;
  uint64_t layoutVersion_ = 0;
  mutable Placement placement_;
  // The scroll bars among the first scannedControls_ controls.
  std::vector<ScrollBar*> scrollBars_;
  std::size_t scannedControls_ = 0;
  // The LayoutVersion the attached scroll bars were last put in place at:
  // until it changes, nothing they depend on has.
  uint64_t attachedAt_ = ~uint64_t{0};
  BorderStyle borderStyle_ = BorderStyle::kFixed;
  bool controlBox_ = true;
  bool minButton_ = true;
  bool maxButton_ = true;
  WindowState windowState_ = WindowState::kNormal;
  WindowState stateBeforeMinimize_ = WindowState::kNormal;
  Rect restoreBounds_;
  int minimizeSlot_ = -1;
  bool loaded_ = false;
  bool modal_ = false;
  bool resizePending_ = false;
  bool appGone_ = false;
  Control* activeControl_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace forms
