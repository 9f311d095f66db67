// The screen, its forms, the display settings and the one event loop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "forms/cell.h"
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
inline constexpr int kAccessKeyColour = 0;  // starts at 15
inline constexpr int kShadow = 3;           // shadow under the active window; on
inline constexpr int kButtonTextColour = 4;  // 0
inline constexpr int kDesktopFill = 7;      // 0: the terminal's own picture
inline constexpr int kDisabledColour = 8;   // 8
inline constexpr int kThreeD = 15;          // three-dimensional look; on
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
  const std::vector<Form*>& Forms() const { return zOrder_; }
  // Runs a nested loop until `done` returns true.
  void RunUntil(const std::function<bool()>& done);
  void Dispatch(const InputEvent& event);

 private:
  Terminal& terminal_;
  std::array<int, 32> settings_{};
  int pointer_ = 0;
  bool quit_ = false;
  std::vector<Form*> zOrder_;  // bottom first
};

}  // namespace forms
