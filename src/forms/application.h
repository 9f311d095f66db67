// The screen, its forms, the display settings and the one event loop.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "forms/cell.h"
#include "forms/control.h"
#include "forms/damage.h"
#include "forms/events.h"
#include "forms/form.h"
#include "forms/terminal.h"
#include "forms/window_manager.h"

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

// One clock tick of the PC timer, in milliseconds (65536 / 1,193,182 s).
inline constexpr double kTickMs = 65536.0 * 1000.0 / 1193182.0;

// How many presses may wait behind a handler that keeps the loop busy: the
// PC keyboard buffer's size. Beyond it presses are dropped with this tone.
inline constexpr int kPendingInputLimit = 15;
inline constexpr int kFullBufferToneHz = 880;
inline constexpr int kFullBufferToneTicks = 1;

class Application {
 public:
  explicit Application(Terminal& terminal);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  Terminal& GetTerminal() const { return terminal_; }
  int ScreenWidth() const { return kScreenColumns; }
  int ScreenHeight() const { return kScreenRows; }
  // The rows the terminal shows (see Terminal::VisibleRows): minimized
  // windows and menus keep inside them.
  int VisibleRows() const { return terminal_.VisibleRows(); }

  // Display settings by number (see `setting`); on/off settings use 0 for off
  // and any other value for on.
  int DisplaySetting(int number) const;
  void SetDisplaySetting(int number, int value);

  // Mouse-pointer shape: 0 default, 11 hourglass.
  int MousePointer() const { return pointer_; }
  void SetMousePointer(int shape);

  // Sounds the speaker for `ticks` clock ticks. Does not block.
  void Tone(int frequencyHz, int ticks);

  // Runs the event loop until Quit() or until no form is loaded. Each handler
  // runs to completion; the loop sleeps in the terminal's wait while idle.
  // Throws TerminalClosed when the terminal goes away.
  //
  // After each handler the loop takes in all input that is already readable
  // and handles it before the screen is presented again. Input that piled up
  // while a handler blocked (it called Refresh before a wait, as sending a
  // key does) is taken the way a PC keyboard buffer would: repeats of one
  // key merge into one pending press, so a held key stops within one press
  // of letting go; other keys and clicks count one each up to
  // kPendingInputLimit, beyond which they are dropped with a tone (and with
  // them the release of a dropped click). Everything else is handled in the
  // order it came. Only behind a handler that blocked, an exit key (Ctrl+C,
  // or one isExitKey accepts, while onInterrupt is set) throws away whatever
  // is pending and ends the program through onInterrupt at once: the keys
  // piled up behind it would go out to the remote after the user asked to
  // leave, and the exit key must end the program, not close whichever window
  // happens to be active by then.
  //
  // While the terminal shows its too-small notice (Terminal::PictureHidden),
  // no key or click reaches a window; only Ctrl+C acts (onInterrupt). A
  // press under way is abandoned without its click.
  void Run();
  void Quit() { quit_ = true; }
  // Whether what is being handled was taken by the outermost Run's own
  // loop, with no other loop under way (a modal window, DoEvents in a
  // handler): a handler there can end the program with Quit and return, as
  // nothing beneath it waits for an outcome.
  bool HandlingForRun() const { return outermostRun_ && loops_ == 1; }
  // Ctrl+C: the terminal runs without signals, so the interrupt comes as a
  // key, and it ends the program the orderly way wherever the focus is.
  // Without a handler it is an ordinary key.
  std::function<void()> onInterrupt;
  // Keys that end the program (the access key of an Exit button): behind a
  // handler that blocked they go ahead of every press still pending, to
  // onInterrupt.
  std::function<bool(const InputEvent&)> isExitKey;
  // Handles the events that are already waiting, then returns.
  void DoEvents();
  // Composes the screen and presents it now. A handler calls it before it
  // blocks, so that what it changed shows meanwhile; input that arrives
  // until it returns counts as piled up behind it.
  void Refresh();
  // The picture the forms make now.
  Screen Compose() const;
  // How many times the screen was composed and presented (a present with
  // nothing changed since the last one costs nothing and is not counted).
  int PresentCount() const { return presentCount_; }
  // Whether every present is checked against the screen composed whole
  // (on in debug builds and with KOVA_CHECK_COMPOSE=1).
  void SetCheckComposes(bool on) { checkComposes_ = on; }

  // The active form (the top of the z-order among shown forms), and its focus.
  Form* ActiveForm() const { return windows_.ActiveForm(); }
  Control* ActiveControl() const;

  // --- toolkit internals below; not for application code ---

  // The window manager: z-order, activation, modal forms, window frames and
  // the control menu.
  WindowManager& Windows() { return windows_; }
  const WindowManager& Windows() const { return windows_; }
  // These forward to the window manager.
  void AddForm(Form& form) { windows_.AddForm(form); }
  void RemoveForm(Form& form) { windows_.RemoveForm(form); }
  void BringToFront(Form& form) { windows_.BringToFront(form); }
  void SendToBack(Form& form) { windows_.SendToBack(form); }
  const std::vector<Form*>& Forms() const { return windows_.Forms(); }
  // Every form that exists, loaded or not (so the Application can let go of
  // them when it goes first).
  void RegisterForm(Form& form) { windows_.RegisterForm(form); }
  void UnregisterForm(Form& form) { windows_.UnregisterForm(form); }
  // Raises Deactivate/Activate when the active form changed.
  void UpdateActivation() { windows_.UpdateActivation(); }
  // Brings `form` to the front unless a modal form blocks it.
  void ActivateForm(Form& form) { windows_.ActivateForm(form); }
  // Whether a modal form keeps input away from `form`.
  bool IsBlocked(const Form& form) const { return windows_.IsBlocked(form); }
  void PushModal(Form& form) { windows_.PushModal(form); }
  void PopModal(Form& form) { windows_.PopModal(form); }
  // The lowest free slot for a minimized form's strip.
  int FreeMinimizeSlot() const { return windows_.FreeMinimizeSlot(); }
  // Whether `form` is being moved or sized with the keyboard.
  bool IsTracking(const Form& form) const { return windows_.IsTracking(form); }
  // Opens the control menu of `form`.
  void OpenControlMenu(Form& form) { windows_.OpenControlMenu(form); }

  // Runs a nested loop until `done` returns true.
  void RunUntil(const std::function<bool()>& done);
  void Dispatch(const InputEvent& event);
  // Events read from the terminal that wait to be handled, oldest first.
  const std::deque<InputEvent>& PendingInput() const { return pending_; }
  // Cells to compose again at the next present (screen coordinates); the
  // whole screen.
  void NoteDamage(const Rect& cells) { NoteDamage(cells, nullptr); }
  // The same for cells of `form`: what the windows in front of it hide
  // needs no composing.
  void NoteDamage(const Rect& cells, const Form* form);
  void NoteChange() { fullDamage_ = true; }
  // Drops every reference to `form` (capture, drags, menus, modal runs).
  void ForgetForm(Form& form);
  // A button's click to raise once the key being handled is "released".
  void QueueKeyClick(Control& control);
  // Raises `control`'s KeyPress for `event` (see Control::RaiseKeyPress):
  // once per key while it is dispatched, and plainly outside a dispatch.
  bool RaiseKeyPress(Control& control, const InputEvent& event, uint8_t& ch);

 private:
  // Handles one event, noting whether its handlers blocked.
  void Handle(const InputEvent& event);
  // Reads every event that is readable now into the pending queue.
  void TakeReadable();
  void Enqueue(const InputEvent& event, bool behindBusy);
  bool IsExitKey(const InputEvent& event) const;
  // Whether `event` must not reach any window because the user cannot see
  // them (the too-small notice shows); a mouse event there also abandons the
  // press under way.
  bool DropUnseen(const InputEvent& event);
  // An exit key overtook the pending input: ends the program (onInterrupt);
  // false when none did.
  bool TakeExitAhead();
  void Present();
  void DispatchKey(const InputEvent& event);
  void DispatchMouse(const InputEvent& event);
  void MousePress(const InputEvent& event);
  void MouseWheel(const InputEvent& event);
  void CapturedMouse(const InputEvent& event);
  bool HandleAccessKey(Form& form, char letter);
  void ReleaseCapture();
  void AbandonInput();
  Control* ControlAt(Form& form, int row, int col) const;
  Rect ClipOf(const Control& control) const;
  // Where `form`'s shown controls lie, as kept since its last layout
  // change, or worked out now into `fresh` when it is given.
  const std::vector<Form::Placed>& PlacedControls(const Form& form,
                                                  std::vector<Form::Placed>* fresh) const;
  // Where composing an area starts: at the last thing drawn over the whole
  // of it that paints every cell there, a form or one of its controls.
  // Nothing drawn before it shows in the area.
  struct AreaStart {
    const Form* form = nullptr;  // none: with the desktop, at the back
    bool drawForm = true;        // the form itself, then its controls
    size_t control = 0;          // the first of the form's kept places drawn
  };
  AreaStart StartOf(const Rect& area) const;
  // Draws the controls of `form` that lie in `areas`, in each from where
  // `starts` says.
  void DrawControls(Screen& screen, const Form& form, std::span<const Rect> areas,
                    std::span<const AreaStart> starts, bool afresh) const;
  void DrawForm(Screen& screen, Form& form, std::span<const Rect> areas,
                std::span<const AreaStart> starts, bool afresh) const;
  // Composes the cells of `areas` (apart from each other, on the screen)
  // afresh into `screen`, which holds the picture of the last present
  // everywhere else. `afresh`: the controls' places are worked out again
  // rather than taken as kept.
  void ComposeAreas(Screen& screen, std::span<const Rect> areas, bool afresh = false) const;
  Screen ComposeWhole(bool afresh) const;
  void CheckComposed(const Screen& screen, const char* what) const;

  Terminal& terminal_;
  std::array<int, 32> settings_{};
  int pointer_ = 0;
  bool quit_ = false;
  bool outermostRun_ = false;  // Run was called outside every loop
  int loops_ = 0;              // RunUntil and DoEvents under way
  // Input read ahead of its handling (see Run).
  std::deque<InputEvent> pending_;
  int handling_ = 0;      // events being handled, nested loops included
  bool blocked_ = false;  // a handler refreshed before a wait
  // Pending events were taken behind a busy handler: what joins them follows
  // the same rules until the queue is worked off.
  bool backlog_ = false;
  bool exitAhead_ = false;   // an exit key overtook the pending input
  int droppedButtons_ = 0;   // presses dropped whose release is still to come
  bool keyDropped_ = false;  // the last key read went with the tone
  WindowManager windows_;
  // What changed since the last present (its picture, composed_, is kept
  // at the end, apart from what every refresh looks at).
  bool haveComposed_ = false;
  bool fullDamage_ = true;
  Damage damage_;
  uint64_t windowChanges_ = 0;
  int presentCount_ = 0;
  // Every present also composes the whole screen and compares (debug builds
  // and KOVA_CHECK_COMPOSE=1): a change that marked too little shows at once.
  bool checkComposes_ = false;
  Control* capture_ = nullptr;
  std::weak_ptr<bool> captureAlive_;
  int captureButton_ = 0;  // the button whose press began the capture
  Control* pendingKeyClick_ = nullptr;
  // The key being dispatched: whether its KeyPress was raised and what came
  // of it.
  struct KeyInHand {
    bool active = false;
    bool pressRaised = false;
    bool swallowed = false;
    uint8_t ch = 0;
    // The control that had the focus after the KeyPress handler moved it.
    Control* handTo = nullptr;
  };
  KeyInHand key_;
  // What was presented last.
  Screen composed_;
};

}  // namespace forms
