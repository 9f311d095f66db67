// The base of every control and form: properties, events, focus.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace forms {

class Application;
class Form;
class Painter;
struct InputEvent;

enum class Alignment { kLeft, kRight, kCenter };

struct Rect {
  int top = 0;
  int left = 0;
  int height = 0;
  int width = 0;
  bool Contains(int row, int col) const {
    return row >= top && row < top + height && col >= left && col < left + width;
  }
};

// Properties a control does not use are kept and ignored (a label's Tag, say).
// Whatever changes how a control looks marks its cells for the next present
// (Changed()): a present composes only the cells marked, and none at all
// when nothing was.
class Control {
 public:
  Control(Form& owner, Control* container, std::string name, int index);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& Name() const { return name_; }
  // Index within a control array, -1 for a control outside any array.
  int Index() const { return index_; }
  Form& Owner() const { return owner_; }
  // The frame or form whose inner area holds this control; null for a form.
  Control* Container() const { return container_; }

  // Geometry in cells, relative to the container's inner top-left cell (a
  // form's geometry is relative to the screen). Height and width include
  // borders.
  int Top() const { return top_; }
  int Left() const { return left_; }
  int Height() const { return height_; }
  int Width() const { return width_; }
  void SetTop(int v) { SetBounds(v, left_, height_, width_); }
  void SetLeft(int v) { SetBounds(top_, v, height_, width_); }
  void SetHeight(int v) { SetBounds(top_, left_, v, width_); }
  void SetWidth(int v) { SetBounds(top_, left_, height_, v); }
  void Move(int top, int left) { SetBounds(top, left, height_, width_); }
  virtual void SetBounds(int top, int left, int height, int width);

  // Caption: code page 437 text; "&" marks the access key, "&&" prints "&".
  const std::string& Caption() const { return caption_; }
  virtual void SetCaption(std::string caption) {
    if (caption == caption_) return;
    caption_ = std::move(caption);
    Changed();
  }
  const std::string& Tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);

  int BackColor() const { return backColor_; }
  void SetBackColor(int colour) {
    if (backColor_ == (colour & 15)) return;
    backColor_ = colour & 15;
    Changed();
  }
  int ForeColor() const { return foreColor_; }
  void SetForeColor(int colour) {
    if (foreColor_ == (colour & 15)) return;
    foreColor_ = colour & 15;
    Changed();
  }

  int TabIndex() const { return tabIndex_; }
  void SetTabIndex(int index) { tabIndex_ = index; }
  // Whether Tab stops here (for kinds that take the focus at all).
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool stop) { tabStop_ = stop; }

  Alignment GetAlignment() const { return alignment_; }
  void SetAlignment(Alignment a) {
    if (alignment_ == a) return;
    alignment_ = a;
    Changed();
  }

  // The upper-case access-key letter of the caption, 0 when it has none.
  char AccessKey() const;
  // The caption as shown: "&" marks removed, "&&" as "&".
  std::string DisplayCaption() const;

  // Visible itself and in every container up to a visible form.
  bool IsShown() const;
  // Shown and enabled all the way up, and of a kind that takes the focus.
  bool CanFocus() const;
  // Moves the keyboard focus here (and activates the form) when CanFocus().
  void SetFocus();
  bool HasFocus() const;

  // The control's cells on the screen.
  Rect ScreenRect() const;

  // Events. `index` is Index(); key codes and shift bits are those of
  // forms/events.h; mouse column and row are relative to the control.
  //
  // Terminals report key presses only, so each press is dispatched as:
  //   1. KeyDown to the focused control;
  //   2. the focused control's HandleKey: it sees the key before the
  //      toolkit, and what it uses goes no further (so a text area can take
  //      Tab, Enter and letters itself);
  //   3. the toolkit's own keys, for a key the control did not use: Tab and
  //      Shift+Tab, Alt+letter access keys, Enter to the default button, Esc
  //      to the cancel button;
  //   4. KeyPress when the key types a character, unless step 3 used it or
  //      Alt is held (a handler sets the character to 0 to swallow it: the
  //      control then does nothing with it);
  //   5. KeyUp to the control that has the focus now;
  //   6. Click of the button the key "released" (Enter or Space on a focused
  //      command or key button, the default or cancel button, an access
  //      key): after KeyUp. The button shows pressed while its Click runs.
  // A control that acts on a key in step 2 (arrows in a list, Space on a
  // check box, Enter or Space on a button, ...) raises that key's KeyPress
  // first, so the program sees KeyDown, KeyPress, the control's own
  // handling, KeyUp, Click. The toolkit's kinds take no Tab, Esc or
  // Alt+letter, and Enter only where they use it (then no default button
  // fires). Alt+Space (the control menu) and the keys of a minimized form,
  // an open control menu or a form being moved or sized go to the window
  // manager before all of these.
  // Mouse: MouseDown on the press, MouseUp on the release (to the control
  // pressed on), then Click when both landed on it. Only the left button
  // clicks, focuses and works the window frames; the other buttons give
  // MouseDown and MouseUp and nothing more. A left press focuses the
  // control when Tab could stop there (TabStop set); buttons that are no tab
  // stops are clicked without taking the focus. Arrows never move the focus
  // by themselves; switching forms raises Activate/Deactivate, not
  // GotFocus/LostFocus (each form keeps its focused control).
  std::function<void(int index)> onClick;
  std::function<void(int index)> onDblClick;
  std::function<void(int index)> onChange;
  std::function<void(int index)> onGotFocus;
  std::function<void(int index)> onLostFocus;
  std::function<void(int index, uint8_t& ch)> onKeyPress;  // set ch to 0 to swallow
  std::function<void(int index, int keyCode, int shift)> onKeyDown;
  std::function<void(int index, int keyCode, int shift)> onKeyUp;
  std::function<void(int index, int button, int shift, int col, int row)> onMouseDown;
  std::function<void(int index, int button, int shift, int col, int row)> onMouseUp;

  // --- toolkit internals below; not for application code ---

  // Whether this kind of control can hold the focus at all.
  virtual bool TakesFocus() const { return false; }
  // Whether this kind contains other controls (frames, forms, picture boxes).
  virtual bool IsContainer() const { return false; }
  // The inner area's offset from the control's own top-left cell.
  virtual int InnerTop() const { return 0; }
  virtual int InnerLeft() const { return 0; }
  // Draws the control into `p`, whose origin is the control's top-left cell.
  virtual void Draw(Painter& p) = 0;
  // Whether Draw paints every cell of the control whatever it shows: then
  // nothing drawn before it shows through, and composing a change that lies
  // within it can start with it.
  virtual bool PaintsEveryCell() const { return false; }
  // The focused control's look at a key, before the window's and the
  // toolkit's rules (step 2 above). Returns true when the control used the
  // key: then Tab, the access keys and the default and cancel buttons leave
  // it alone. Before acting on a key it calls RaiseKeyPress(); a control
  // that has done so owns the key, whatever it returns. The default uses
  // nothing.
  virtual bool HandleKey(const InputEvent& event);
  // Alt and the access key of this control's caption were pressed (the
  // toolkit picks which of the controls sharing the letter). Returns true
  // when it used the key. The default focuses the control, or, for kinds
  // that take no focus (labels, frames), the next tab stop after it.
  virtual bool UseAccessKey();
  // Whether a mouse wheel turned over its form where nothing has use for it
  // goes to this control (a vertical bar in the form's border).
  virtual bool TakesFormWheel() const { return false; }
  // Whether the control lies in its form's border (drawn and hit over the
  // whole form, not only its inner area).
  virtual bool LiesInBorder() const { return false; }
  // Mouse hook; returns true when the event was used.
  virtual bool HandleMouse(int action, int button, int shift, int col, int row, int64_t timeMs);
  // A mouse press and its release both landed on this control. The default
  // raises Click; kinds with their own click rules (toggling, double clicks)
  // override it.
  virtual void OnMouseClick(int64_t timeMs);
  // The click that a key causes: Enter or Space on the focused button, Enter
  // on the default button, Esc on the cancel button, an access key. Raised
  // when the key is "released", after the KeyUp handler.
  virtual void OnKeyClick() { Raise(onClick); }
  // The mouse press sequence that began on this control was abandoned (a
  // nested loop started, the control or its form went away).
  virtual void CancelMouse() {}

  // Visible (and enabled) itself and in every container below its form; the
  // form's own state is not looked at.
  bool IsShownInForm() const;
  bool IsEnabledInForm() const;
  // Could hold the focus if its form were shown.
  bool CanFocusInForm() const;
  // Enabled itself, in every container and on its form.
  bool IsEnabledAll() const;
  // The position among the form's controls in creation order (0: the form).
  int CreationOrder() const { return order_; }
  // Marks the control's cells (a form: the whole screen) to be composed
  // again at the next present.
  void Changed();

 protected:
  Application& App() const;
  // Raises KeyPress for the key being handled, once however often asked,
  // when the key types a character and Alt is not held. `ch` gets the
  // character as the handler left it (the key's own when none was raised).
  // Returns false when the control is to leave the key alone: the handler
  // swallowed the character, or moved the focus away.
  bool RaiseKeyPress(const InputEvent& event, uint8_t& ch);
  bool RaiseKeyPress(const InputEvent& event);
  // Raises Click with `pressed` set while the handler runs, so the control is
  // drawn pressed meanwhile; the flag is cleared afterwards unless the form
  // went away during the handler.
  void RaiseClickPressed(bool& pressed);
  void Raise(const std::function<void(int)>& handler) {
    if (handler) handler(index_);
  }
  void SetVisibleFlag(bool visible);

 private:
  friend class Form;
  int order_ = 0;
  Form& owner_;
  Control* container_;
  std::string name_;
  int index_;
  int top_ = 0, left_ = 0, height_ = 1, width_ = 1;
  std::string caption_;
  std::string tag_;
  bool visible_ = true;
  bool enabled_ = true;
  int backColor_ = 7;
  int foreColor_ = 0;
  int tabIndex_ = 0;
  bool tabStop_ = true;
  Alignment alignment_ = Alignment::kLeft;
};

}  // namespace forms
