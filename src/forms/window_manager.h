// The window manager: which forms exist and are loaded, their z-order and
// activation, modal forms, the window frames (title bar glyphs, moving and
// sizing by mouse and keys, minimize and maximize) and the control menu.
#pragma once

#include <cstdint>
#include <vector>

#include "forms/cell.h"
#include "forms/control.h"
#include "forms/events.h"

namespace forms {

class Form;

class WindowManager {
 public:
  WindowManager() = default;
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // --- the forms and their order ---

  // Every form that exists, loaded or not.
  void RegisterForm(Form& form);
  void UnregisterForm(Form& form);
  const std::vector<Form*>& AllForms() const { return allForms_; }
  // The loaded forms, bottom first.
  void AddForm(Form& form);
  void RemoveForm(Form& form);
  const std::vector<Form*>& Forms() const { return zOrder_; }
  bool AnyFormLoaded() const { return !zOrder_.empty(); }
  void BringToFront(Form& form);
  void SendToBack(Form& form);
  // The topmost shown form under a screen cell; minimized strips lie over
  // everything. Null over the desktop.
  Form* FormAt(int row, int col) const;

  // --- activation and modal forms ---

  // The top of the z-order among shown forms.
  Form* ActiveForm() const;
  // Raises Deactivate/Activate when the active form changed.
  void UpdateActivation();
  // Brings `form` to the front unless a modal form blocks it.
  void ActivateForm(Form& form);
  // Whether a modal form keeps input away from `form`.
  bool IsBlocked(const Form& form) const;
  void PushModal(Form& form);
  void PopModal(Form& form);
  // The lowest free slot for a minimized form's strip.
  int FreeMinimizeSlot() const;

  // Drops every reference to `form` but its place in the lists (menus,
  // moves, title clicks, modal runs).
  void ForgetForm(Form& form);
  // Ends a move or size under way (keeping where it got to) and closes the
  // control menu: a nested loop starts.
  void AbandonInput();

  // --- input the window manager takes before the forms' contents ---

  // Keys while the control menu is open or a form is moved or sized, and the
  // window keys of the active form: Alt+Space opens its control menu, and a
  // minimized form takes only Enter (restore), and Ctrl+F6 activates the next
  // window (none while a modal form is shown). Returns true when the key
  // goes no further (also when there is no enabled active form to take it).
  bool HandleKey(const InputEvent& event);
  // Mouse input while the control menu is open or a form is moved or sized
  // by the mouse. Returns true when it was used.
  bool HandleMouse(const InputEvent& event);
  // A left press on `form` (active now): on its minimized strip, its title
  // bar and glyphs, its sizing corner. Returns true when it was used there.
  bool HandleFramePress(Form& form, const InputEvent& event);

  // --- the control menu, moving and sizing ---

  // Opens the control menu of `form`.
  void OpenControlMenu(Form& form);
  bool MenuOpen() const { return menu_.form != nullptr; }
  // Whether `form` is being moved or sized with the keyboard or the mouse.
  bool IsTracking(const Form& form) const;
  // Draws the open control menu, in the disabled and access-key colours
  // given.
  void DrawMenu(Screen& screen, int disabledColour, int accessKeyColour) const;

  // Goes up whenever the order, activation, modal forms, the menu or a move
  // change: what the screen shows has to be composed afresh.
  uint64_t Changes() const { return changes_; }
  void NoteChange() { ++changes_; }

 private:
  enum class MenuItem { kRestore, kMove, kSize, kMinimize, kMaximize, kClose };
  enum class TrackMode { kNone, kMove, kSize };
  struct Menu {
    Form* form = nullptr;
    int selected = 0;
    bool armed = false;  // a mouse press landed on an item
  };
  struct Track {
    TrackMode mode = TrackMode::kNone;
    Form* form = nullptr;
    bool keyboard = false;
    Rect saved;
    int rowOffset = 0;
    int colOffset = 0;
  };

  void NextWindow();
  bool IsModalShown() const;
  void MenuKey(const InputEvent& event);
  void MenuMouse(const InputEvent& event);
  void CloseMenu() { menu_ = Menu{}; }
  bool MenuItemEnabled(const Form& form, MenuItem item) const;
  Rect MenuRect() const;
  void RunMenuItem(Form& form, MenuItem item);
  void TrackKey(const InputEvent& event);
  void TrackMouse(const InputEvent& event);
  void EndTracking(bool keep);

  std::vector<Form*> zOrder_;  // bottom first
  std::vector<Form*> allForms_;
  std::vector<Form*> modalStack_;
  Form* activeForm_ = nullptr;
  Menu menu_;
  Track track_;
  int64_t lastTitleClickMs_ = -1000000;
  Form* lastTitleClickForm_ = nullptr;
  uint64_t changes_ = 0;
};

}  // namespace forms
