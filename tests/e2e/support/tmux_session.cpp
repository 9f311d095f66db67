/*
 * Runs a program in a detached tmux pane and reads its screen back as cells of characters and
 * colours. Start brings up a tmux server on a socket of its own and has a shell script in the pane
 * run the program; the script leaves the pid, exit status and terminal modes as files in
 * stateDir_, which the waits poll for. Keys and mouse reports go in through send-keys. Capture
 * parses capture-pane's output at the size held in options_. Start comes before all of these, and
 * the destructor ends the server and removes the state folder.
 */
#include "support/tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"

extern char** environ;

namespace e2e {
namespace {

// 0xRRGGBB by text-mode colour number. Blue is 1 and red is 4 here, where ANSI has red as 1 and
// blue as 4, hence the mapping below.
constexpr std::array<uint32_t, 16> kVga = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
// ANSI colour n is text-mode colour kFromAnsi[n].
constexpr std::array<int, 8> kFromAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// How often a wait looks again.
constexpr auto kPollInterval = std::chrono::milliseconds(40);

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

const std::string kTmux = KOVA_TMUX;

// The environment minus TMUX (a tmux started from inside tmux would talk to
// the wrong server).
std::vector<std::string> OutsideTmux() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "TMUX=", 5) == 0 || std::strncmp(*e, "TMUX_PANE=", 10) == 0) continue;
    env.emplace_back(*e);
  }
  return env;
}

// Runs `argv` without a shell, outside tmux.
Result Run(const std::vector<std::string>& argv) {
  std::vector<std::string> env = OutsideTmux();
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  int err[2];
  // Close-on-exec applies to the original descriptors only. The copies dup2 makes in the child
  // stay open, so after the exec it holds each pipe just as its output or error.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The parent has to give up its write ends, or the reads below would never see the end of the
  // output.
  close(out[1]);
  close(err[1]);
  Result r;
  // Both pipes are watched together: reading one to its end first could hang if the child filled
  // the other and blocked on it.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // Counts the pipes not yet at their end; from here on the name hides the open() function.
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up sets revents as well, so the end of a pipe is noticed through a read that
      // returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is given as a shell gives it: SIGKILL (9) becomes 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// The text-mode number of an SGR colour given by its ANSI index 0-15.
int FromAnsi16(int n) { return n < 8 ? kFromAnsi[n] : 8 + kFromAnsi[n - 8]; }

// Only exact palette values count: 170, 85, 0 is 0xAA5500 and gives 6, while a shade one step off
// gives kOtherColour.
int FromRgb(int r, int g, int b) {
  const uint32_t rgb =
      (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
  for (int c = 0; c < 16; ++c) {
    if (kVga[c] == rgb) return c;
  }
  return kOtherColour;
}

// The attributes in force while a capture is parsed. They carry over from one line to the next
// until a sequence changes them.
struct Pen {
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool bold = false;
};

// Takes the text between "ESC[" and "m" and applies its codes from left to right, so "0;1;31"
// resets, sets bold, then sets fore colour kFromAnsi[1] = 4.
void ApplySgr(const std::string& params, Pen& pen) {
  std::vector<int> p;
  std::stringstream ss(params);
  std::string item;
  while (std::getline(ss, item, ';')) p.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
  // A bare "ESC[m" means a reset, the same as code 0.
  if (p.empty()) p.push_back(0);
  for (size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    if (v == 0) {
      pen = Pen{};
    } else if (v == 1) {
      pen.bold = true;
    } else if (v == 22) {
      pen.bold = false;
    } else if (v >= 30 && v <= 37) {
      pen.fg = kFromAnsi[v - 30];
    } else if (v >= 90 && v <= 97) {
      pen.fg = 8 + kFromAnsi[v - 90];
    } else if (v >= 40 && v <= 47) {
      pen.bg = kFromAnsi[v - 40];
    } else if (v >= 100 && v <= 107) {
      pen.bg = 8 + kFromAnsi[v - 100];
    } else if (v == 39) {
      pen.fg = kDefaultColour;
    } else if (v == 49) {
      pen.bg = kDefaultColour;
    } else if ((v == 38 || v == 48) && i + 1 < p.size()) {
      // Stays in force for an extended colour whose operands are incomplete or of an unknown kind.
      int colour = kOtherColour;
      if (p[i + 1] == 5 && i + 2 < p.size()) {
        // Index 9 becomes 8 + kFromAnsi[1] = 12; from 16 up there is no text-mode number.
        colour = p[i + 2] < 16 ? FromAnsi16(p[i + 2]) : kOtherColour;
        // Steps over the operands, which would otherwise be read as codes of their own: the 1 in
        // "38;5;1" would turn on bold.
        i += 2;
      } else if (p[i + 1] == 2 && i + 4 < p.size()) {
        colour = FromRgb(p[i + 2], p[i + 3], p[i + 4]);
        i += 4;
      }
      (v == 38 ? pen.fg : pen.bg) = colour;
    }
    // Underline, italics, reverse and the like are not colours: ignored.
  }
}

// The length of a character, told from its first byte: 0xE2 starts one of three bytes. A stray
// continuation byte counts as one, so the parser still moves on.
size_t Utf8Length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

}  // namespace

// --- PaneCapture --------------------------------------------------------------

PaneCapture PaneCapture::Parse(std::string_view captured, int rows, int cols) {
  PaneCapture c;
  c.rows_ = rows;
  c.cols_ = cols;
  // Cells that no captured character reaches keep PaneCell's defaults.
  c.cells_.assign(static_cast<size_t>(rows * cols), PaneCell{});
  Pen pen;
  int row = 0;
  int col = 0;
  size_t i = 0;
  while (i < captured.size() && row < rows) {
    const auto b = static_cast<unsigned char>(captured[i]);
    if (b == '\x1b' && i + 1 < captured.size() && captured[i + 1] == '[') {
      // Looks for the final byte, 0x40 to 0x7E, that closes the sequence. Only those ending in "m"
      // change the pen; the others are dropped.
      size_t j = i + 2;
      while (j < captured.size() && !(captured[j] >= 0x40 && captured[j] <= 0x7E)) ++j;
      if (j < captured.size() && captured[j] == 'm') {
        ApplySgr(std::string(captured.substr(i + 2, j - i - 2)), pen);
      }
      // If no final byte was found, this goes past the end of the text and the loop stops.
      i = j + 1;
      continue;
    }
    if (b == '\x1b') {  // another escape (a hyperlink or the like): skip it
      i += 2;
      continue;
    }
    if (b == '\n') {
      ++row;
      col = 0;
      ++i;
      continue;
    }
    // Keeps a character cut off at the end of the capture from reaching past it.
    const size_t n = std::min(Utf8Length(b), captured.size() - i);
    // Characters beyond the right edge are still counted in col but not stored, so they cannot
    // spill into the next row's cells.
    if (col < cols) {
      PaneCell& cell = c.cells_[static_cast<size_t>(row * cols + col)];
      cell.ch = std::string(captured.substr(i, n));
      cell.bold = pen.bold;
      // Bold with one of the first eight colours is how a terminal with
      // eight colours is shown a bright fore colour.
      cell.fg = pen.bold && pen.fg >= 0 && pen.fg < 8 ? pen.fg + 8 : pen.fg;
      cell.bg = pen.bg;
    }
    ++col;
    i += n;
  }
  return c;
}

std::string PaneCapture::Row(int row) const { return Text(row, 0, cols_); }

std::string PaneCapture::Text(int row, int col, int width) const {
  std::string s;
  if (row < 0 || row >= rows_) return s;
  // Clips the span to the row: col -2 with width 5 gives cells 0 to 2.
  for (int c = std::max(col, 0); c < std::min(col + width, cols_); ++c) s += At(row, c).ch;
  return s;
}

std::string PaneCapture::Dump() const {
  std::string s;
  for (int r = 0; r < rows_; ++r) {
    s += Row(r);
    s += '\n';
  }
  return s;
}

bool PaneCapture::Contains(std::string_view text) const { return Find(text).first >= 0; }

// The first match in reading order as {row, column}, or {-1, -1}. Click takes the column first, so
// callers must swap the two. A text that runs on into the next row is not found.
std::pair<int, int> PaneCapture::Find(std::string_view text) const {
  for (int r = 0; r < rows_; ++r) {
    // Cell by cell, so that the column counts characters, not bytes.
    for (int c = 0; c < cols_; ++c) {
      size_t pos = 0;
      int k = c;
      while (pos < text.size() && k < cols_) {
        const std::string& ch = At(r, k).ch;
        // The cell has to match as a whole, so the comparison moves on by complete characters.
        if (text.compare(pos, ch.size(), ch) != 0) break;
        pos += ch.size();
        ++k;
      }
      // Reaching the row's end early leaves pos short of the text's size, which is no match.
      if (pos >= text.size()) return {r, c};
    }
  }
  return {-1, -1};
}

// --- TmuxSession -----------------------------------------------------------------

TmuxSession::TmuxSession() : TmuxSession(Options{}) {}

TmuxSession::TmuxSession(Options options) : options_(std::move(options)) {
  static std::atomic<int> counter{0};
  // The process id keeps test programs running side by side apart, the counter the sessions within
  // one of them.
  socket_ = "kova-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  std::string templ = (std::filesystem::temp_directory_path() / "kova-e2e-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot make a folder");
  stateDir_ = templ;
  if (options_.workDir.empty()) {
    workDir_ = stateDir_ + "/work";
    std::filesystem::create_directory(workDir_);
  } else {
    // A folder given by the caller stays the caller's: the destructor removes stateDir_ only.
    workDir_ = options_.workDir;
  }
  // Window 0, pane 0 of the session Start names "e2e". Those numbers hold because the server reads
  // no configuration that could change where counting begins.
  target_ = "e2e:0.0";
}

TmuxSession::~TmuxSession() {
  // Run and not Tmux, which throws when the command fails; a destructor must not.
  if (started_) Run({kTmux, "-L", socket_, "kill-server"});
  if (serverPid_ > 0) {
    // It ends with kill-server; one that does not is ended here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // 0 means the server is still running; any other result ends the wait, with the child normally
    // reaped.
    while (waitpid(serverPid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(serverPid_, SIGKILL);
        waitpid(serverPid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // tmux leaves its socket file behind.
  if (!socketPath_.empty()) unlink(socketPath_.c_str());
  std::error_code ignored;
  std::filesystem::remove_all(stateDir_, ignored);
}

std::string TmuxSession::Tmux(const std::vector<std::string>& args) {
  // The private socket goes into each command, so the user's own tmux server is left alone.
  std::vector<std::string> argv = {kTmux, "-L", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  const Result r = Run(argv);
  if (r.status != 0) {
    std::string command;
    for (const std::string& a : args) command += " " + a;
    throw std::runtime_error("tmux" + command + " failed: " + r.err);
  }
  return r.out;
}

void TmuxSession::Start(const std::vector<std::string>& argv) {
  if (started_) throw std::runtime_error("the session runs a program already");
  // The outer shell keeps the pane: it notes the terminal's modes before and
  // after and the exit status, and stays. The inner one writes its process
  // id and becomes the program.
  static constexpr const char* kScript =
      "d=$1; shift\n"
      "stty -g > \"$d/stty.before\"\n"
      "sh -c 'echo $$ > \"$0/pid.tmp\"; mv \"$0/pid.tmp\" \"$0/pid\"; exec \"$@\"' \"$d\" \"$@\"\n"
      "status=$?\n"
      "stty -g > \"$d/stty.after\"\n"
      "echo $status > \"$d/status.tmp\"; mv \"$d/status.tmp\" \"$d/status\"\n"
      "exec sleep 2147483647\n";
  // The server runs in the foreground as the test's child, not as a daemon
  // of its own, so that it dies with the test, and the pane's program with
  // it: a test killed outright runs no destructor. A client that found no
  // server would start a daemon, so the server has to answer first.
  kova::testing_process::ChildSetup server;
  server.env = OutsideTmux();
  server.in = "/dev/null";
  server.out = "/dev/null";
  server.err = stateDir_ + "/tmux.err";
  // Set before anything can fail, so that the destructor still sends kill-server when Start throws
  // half-way.
  started_ = true;
  serverPid_ =
      kova::testing_process::StartChild({kTmux, "-D", "-L", socket_, "-f", "/dev/null"}, server);
  if (serverPid_ < 0) throw std::runtime_error("cannot start tmux");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // list-sessions fails until the server listens on its socket, which makes it the test for
  // readiness.
  while (Run({kTmux, "-L", socket_, "list-sessions"}).status != 0) {
    if (waitpid(serverPid_, nullptr, WNOHANG) == serverPid_) {
      // The child has been reaped and its number may be reused, so the destructor must neither
      // wait for it nor kill it.
      serverPid_ = -1;
      throw std::runtime_error("tmux ended at its start: " +
                               ReadStateFile("tmux.err").value_or(""));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("tmux did not answer on its socket");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One tmux call with two commands, parted by the ";" argument. The terminal type has to be set
  // first, because a pane gets its TERM when it is created.
  std::vector<std::string> args = {"set-option",
                                   "-g",
                                   "default-terminal",
                                   options_.term,
                                   ";",
                                   "new-session",
                                   "-d",
                                   "-s",
                                   "e2e",
                                   "-x",
                                   std::to_string(options_.cols),
                                   "-y",
                                   std::to_string(options_.rows),
                                   "-c",
                                   workDir_};
  for (const std::string& e : options_.env) {
    args.push_back("-e");
    args.push_back(e);
  }
  // After the script, "sh" becomes $0 and stateDir_ becomes $1, which the script shifts away; "$@"
  // is then the program and its arguments. Passed as separate words, they need no quoting.
  args.insert(args.end(), {"sh", "-c", kScript, "sh", stateDir_});
  args.insert(args.end(), argv.begin(), argv.end());
  Tmux(args);
  // Kept for the destructor, which can no longer ask once the server is gone.
  socketPath_ = Trim(Tmux({"display-message", "-p", "#{socket_path}"}));
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", target_};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void TmuxSession::SendText(std::string_view text) {
  // With -l tmux looks up no key names: "Enter" is typed as five letters, where SendKeys would
  // press the key.
  Tmux({"send-keys", "-t", target_, "-l", std::string(text)});
}

void TmuxSession::SendBytes(std::string_view bytes) {
  std::vector<std::string> args = {"send-keys", "-t", target_, "-H"};
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Two hex digits a byte, as -H expects: 0x1b goes out as "1b".
    args.push_back({kHex[b >> 4], kHex[b & 15]});
  }
  Tmux(args);
}

// Writes an SGR mouse report, whose positions count from 1 while ours count from 0: code 0 at
// column 4, row 2 ends in 'M' as "ESC[<0;5;3M".
void TmuxSession::Mouse(int code, int col, int row, char final) {
  SendBytes("\x1b[<" + std::to_string(code) + ";" + std::to_string(col + 1) + ";" +
            std::to_string(row + 1) + final);
}

void TmuxSession::MousePress(int col, int row, int button, int mods) {
  Mouse(button | mods, col, row, 'M');
}
void TmuxSession::MouseRelease(int col, int row, int button, int mods) {
  // A release keeps the button's code and differs from a press only in the small 'm'.
  Mouse(button | mods, col, row, 'm');
}
void TmuxSession::MouseDrag(int col, int row, int button, int mods) {
  // 32 is the bit that marks movement with the button held.
  Mouse(32 | button | mods, col, row, 'M');
}
void TmuxSession::Click(int col, int row, int button, int mods) {
  MousePress(col, row, button, mods);
  MouseRelease(col, row, button, mods);
}
// The wheel is reported as presses of 64 (up) and 65 (down), without a release.
void TmuxSession::Wheel(int col, int row, bool up) { Mouse(up ? 64 : 65, col, row, 'M'); }

void TmuxSession::Signal(int sig) {
  const int pid = ProgramPid();
  // The check matters: kill with -1 would signal every process the user may signal.
  if (pid > 0) kill(pid, sig);
}

void TmuxSession::Resize(int cols, int rows) {
  // Capture parses with these numbers, so they have to follow the window's size.
  options_.cols = cols;
  options_.rows = rows;
  Tmux({"resize-window", "-t", "e2e", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

PaneCapture TmuxSession::Capture() {
  // -e keeps the colour sequences that Parse reads, and -N the spaces at the ends of lines.
  const std::string out = Tmux({"capture-pane", "-p", "-e", "-N", "-t", target_});
  last_ = PaneCapture::Parse(out, options_.rows, options_.cols);
  return last_;
}

bool TmuxSession::WaitFor(const std::function<bool(const PaneCapture&)>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Limit(timeoutMs));
  for (;;) {
    // Looks before checking the clock, so the condition is tried at least once.
    if (done(Capture())) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxSession::WaitForText(std::string_view text, int timeoutMs) {
  return WaitFor([text](const PaneCapture& c) { return c.Contains(text); }, timeoutMs);
}

bool TmuxSession::WaitForNoText(std::string_view text, int timeoutMs) {
  // True at once if the text has not appeared yet; wait first for something that shows the program
  // has got that far.
  return WaitFor([text](const PaneCapture& c) { return !c.Contains(text); }, timeoutMs);
}

std::optional<std::string> TmuxSession::ReadStateFile(const std::string& name) const {
  std::ifstream in(stateDir_ + "/" + name);
  // A missing file gives no value, an empty one an empty string.
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return Trim(ss.str());
}

bool TmuxSession::WaitForFile(const std::string& name, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Limit(timeoutMs));
  while (!std::filesystem::exists(stateDir_ + "/" + name)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

std::optional<int> TmuxSession::WaitForExit(int timeoutMs) {
  if (!WaitForFile("status", timeoutMs)) return std::nullopt;
  // The script renames the finished file into place, so once the name exists the number is
  // complete. A program killed by SIGTERM shows here as 143, the shell's 128 + 15.
  const std::optional<std::string> s = ReadStateFile("status");
  if (!s || s->empty()) return std::nullopt;
  return std::atoi(s->c_str());
}

int TmuxSession::ProgramPid() {
  // The inner shell writes its own id and then becomes the program by exec, so the id is the
  // program's.
  if (!WaitForFile("pid", -1)) return -1;
  const std::optional<std::string> s = ReadStateFile("pid");
  return s && !s->empty() ? std::atoi(s->c_str()) : -1;
}

std::string TmuxSession::SttyBefore() {
  WaitForFile("stty.before", -1);
  return ReadStateFile("stty.before").value_or("");
}

std::string TmuxSession::SttyAfter() {
  // The script writes this file only after the program has ended; until then the call waits, and
  // it gives "" if the time runs out.
  WaitForFile("stty.after", -1);
  return ReadStateFile("stty.after").value_or("");
}

std::string TmuxSession::Display(const std::string& format) {
  return Trim(Tmux({"display-message", "-p", "-t", target_, format}));
}

}  // namespace e2e
