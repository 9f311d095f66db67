// The screen, its forms, the display settings and the one event loop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/cell.h"
#include "forms/control.h"
#include "forms/events.h"
#include "forms/terminal.h"

namespace forms {

class Control;
class Form;

// Thrown out of the event loop (and out of any nested modal loop) when the
// terminal goes away, so the program can unwind to main in order.
struct TerminalClosed {};

// Screen-wide display settings, by number.
namespace setting {
inline constexpr int kAccessKeyColour = 0;   // starts at 15
inline constexpr int kShadow = 3;            // shadow under the active window; on
inline constexpr int kButtonTextColour = 4;  // 0
inline constexpr int kDesktopFill = 7;       // 0: the terminal's own picture
inline constexpr int kDisabledColour = 8;    // 8
inline constexpr int kThreeD = 15;           // three-dimensional look; on
inline constexpr int kTitleBackColour = 16;  // active title bar background
inline constexpr int kTitleForeColour = 17;  // active title bar foreground
}  // namespace setting

enum class MsgButtons { kOk, kOkCancel };
enum class MsgResult { kOk, kCancel };

// One clock tick of the PC timer, in milliseconds (65536 / 1,193,182 s).
inline constexpr double kTickMs = 65536.0 * 1000.0 / 1193182.0;

class Application {
 public:
  explicit Application(Terminal& terminal);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  Terminal& GetTerminal() const { return terminal_; }
  int ScreenWidth() const { return kScreenColumns; }
  int ScreenHeight() const { return kScreenRows; }

  // Display settings by number (see `setting`); on/off settings use 0 for off
  // and any other value for on.
  int DisplaySetting(int number) const;
  void SetDisplaySetting(int number, int value);

  // Mouse-pointer shape: 0 default, 11 hourglass.
  int MousePointer() const { return pointer_; }
  void SetMousePointer(int shape);

  // Sounds the speaker for `ticks` clock ticks. Does not block.
  void Tone(int frequencyHz, int ticks);

  // A modal, centred message box: the text's lines are joined with CR LF and
  // wrapped by the box where wider than it, never changed. Space or Enter on
  // the focused button closes it, Esc means Cancel where there is one.
  // A line break at the very end adds no empty line (a lone LF or CR breaks
  // a line too); a line wider than the box breaks after its last blank that
  // fits, or hard where it has none. Closing it from its control menu means
  // Cancel, or OK when OK is the only button.
  MsgResult MessageBox(const std::string& text, MsgButtons buttons, const std::string& title);

  // Runs the event loop until Quit() or until no form is loaded. Each handler
  // runs to completion; the loop sleeps in the terminal's wait while idle.
  // Throws TerminalClosed when the terminal goes away.
  void Run();
  void Quit() { quit_ = true; }
  // Handles the events that are already waiting, then returns.
  void DoEvents();
  // Composes the screen and presents it now (before a handler blocks).
  void Refresh();
  // The picture the forms make now.
  Screen Compose() const;

  // The active form (the top of the z-order among shown forms), and its focus.
  Form* ActiveForm() const;
  Control* ActiveControl() const;

  // --- toolkit internals below; not for application code ---
  void AddForm(Form& form);
  void RemoveForm(Form& form);
  void BringToFront(Form& form);
  void SendToBack(Form& form);
  const std::vector<Form*>& Forms() const { return zOrder_; }
  // Runs a nested loop until `done` returns true.
  void RunUntil(const std::function<bool()>& done);
  void Dispatch(const InputEvent& event);

  // Every form that exists, loaded or not (so the Application can let go of
  // them when it goes first).
  void RegisterForm(Form& form);
  void UnregisterForm(Form& form);
  // Drops every reference to `form` (capture, drags, menus, modal runs).
  void ForgetForm(Form& form);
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
  // A button's click to raise once the key being handled is "released".
  void QueueKeyClick(Control& control);
  // Whether `form` is being moved or sized with the keyboard.
  bool IsTracking(const Form& form) const;
  // Opens the control menu of `form`.
  void OpenControlMenu(Form& form);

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

  void DispatchKey(const InputEvent& event);
  void DispatchMouse(const InputEvent& event);
  void MousePress(const InputEvent& event);
  void MouseWheel(const InputEvent& event);
  void CapturedMouse(const InputEvent& event);
  void TrackMouse(const InputEvent& event);
  bool UseAccessKey(Form& form, char letter);
  void MenuKey(const InputEvent& event);
  void MenuMouse(const InputEvent& event);
  void CloseMenu() { menu_ = Menu{}; }
  bool MenuItemEnabled(const Form& form, MenuItem item) const;
  Rect MenuRect() const;
  void RunMenuItem(Form& form, MenuItem item);
  void TrackKey(const InputEvent& event);
  void EndTracking(bool keep);
  void ReleaseCapture();
  void AbandonInput();
  Form* FormAt(int row, int col) const;
  Control* ControlAt(Form& form, int row, int col) const;
  Rect ClipOf(const Control& control) const;
  void DrawForm(Screen& screen, Form& form) const;
  void DrawMenu(Screen& screen) const;
  bool AnyFormLoaded() const;

  Terminal& terminal_;
  std::array<int, 32> settings_{};
  int pointer_ = 0;
  bool quit_ = false;
  std::vector<Form*> zOrder_;  // bottom first
  std::vector<Form*> allForms_;
  std::vector<Form*> modalStack_;
  Form* activeForm_ = nullptr;
  Menu menu_;
  Track track_;
  Control* capture_ = nullptr;
  std::weak_ptr<bool> captureAlive_;
  int captureButton_ = 0;  // the button whose press began the capture
  Control* pendingKeyClick_ = nullptr;
  int64_t lastTitleClickMs_ = -1000000;
  Form* lastTitleClickForm_ = nullptr;
};

}  // namespace forms
