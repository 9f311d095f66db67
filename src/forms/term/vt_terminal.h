// The real terminal: /dev/tty in raw mode, driven with VT/xterm sequences.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "forms/term/vt_input.h"
#include "forms/term/vt_writer.h"
#include "forms/terminal.h"

namespace forms::term {

struct VtOptions {
  // Handle the terminating, fatal, stop and resize signals (one terminal per
  // process can). Without them the terminal is still restored by Restore().
  bool handleSignals = true;
  // The name the too-small notice starts with; empty: the program's own
  // name in capitals.
  std::string programName;
  // How to send colours; unset: from COLORTERM and the terminfo description.
  std::optional<ColourMode> colourMode;
  // The terminfo entry for key strings and colours; unset: $TERM.
  std::optional<std::string> termType;
};

// Takes over a terminal for the forms toolkit: raw mode without signals
// (Ctrl+C is a key), cursor hidden, mouse reporting (press, release, drag,
// wheel) and bracketed paste on, autowrap off. Where terminfo knows an
// alternate screen (smcup/rmcup) the program runs on it, cleared at the
// start, and the shell's screen comes back whenever the terminal is put
// back; elsewhere the desktop shows what the terminal showed before.
//
// Exit clears the screen (the alternate one where there is one): putting the
// terminal back clears it too when the program's picture is still on it
// (ClearScreen was not reached).
//
// Ctrl+Z suspends the program as the terminal's own suspend key would: the
// terminal is put back and the process group stopped; `fg` takes the
// terminal over again and paints the screen in full. The key never reaches
// the program. Where nobody could continue it (SIGTSTP ignored by whoever
// started it, or no job control to give it back) the key is dropped.
//
// Everything is put back by Restore() and the destructor, on the terminating
// signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT make WaitEvent return kClosed, so
// the program unwinds in order; a second one ends it at once), on fatal
// signals (restored from the handler, then the signal takes its course) and
// around SIGTSTP/SIGCONT (on continuing, raw mode comes back, the screen is
// cleared of what the shell wrote meanwhile and painted again in full).
// SIGWINCH repaints and gives a kResize event; while the terminal is too
// small for the screen, mouse events other than releases are dropped (the
// pointer is over the notice, not over a window). A terminal that goes away
// (hang-up, end of input) gives kClosed.
class VtTerminal final : public Terminal {
 public:
  // Opens /dev/tty, or standard input and output when they are a terminal
  // and /dev/tty cannot be opened. Throws std::runtime_error when there is no
  // terminal to use.
  static std::unique_ptr<VtTerminal> Open(const VtOptions& options = {});
  // Uses the terminal on `inFd` (read, and its modes set) and `outFd`
  // (written); neither is closed. For tests on a pseudo-terminal.
  static std::unique_ptr<VtTerminal> OpenOn(int inFd, int outFd, const VtOptions& options = {});
  ~VtTerminal() override;  // Restore()
  VtTerminal(const VtTerminal&) = delete;
  VtTerminal& operator=(const VtTerminal&) = delete;

  // --- Terminal ---
  using Terminal::Present;
  void Present(const Screen& screen, RowSet changed) override;
  InputEvent WaitEvent(int timeoutMs) override;
  void ClearScreen() override;
  // The Linux console's tone generator on a virtual console, else BEL.
  void Tone(int frequencyHz, int durationMs) override;
  // xterm's pointer shapes where xterm itself is the terminal; else nothing.
  void SetPointerShape(int shape) override;
  int64_t NowMs() override;
  int VisibleRows() const override { return writer_.VisibleRows(); }
  bool PictureHidden() const override { return writer_.TooSmall(); }

  // Sleeps until CLOCK_MONOTONIC reaches `deadlineNs`, reading what the
  // terminal sends meanwhile without handling it: the events wait, stamped
  // with the time their bytes came, for WaitEvent to return them in order
  // afterwards. A handler that blocks (sending a key waits clock ticks)
  // sleeps here, so that a double click, or the silence that ends an ESC or
  // a paste, is judged by when the user acted rather than by when the
  // program got round to reading. Signals are seen by the next WaitEvent.
  void TakeInputUntil(int64_t deadlineNs);
  // The same, ending early when `watchFd` can be read (or has hung up):
  // true then, false at the deadline (-1: none). A handler that waits for
  // another program (kovad sending a key) waits here.
  bool TakeInputUntilReadable(int watchFd, int64_t deadlineNs);

  // Puts the terminal back as it was found. Safe to call more than once;
  // afterwards nothing is written and WaitEvent returns kClosed. Leaving the
  // program's modes asks the terminal for a report, and everything it sends
  // up to its answer is dropped (mouse reports on their way), waiting
  // kFenceMs at most for a terminal that does not answer.
  void Restore();
  // The first half of Restore, for a program on its way out: the modes
  // are left and the report is asked for now, so that the answer travels
  // while the program takes itself down; Restore then finds it waiting.
  // Afterwards nothing more is drawn and WaitEvent returns kClosed.
  void Leave() override;

  // The terminating signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT) that made
  // WaitEvent return kClosed, or 0: once everything is put back, the program
  // ends by it, so that whoever started it sees how it ended.
  int EndingSignal() const { return endingSignal_; }

  ColourMode GetColourMode() const { return writer_.Mode(); }
  // Whether the program draws on the terminal's alternate screen.
  bool AlternateScreen() const { return alternateScreen_; }
  int Rows() const { return rows_; }
  int Columns() const { return cols_; }
  // The descriptors read and written, so that the program can tell its own
  // terminal from a device it is told to use.
  int InputFd() const { return inFd_; }
  int OutputFd() const { return outFd_; }

  // The bytes that turn the program's terminal modes on, and off again (the
  // alternate screen, where there is one, goes before and after them).
  // Alt and Meta are asked to send ESC before the key (xterm's
  // metaSendsEscape and altSendsEscape), as xterm's own default sets the
  // eighth bit instead, which arrives as an accented letter that is a plain
  // key on other keyboards; what was set before is saved and put back.
  static constexpr std::string_view kEnterModes =
      "\x1b[?25l\x1b[?7l\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?2004h"
      "\x1b[?1036;1039s\x1b[?1036h\x1b[?1039h";
  // Sent after the modes are left: the primary device attributes query,
  // whose answer fences off the mouse reports sent before it. A terminal
  // that does not answer is waited for kFenceMs at most.
  static constexpr std::string_view kFenceQuery = "\x1b[c";
  static constexpr int kFenceMs = 250;
  static constexpr std::string_view kLeaveModes =
      "\x1b[0m\x1b[?1036;1039r\x1b[?2004l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[?7h"
      "\x1b[?25h";

 private:
  VtTerminal(int inFd, int outFd, bool ownsFd, const VtOptions& options);
  void Start(const VtOptions& options);
  void EnterRaw();
  void UpdateSize();
  void Repaint();
  void HandleSignals();
  // Ctrl+Z: stops the process group, as the terminal would have for the
  // suspend key; false when the key is to be dropped instead.
  bool Suspend();
  // Whether input (or the end of it) waits to be read.
  bool Readable() const;
  // Reads what one read takes; true when it took as much as it could, so
  // that more may wait.
  bool ReadInput();
  // Sleeps until CLOCK_MONOTONIC reaches `wakeNs` or input comes, and reads
  // it. False when the terminal cannot be waited on any more.
  // `watchFd` (-1: none) is waited for too; `watchedReady` tells whether it
  // woke the wait. `wakeNs` -1: no time limit.
  bool SleepOrRead(int64_t wakeNs, int64_t nowNs, int watchFd, bool& watchedReady);
  // Sets the timer to go off at `wakeNs`; false when it cannot be set.
  bool ArmTimer(int64_t wakeNs);
  // Reads and drops input up to the answer to kFenceQuery, or for kFenceMs.
  void DropInputToFence();
  // Acts on what poll said of the input descriptor: reads, or notes the end.
  void TakeReadiness(short revents);
  // Restored, or the terminal went away: nothing more is read or written.
  bool Gone() const { return restored_ || left_ || closed_ || hungUp_; }
  // Writes `bytes`, after the clear when one waits.
  void Write(std::string_view bytes);
  void WriteAll(std::string_view bytes);

  int inFd_;
  int outFd_;
  bool ownsFd_;
  // CLOCK_MONOTONIC timer for TakeInputUntil's absolute deadlines; -1 when
  // none could be had (poll's time-out stands in). armedNs_: its deadline.
  int timerFd_ = -1;
  int64_t armedNs_ = -1;
  bool signals_ = false;
  // ClearScreen's bytes wait to go out with the next ones written.
  bool clearPending_ = false;
  // Input the signal told of that one read did not take all of.
  bool inputWaits_ = false;
  std::string enterModes_{kEnterModes};
  std::string leaveModes_{kLeaveModes};
  bool alternateScreen_ = false;
  termios saved_{};
  bool raw_ = false;
  bool restored_ = false;
  bool left_ = false;  // Leave() was called
  bool closed_ = false;
  int endingSignal_ = 0;
  bool hungUp_ = false;  // writing failed: the terminal is gone
  bool resizePending_ = false;
  int rows_ = kScreenRows;
  int cols_ = kScreenColumns;
  bool onConsole_ = false;
  bool pointerSupported_ = false;
  int pointer_ = 0;
  bool pointerChanged_ = false;

  VtWriter writer_;
  VtInputDecoder decoder_;
  std::string out_;
};

}  // namespace forms::term
