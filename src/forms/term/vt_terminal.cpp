#include "forms/term/vt_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "forms/term/vt_signals.h"
#include "forms/term/vt_terminfo.h"

namespace forms::term {
namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSecond = 1000000000;

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

// Exit clears the screen: when the program's picture is still on it (the
// program did not get as far as ClearScreen, or a signal ended it), putting
// the terminal back clears it too, so that no half of a window is left
// under the shell's prompt.
std::string DirtyLeave(const std::string& leave) {
  std::string s(VtWriter::kClearSequence);
  s += leave;
  return s;
}

std::string DefaultProgramName() {
  std::string name = program_invocation_short_name;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

bool StartsWith(const char* s, const char* prefix) {
  return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Finds the answer to kFenceQuery in what the terminal sends, across reads:
// CSI ? followed by digits and semicolons, ended by 'c'.
class FenceScanner {
 public:
  bool Feed(std::string_view bytes) {
    for (const char c : bytes) {
      if (c == '\x1b') {
        state_ = kEsc;
      } else if (state_ == kEsc) {
        state_ = c == '[' ? kCsi : kGround;
      } else if (state_ == kCsi) {
        state_ = c == '?' ? kParameters : kGround;
      } else if (state_ == kParameters) {
        if (c == 'c') return true;
        if ((c < '0' || c > '9') && c != ';') state_ = kGround;
      }
    }
    return false;
  }

 private:
  enum State { kGround, kEsc, kCsi, kParameters };
  State state_ = kGround;
};

// SIGTTOU blocked: a process in the background may still put the terminal
// back instead of being stopped for it.
class TtouBlocker {
 public:
  TtouBlocker() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTTOU);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~TtouBlocker() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  TtouBlocker(const TtouBlocker&) = delete;
  TtouBlocker& operator=(const TtouBlocker&) = delete;

 private:
  sigset_t old_;
};

}  // namespace

std::unique_ptr<VtTerminal> VtTerminal::Open(const VtOptions& options) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    termios t;
    if (tcgetattr(fd, &t) == 0) {
      std::unique_ptr<VtTerminal> term(new VtTerminal(fd, fd, true, options));
      term->Start(options);
      return term;
    }
    close(fd);
  }
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    return OpenOn(STDIN_FILENO, STDOUT_FILENO, options);
  }
  throw std::runtime_error(
      "no terminal: /dev/tty cannot be opened and standard input and "
      "output are not a terminal");
}

std::unique_ptr<VtTerminal> VtTerminal::OpenOn(int inFd, int outFd, const VtOptions& options) {
  std::unique_ptr<VtTerminal> term(new VtTerminal(inFd, outFd, false, options));
  term->Start(options);
  return term;
}

VtTerminal::VtTerminal(int inFd, int outFd, bool ownsFd, const VtOptions& options)
    : inFd_(inFd),
      outFd_(outFd),
      ownsFd_(ownsFd),
      timerFd_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)),
      writer_(ColourMode::k16,
              options.programName.empty() ? DefaultProgramName() : options.programName) {}

void VtTerminal::Start(const VtOptions& options) {
  if (tcgetattr(inFd_, &saved_) != 0) {
    throw std::runtime_error(std::string("not a terminal: ") + std::strerror(errno));
  }

  const char* envTerm = std::getenv("TERM");
  const std::string termType = options.termType.value_or(envTerm != nullptr ? envTerm : "");
  const TerminfoInfo info = ReadTerminfo(termType);
  // The screen is drawn by moving the cursor about: a terminal that cannot,
  // or one nothing is known of, would show a mess, and its modes are better
  // left as they are.
  if (termType.empty()) throw std::runtime_error("TERM is not set");
  if (!info.found) {
    throw std::runtime_error("unknown terminal type \"" + termType + "\" (TERM)");
  }
  if (!info.cursorAddressing) {
    throw std::runtime_error("terminal type \"" + termType + "\" cannot move the cursor");
  }
  // The alternate screen goes on first and off last, so that the program's
  // modes are set and reset on the screen they belong to.
  enterModes_ = info.enterAlternateScreen + std::string(kEnterModes);
  leaveModes_ = std::string(kLeaveModes) + info.leaveAlternateScreen;
  alternateScreen_ = !info.enterAlternateScreen.empty();
  for (const TerminfoKey& k : info.keys) {
    decoder_.AddKeySequence(k.sequence, k.keyCode, k.shiftState);
  }
  decoder_.PrepareLookup();
  const ColourMode mode = options.colourMode.value_or(
      ChooseColourMode(std::getenv("COLORTERM"), info.colours, termType));
  writer_ =
      VtWriter(mode, options.programName.empty() ? DefaultProgramName() : options.programName);

  int kdMode = 0;
  onConsole_ = ioctl(outFd_, KDGETMODE, &kdMode) == 0;
  // Only xterm itself knows the pointer-shape sequence; a multiplexer in
  // between would show it as garbage or pass it to the wrong terminal.
  const char* version = std::getenv("XTERM_VERSION");
  pointerSupported_ = version != nullptr && *version != '\0' && std::getenv("TMUX") == nullptr &&
                      std::getenv("STY") == nullptr && !StartsWith(termType.c_str(), "screen") &&
                      !StartsWith(termType.c_str(), "tmux") &&
                      !StartsWith(termType.c_str(), "linux") && !onConsole_;

  UpdateSize();

  if (options.handleSignals) {
    if (!signals::Install(inFd_, outFd_, saved_, leaveModes_, DirtyLeave(leaveModes_))) {
      throw std::runtime_error("another terminal handles the signals of this process");
    }
    signals_ = true;
  }
  EnterRaw();
  // The alternate screen may still hold another program's picture: it starts
  // blank, the desktop around the windows in the terminal's own colours, at
  // once.
  if (alternateScreen_) {
    ClearScreen();
    Write({});
  }
}

VtTerminal::~VtTerminal() {
  Restore();
  if (timerFd_ >= 0) close(timerFd_);
}

void VtTerminal::EnterRaw() {
  termios t = saved_;
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  signals::Blocker block;
  tcsetattr(inFd_, TCSANOW, &t);
  raw_ = true;
  if (signals_) signals::SetRaw(true);
  Write(enterModes_);
}

void VtTerminal::Leave() {
  if (restored_ || left_) return;
  left_ = true;
  if (!raw_ || hungUp_) return;
  std::string bytes;
  if (pointerChanged_) bytes += "\x1b]22;xterm\x1b\\";
  bytes += writer_.Dirty() ? DirtyLeave(leaveModes_) : leaveModes_;
  // Mouse reports already on their way would reach the shell as text. The
  // terminal answers the query after everything it sent before, the last
  // mouse report included: what comes up to the answer is dropped (Restore).
  bytes += kFenceQuery;
  signals::Blocker block;
  TtouBlocker ttou;
  Write(bytes);
  if (signals_) signals::SetDirty(false);
}

void VtTerminal::Restore() {
  if (restored_) return;
  Leave();
  restored_ = true;
  if (raw_) {
    signals::Blocker block;
    TtouBlocker ttou;
    if (!hungUp_) DropInputToFence();
    tcsetattr(inFd_, TCSAFLUSH, &saved_);
    if (signals_) signals::SetRaw(false);
  }
  raw_ = false;
  if (signals_) {
    signals::Uninstall();
    signals_ = false;
  }
  if (ownsFd_) {
    close(inFd_);
    ownsFd_ = false;
  }
}

void VtTerminal::DropInputToFence() {
  const int64_t endMs = NowMs() + kFenceMs;
  FenceScanner fence;
  for (;;) {
    const int64_t leftMs = endMs - NowMs();
    if (leftMs <= 0) return;
    pollfd p{inFd_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(leftMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLIN) == 0) return;
    char buffer[512];
    const ssize_t n = read(inFd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (fence.Feed(std::string_view(buffer, static_cast<size_t>(n)))) return;
  }
}

void VtTerminal::UpdateSize() {
  winsize ws{};
  if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
  }
  // A terminal that does not know its size is taken to be big enough.
  writer_.SetTerminalSize(rows_, cols_);
}

[[gnu::hot]] void VtTerminal::Write(std::string_view bytes) {
  std::string joined;
  const bool clearing = clearPending_;
  if (clearing) {
    clearPending_ = false;
    joined.reserve(VtWriter::kClearSequence.size() + bytes.size());
    joined.append(VtWriter::kClearSequence).append(bytes);
    bytes = joined;
  }
  WriteAll(bytes);
  if (clearing && signals_) signals::SetDirty(writer_.Dirty());
}

[[gnu::hot]] void VtTerminal::WriteAll(std::string_view bytes) {
  while (!bytes.empty() && !hungUp_) {
    const ssize_t n = write(outFd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{outFd_, POLLOUT, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) hungUp_ = true;
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) hungUp_ = true;
    } else {
      hungUp_ = true;  // the terminal is gone (EIO after a hang-up)
    }
  }
}

[[gnu::hot]] void VtTerminal::Present(const Screen& screen, RowSet changed) {
  if (restored_ || left_) return;
  out_.clear();
  writer_.Render(screen, out_, changed);
  if (!out_.empty()) Write(out_);
  if (signals_) signals::SetDirty(writer_.Dirty());
}

void VtTerminal::Repaint() { Present(writer_.Picture()); }

void VtTerminal::ClearScreen() {
  if (restored_ || left_) return;
  // Sent in one write with what follows (the next picture, or the modes
  // left at exit). Until then the old picture stands, for the handlers too.
  clearPending_ = true;
  writer_.Cleared();
  writer_.ForgetPicture();
}

[[gnu::hot]] void VtTerminal::HandleSignals() {
  if (!signals_) return;
  const signals::Pending p = signals::Take();
  if (p.terminate != 0) {
    closed_ = true;
    if (endingSignal_ == 0) endingSignal_ = p.terminate;
  }
  if (closed_) return;
  if (p.resumed) {
    // Someone else had the terminal meanwhile: its modes and its picture.
    // The picture from before the program is gone (the stop cleared it, the
    // shell wrote over it), so the desktop is cleared too rather than left
    // showing the shell's job messages between the windows.
    EnterRaw();
    UpdateSize();
    Write(VtWriter::kClearSequence);
    writer_.Cleared();
    Repaint();
  }
  if (p.resize) {
    UpdateSize();
    writer_.Invalidate();
    Repaint();
    resizePending_ = true;
  }
}

bool VtTerminal::Suspend() {
  if (!signals_ || !signals::MayStop()) return false;
  // The whole process group, as the terminal's suspend key stops it: a
  // program started by a script or by make stops with its parents, and the
  // shell gets the terminal back. The handler puts the terminal back first.
  kill(0, SIGTSTP);
  return true;
}

bool VtTerminal::Readable() const {
  pollfd p{inFd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool VtTerminal::ReadInput() {
  char buffer[4096];
  const ssize_t n = read(inFd_, buffer, sizeof buffer);
  if (n > 0) {
    decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)), NowMs());
    return static_cast<size_t>(n) == sizeof buffer;
  }
  if (n == 0) {
    closed_ = true;  // end of input
  } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
    closed_ = true;  // EIO: the terminal hung up
  }
  return false;
}

[[gnu::hot]] InputEvent VtTerminal::WaitEvent(int timeoutMs) {
  const int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
  // Even a wait of no time looks at the terminal once: the loop takes in
  // what is readable after each handler.
  bool looked = false;
  for (;;) {
    if (!restored_ && !left_) HandleSignals();
    if (Gone()) {
      InputEvent e;
      e.kind = InputEvent::Kind::kClosed;
      e.timeMs = NowMs();
      return e;
    }
    if (resizePending_) {
      resizePending_ = false;
      InputEvent e;
      e.kind = InputEvent::Kind::kResize;
      e.timeMs = NowMs();
      return e;
    }
    int64_t now = NowMs();
    if (const int64_t settle = decoder_.Deadline(); settle >= 0 && now >= settle) {
      // The time-outs count silence: bytes already waiting (they came while
      // a handler kept the program busy) continue the sequence or the paste.
      if (Readable()) {
        ReadInput();
        continue;
      }
      decoder_.Expire(now);
    }
    bool suspended = false;
    while (decoder_.HasEvent()) {
      const InputEvent e = decoder_.NextEvent();
      if (e.kind == InputEvent::Kind::kKey && e.keyCode == key::kA + ('Z' - 'A') &&
          e.shiftState == shift::kCtrl) {
        // Back from the stop, the terminal is taken over and painted again
        // before anything else is read.
        suspended = Suspend();
        if (suspended) break;
        continue;
      }
      // While the notice stands in for the screen, the pointer is over
      // nothing the user can see: only a release gets through, so that a
      // press from before the terminal shrank still ends.
      if (writer_.TooSmall() && e.kind == InputEvent::Kind::kMouse &&
          e.action != InputEvent::MouseAction::kRelease) {
        continue;
      }
      return e;
    }
    if (suspended) continue;
    if (deadline >= 0 && now >= deadline && looked) {
      InputEvent e;
      e.timeMs = now;
      return e;
    }

    // Sleep until input, a signal, the caller's time limit or the moment a
    // lone ESC counts as the Esc key.
    int64_t wait = deadline >= 0 ? std::max<int64_t>(0, deadline - now) : -1;
    const int64_t settle = decoder_.Deadline();
    if (settle >= 0) {
      const int64_t untilSettle = std::max<int64_t>(0, settle - now);
      wait = wait < 0 ? untilSettle : std::min(wait, untilSettle);
    }
    pollfd fds[2] = {{inFd_, POLLIN, 0}, {signals::WakeFd(), POLLIN, 0}};
    const nfds_t count = signals_ && fds[1].fd >= 0 ? 2 : 1;
    const int ready = poll(fds, count, static_cast<int>(std::min<int64_t>(wait, 1 << 30)));
    looked = true;
    if (ready < 0) {
      if (errno != EINTR) closed_ = true;
      continue;
    }
    if (count == 2 && (fds[1].revents & POLLIN)) signals::Drain();
    TakeReadiness(fds[0].revents);
  }
}

void VtTerminal::TakeReadiness(short revents) {
  if (revents & POLLIN) {
    ReadInput();
  } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    closed_ = true;
  }
}

[[gnu::hot]] void VtTerminal::TakeInputUntil(int64_t deadlineNs) {
  // The usual wait of a key on its way: nothing half read, and the terminal
  // signals input. A sleep that ends undisturbed ends at the deadline.
  if (deadlineNs >= 0 && signals_ && !inputWaits_ && !Gone() && decoder_.Deadline() < 0 &&
      signals::CanSleepUntilInput()) {
    const signals::Woke woke = signals::SleepUntilInput(deadlineNs);
    if (woke == signals::Woke::kDeadline) return;
    inputWaits_ = woke == signals::Woke::kInput;
  }
  TakeInputUntilReadable(-1, deadlineNs);
}

bool VtTerminal::TakeInputUntilReadable(int watchFd, int64_t deadlineNs) {
  if (watchFd < 0 && deadlineNs < 0) return false;  // nothing would end the wait
  for (;;) {
    const int64_t nowNs = MonotonicNs();
    if (deadlineNs >= 0 && nowNs >= deadlineNs) return false;
    if (Gone()) {
      // Nothing to read any more: only the time is left to pass, or the
      // other descriptor to wait for.
      if (watchFd >= 0) {
        pollfd watched{watchFd, POLLIN, 0};
        const int64_t leftMs =
            deadlineNs < 0 ? -1 : (deadlineNs - nowNs + kNsPerMs - 1) / kNsPerMs;
        if (poll(&watched, 1, static_cast<int>(std::min<int64_t>(leftMs, 1 << 30))) > 0) {
          return true;
        }
        continue;
      }
      const timespec until{static_cast<time_t>(deadlineNs / kNsPerSecond),
                           static_cast<long>(deadlineNs % kNsPerSecond)};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
      continue;
    }
    // Bytes are read as they come, so silence here is real silence: a
    // sequence or paste whose time is up is settled at its moment.
    if (const int64_t settle = decoder_.Deadline(); settle >= 0 && nowNs >= settle * kNsPerMs) {
      if (Readable()) {
        ReadInput();
        continue;
      }
      decoder_.Expire(nowNs / kNsPerMs);
    }
    int64_t wakeNs = deadlineNs;
    if (const int64_t settle = decoder_.Deadline(); settle >= 0 && settle * kNsPerMs > nowNs) {
      wakeNs = wakeNs < 0 ? settle * kNsPerMs : std::min(wakeNs, settle * kNsPerMs);
    }
    bool watchedReady = false;
    if (!SleepOrRead(wakeNs, nowNs, watchFd, watchedReady)) closed_ = true;
    if (watchedReady) return true;
  }
}

bool VtTerminal::SleepOrRead(int64_t wakeNs, int64_t nowNs, int watchFd, bool& watchedReady) {
  if (watchFd < 0 && wakeNs >= 0 && signals_ && signals::CanSleepUntilInput()) {
    // The terminal signals input: a plain sleep to the deadline, one system
    // call, woken early by the signal. The signal comes once for what came
    // at once: what one read cannot take is read next time round.
    if (inputWaits_ || signals::SleepUntilInput(wakeNs) == signals::Woke::kInput) {
      inputWaits_ = Readable() && ReadInput();
    }
    return true;
  }
  // The terminal first, then the timer when it measures the wait, then the
  // caller's descriptor.
  pollfd fds[3] = {{inFd_, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
  nfds_t count = 1;
  const timespec* left = nullptr;
  timespec leftSpec{};
  if (wakeNs >= 0) {
    if (timerFd_ >= 0 && ArmTimer(wakeNs)) {
      // The timer ends the wait at the deadline itself: poll's own time-out
      // would be rounded up by a slack that grows with its length.
      fds[count++].fd = timerFd_;
    } else {
      const int64_t leftNs = wakeNs - nowNs;
      leftSpec = {static_cast<time_t>(leftNs / kNsPerSecond),
                  static_cast<long>(leftNs % kNsPerSecond)};
      left = &leftSpec;
    }
  }
  const nfds_t watchAt = count;
  if (watchFd >= 0) fds[count++].fd = watchFd;
  const int ready = left ? ppoll(fds, count, left, nullptr) : poll(fds, count, -1);
  if (ready < 0) return errno == EINTR;
  if (ready > 0) {
    TakeReadiness(fds[0].revents);
    watchedReady = watchFd >= 0 && fds[watchAt].revents != 0;
  }
  return true;
}

bool VtTerminal::ArmTimer(int64_t wakeNs) {
  // Armed once per deadline: input that wakes the poll early leaves the
  // timer running, and setting it again also clears an expiry already seen.
  if (wakeNs == armedNs_) return true;
  itimerspec wake{};
  wake.it_value.tv_sec = static_cast<time_t>(wakeNs / kNsPerSecond);
  wake.it_value.tv_nsec = static_cast<long>(wakeNs % kNsPerSecond);
  if (timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &wake, nullptr) != 0) {
    armedNs_ = -1;
    return false;
  }
  armedNs_ = wakeNs;
  return true;
}

void VtTerminal::Tone(int frequencyHz, int durationMs) {
  if (restored_ || left_) return;
  if (onConsole_ && frequencyHz > 0 && durationMs > 0) {
    // The PC timer's input clock divided down to the frequency, and the
    // length in milliseconds; the console plays it without waiting.
    const long count = std::clamp<long>(1193180L / frequencyHz, 1, 0xFFFF);
    const long length = std::clamp<long>(durationMs, 1, 0xFFFF);
    if (ioctl(outFd_, KDMKTONE, (length << 16) | count) == 0) return;
  }
  Write("\a");
}

[[gnu::hot]] void VtTerminal::SetPointerShape(int shape) {
  if (restored_ || left_ || !pointerSupported_ || shape == pointer_) return;
  pointer_ = shape;
  pointerChanged_ = true;
  Write(shape == 11 ? "\x1b]22;watch\x1b\\" : "\x1b]22;left_ptr\x1b\\");
}

int64_t VtTerminal::NowMs() { return MonotonicNs() / kNsPerMs; }

}  // namespace forms::term
