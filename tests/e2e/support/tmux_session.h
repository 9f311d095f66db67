// End-to-end tests drive a real program in a real terminal: a pane of a
// private tmux server, 80 x 25 by default. The test types keys and clicks,
// reads the screen back with its colours, and checks how the program left
// the terminal.
//
//   e2e::TmuxSession tmux;
//   tmux.Start({KOVA_BUILD_DIR "/tests/forms_demo"});
//   ASSERT_TRUE(tmux.WaitForText("Hello")) << tmux.LastCapture().Dump();
//   const auto [row, col] = tmux.LastCapture().Find("Hello");
//   tmux.Click(col, row);
//   tmux.SendKeys({"Enter"});
//   tmux.SendKeys({"q"});
//   EXPECT_EQ(tmux.WaitForExit(), 0);
//   EXPECT_EQ(tmux.SttyAfter(), tmux.SttyBefore());
//
// Nothing here sleeps for a fixed time: every wait polls the screen or the
// files the pane's shell writes, up to a generous time limit.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

// Colours of a captured cell, as text-mode colour numbers (0 black, 1 blue,
// 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8-15 the bright
// ones), mapped back from the SGR the pane shows: ANSI colours, bold with an
// ANSI colour (the 8-colour form of a bright fore colour), the 256-colour
// palette's first 16, and the exact VGA 24-bit colours.
inline constexpr int kDefaultColour = -1;  // the terminal's default colour
inline constexpr int kOtherColour = -2;    // a colour with no text-mode number

struct PaneCell {
  std::string ch = " ";  // the character, UTF-8
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool bold = false;
};

// A pane's picture as `capture-pane -p -e -N` gives it, parsed as one stream.
class PaneCapture {
 public:
  PaneCapture() = default;
  static PaneCapture Parse(std::string_view captured, int rows, int cols);

  int Rows() const { return rows_; }
  int Columns() const { return cols_; }
  const PaneCell& At(int row, int col) const { return cells_[row * cols_ + col]; }
  // The characters of a row, all `Columns()` of them.
  std::string Row(int row) const;
  // `width` characters of `row` from `col`.
  std::string Text(int row, int col, int width) const;
  // All rows joined with '\n' (for failure messages).
  std::string Dump() const;
  bool Contains(std::string_view text) const;
  // Row and column of the first place `text` shows on one row; {-1, -1} when
  // it does not show.
  std::pair<int, int> Find(std::string_view text) const;

 private:
  int rows_ = 0;
  int cols_ = 0;
  std::vector<PaneCell> cells_;
};

class TmuxSession {
 public:
  struct Options {
    int cols = 80;
    int rows = 25;
    // The pane's TERM (tmux's default-terminal).
    std::string term = "tmux-256color";
    // Extra environment of the program, "NAME=value" each.
    std::vector<std::string> env;
    // The program's working folder; empty: a fresh empty folder (WorkDir()).
    std::string workDir;
    // The limit of every wait that is not given one.
    int timeoutMs = 20000;
  };

  TmuxSession();
  explicit TmuxSession(Options options);
  // Kills the tmux server (and with it the program) and removes the folder.
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Starts `argv` in the pane. The pane's shell notes `stty -g` before and
  // after the program and its exit status, then keeps the pane open (so the
  // terminal's state after the program can be read). Throws
  // std::runtime_error when tmux fails.
  void Start(const std::vector<std::string>& argv);

  // --- input ---
  // Keys by their tmux names: "Enter", "Escape", "Tab", "BTab", "F1", "Up",
  // "C-c", "M-x", "q", ...
  void SendKeys(const std::vector<std::string>& keys);
  // Text typed as it stands.
  void SendText(std::string_view text);
  // Bytes exactly as given (escape sequences of any kind), as the terminal
  // would send them.
  void SendBytes(std::string_view bytes);
  // SGR mouse reports; columns and rows count from 0, button 0 left, 1
  // middle, 2 right. `mods` adds 4 Shift, 8 Alt, 16 Ctrl.
  void MousePress(int col, int row, int button = 0, int mods = 0);
  void MouseRelease(int col, int row, int button = 0, int mods = 0);
  void MouseDrag(int col, int row, int button = 0, int mods = 0);
  void Click(int col, int row, int button = 0, int mods = 0);
  void Wheel(int col, int row, bool up);
  // Sends `sig` to the program (not to the pane's shell).
  void Signal(int sig);
  // Changes the pane's size (the program gets SIGWINCH).
  void Resize(int cols, int rows);

  // --- the screen ---
  PaneCapture Capture();
  // The capture the last wait saw: for failure messages.
  const PaneCapture& LastCapture() const { return last_; }
  // Waits until `done` holds for the screen; false when the time ran out.
  bool WaitFor(const std::function<bool(const PaneCapture&)>& done, int timeoutMs = -1);
  bool WaitForText(std::string_view text, int timeoutMs = -1);
  bool WaitForNoText(std::string_view text, int timeoutMs = -1);

  // --- the program's end ---
  // Waits for the program to end: its exit status (128 + n after signal n),
  // nullopt when the time ran out.
  std::optional<int> WaitForExit(int timeoutMs = -1);
  // The program's process id (waits until it has started); -1 when it never
  // did.
  int ProgramPid();
  // The pane's `stty -g` before the program and after it ended.
  std::string SttyBefore();
  std::string SttyAfter();
  // A tmux format expanded for the pane, e.g. "#{cursor_flag}".
  std::string Display(const std::string& format);
  bool CursorVisible() { return Display("#{cursor_flag}") == "1"; }
  bool MouseReporting() { return Display("#{mouse_any_flag}") == "1"; }

  const std::string& WorkDir() const { return workDir_; }
  // Runs a tmux command on this server; its standard output. Throws on
  // failure.
  std::string Tmux(const std::vector<std::string>& args);

 private:
  std::optional<std::string> ReadStateFile(const std::string& name) const;
  bool WaitForFile(const std::string& name, int timeoutMs);
  int Limit(int timeoutMs) const { return timeoutMs < 0 ? options_.timeoutMs : timeoutMs; }
  void Mouse(int code, int col, int row, char final);

  Options options_;
  std::string socket_;
  std::string socketPath_;
  std::string stateDir_;
  std::string workDir_;
  std::string target_;
  bool started_ = false;
  pid_t serverPid_ = -1;  // the server, a child of the test's own
  PaneCapture last_;
};

}  // namespace e2e
