#include "forms/term/vt_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "forms/term/vt_terminfo.h"

namespace forms::term {
namespace {

// A pseudo-terminal: the program side (slave) is what VtTerminal runs on,
// the test reads what it writes and types at it through the master side.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    SetSize(25, 80);
  }
  ~Pty() {
    CloseMaster();
    close(slave_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int Slave() const { return slave_; }
  void SetSize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // Collects the terminal's output until `needle` is in it (true) or the
  // time is up (false).
  bool ReadUntil(const std::string& needle, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (output_.find(needle) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // Takes what was collected so far, plus what comes within a short while.
  std::string Take() {
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) break;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      output_.append(buffer, static_cast<size_t>(n));
    }
    std::string out;
    out.swap(output_);
    return out;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string output_;
};

termios Modes(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return t;
}

void ExpectSameModes(const termios& want, const termios& got) {
  EXPECT_EQ(want.c_iflag, got.c_iflag);
  EXPECT_EQ(want.c_oflag, got.c_oflag);
  EXPECT_EQ(want.c_cflag, got.c_cflag);
  EXPECT_EQ(want.c_lflag, got.c_lflag);
  EXPECT_EQ(std::memcmp(want.c_cc, got.c_cc, sizeof want.c_cc), 0);
}

VtOptions Options(bool signals) {
  VtOptions o;
  o.handleSignals = signals;
  o.programName = "KOVA";
  o.colourMode = ColourMode::k16;
  o.termType = "xterm";
  return o;
}

Screen Showing(const std::string& text) {
  Screen s;
  for (size_t i = 0; i < text.size(); ++i) {
    s.At(0, static_cast<int>(i)) = Cell{static_cast<uint8_t>(text[i]), 15, 1, false};
  }
  return s;
}

std::string Describe(const InputEvent& e) {
  return std::to_string(static_cast<int>(e.kind)) + ":" + std::to_string(e.keyCode) + "/" +
         std::to_string(e.ch) + "/" + std::to_string(e.shiftState) + "/" + std::to_string(e.col) +
         "," + std::to_string(e.row);
}

class VtTerminalModes : public ::testing::TestWithParam<bool> {};

TEST_P(VtTerminalModes, RawModeSetAndRestored) {
  const bool explicitRestore = GetParam();
  Pty pty;
  const termios before = Modes(pty.Slave());
  {
    auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(false));
    const termios raw = Modes(pty.Slave());
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_TRUE(pty.ReadUntil(std::string(VtTerminal::kEnterModes)));
    if (explicitRestore) {
      term->Restore();
      term->Restore();  // harmless twice
      EXPECT_EQ(term->WaitEvent(1000).kind, InputEvent::Kind::kClosed);
    }
  }
  ExpectSameModes(before, Modes(pty.Slave()));
  EXPECT_TRUE(pty.ReadUntil(std::string(VtTerminal::kLeaveModes)));
}
INSTANTIATE_TEST_SUITE_P(Each, VtTerminalModes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "ByRestore" : "ByDestructor");
                         });

TEST(VtTerminal, KeysReachWaitEventAndLoneEscSettlesByItself) {
  Pty pty;
  auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(false));
  pty.Type("a\x1b[1;5A\x1b[<0;3;4M");
  EXPECT_EQ(Describe(term->WaitEvent(5000)), Describe(InputEvent::Key(key::kA, 'a')));
  EXPECT_EQ(Describe(term->WaitEvent(5000)), Describe(InputEvent::Key(key::kUp, 0, shift::kCtrl)));
  EXPECT_EQ(Describe(term->WaitEvent(5000)),
            Describe(InputEvent::Mouse(InputEvent::MouseAction::kPress, mouse::kLeft, 2, 3)));
  // No more bytes will come: WaitEvent has to settle the ESC on its own
  // well before its own limit.
  pty.Type("\x1b");
  const int64_t start = term->NowMs();
  const InputEvent esc = term->WaitEvent(10000);
  EXPECT_EQ(Describe(esc), Describe(InputEvent::Key(key::kEscape, 27)));
  EXPECT_LT(term->NowMs() - start, 5000);
  EXPECT_EQ(term->WaitEvent(0).kind, InputEvent::Kind::kNone);
}

// A handler kept the program away from the terminal longer than the
// time-outs while the rest of a paste, or of an Alt key, waited in the
// terminal's queue: that is no silence, so they continue what came before.
TEST(VtTerminal, TimeOutsCountSilenceNotTimeAwayFromTheTerminal) {
  Pty pty;
  auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(false));
  pty.Type("\x1b[200~hello");
  EXPECT_EQ(term->WaitEvent(100).kind, InputEvent::Kind::kNone) << "pasted text presses nothing";
  usleep((VtInputDecoder::kPasteTimeoutMs + 300) * 1000);  // busy
  pty.Type(" world\r\x1b[201~x");
  EXPECT_EQ(Describe(term->WaitEvent(5000)), Describe(InputEvent::Key(key::kA + 23, 'x')));

  pty.Type("a\x1b");
  EXPECT_EQ(Describe(term->WaitEvent(5000)), Describe(InputEvent::Key(key::kA, 'a')));
  usleep((VtInputDecoder::kEscTimeoutMs + 200) * 1000);  // busy with the 'a'
  pty.Type("x");
  EXPECT_EQ(Describe(term->WaitEvent(5000)),
            Describe(InputEvent::Key(key::kA + 23, 0, shift::kAlt)));
  EXPECT_EQ(term->WaitEvent(200).kind, InputEvent::Kind::kNone);
}

// The sleeps a handler takes, with the program's signals handled (the
// terminal signals input, the sleep is a plain one) and without them (a
// poll of the terminal and a timer).
class VtTerminalSleep : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Each, VtTerminalSleep, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "InputSignalled" : "InputPolled");
                         });

// A handler that sleeps through TakeInputUntil (sending a key) is not away
// from the terminal: what comes meanwhile is read and keeps its time, and
// silence is silence, so a lone ESC becomes Esc at its moment and the key
// after it is a key of its own.
TEST_P(VtTerminalSleep, InputTakenDuringASleepKeepsTheTimeItCame) {
  Pty pty;
  auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(GetParam()));
  pty.Type("a\x1b");
  EXPECT_EQ(Describe(term->WaitEvent(5000)), Describe(InputEvent::Key(key::kA, 'a')));
  const int64_t startMs = term->NowMs();
  std::thread user([&pty] {
    usleep((VtInputDecoder::kEscTimeoutMs + 150) * 1000);
    pty.Type("x");
  });
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t sleepMs = VtInputDecoder::kEscTimeoutMs + 600;
  term->TakeInputUntil(static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec +
                       sleepMs * 1000000);
  user.join();
  const int64_t wokeMs = term->NowMs();
  EXPECT_GE(wokeMs - startMs, sleepMs - 1) << "slept to the end";

  const InputEvent esc = term->WaitEvent(0);
  const InputEvent x = term->WaitEvent(0);
  EXPECT_EQ(Describe(esc), Describe(InputEvent::Key(key::kEscape, 27)));
  EXPECT_EQ(Describe(x), Describe(InputEvent::Key(key::kA + 23, 'x')));
  EXPECT_LT(esc.timeMs, x.timeMs);
  EXPECT_LT(x.timeMs, wokeMs - 200) << "stamped when it came, not when the sleep ended";
  EXPECT_EQ(term->WaitEvent(0).kind, InputEvent::Kind::kNone);
}

int64_t MonotonicNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Keys typed all through a sleep wake it again and again: each is read when
// it comes, and the sleep still ends at its deadline, not a wait's length
// after the last key, nor before the deadline.
TEST_P(VtTerminalSleep, SleepEndsAtItsDeadlineThroughInputThatKeepsComing) {
  Pty pty;
  auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(GetParam()));
  constexpr int kKeys = 20;
  constexpr int64_t kSleepNs = 300 * 1000000LL;
  const int64_t startNs = MonotonicNowNs();
  const int64_t deadlineNs = startNs + kSleepNs;
  std::thread user([&pty] {
    for (int i = 0; i < kKeys; ++i) {
      usleep(5000);
      pty.Type(std::string(1, static_cast<char>('a' + i)));
    }
  });
  term->TakeInputUntil(deadlineNs);
  const int64_t wokeNs = MonotonicNowNs();
  user.join();
  EXPECT_GE(wokeNs, deadlineNs);
  EXPECT_LT(wokeNs - deadlineNs, kSleepNs / 2) << "woke at the deadline, not long after it";

  int64_t lastMs = -1;
  for (int i = 0; i < kKeys; ++i) {
    const InputEvent e = term->WaitEvent(0);
    ASSERT_EQ(Describe(e), Describe(InputEvent::Key(key::kA + i, static_cast<uint8_t>('a' + i))));
    EXPECT_GE(e.timeMs, lastMs);
    lastMs = e.timeMs;
  }
  EXPECT_LT(lastMs, deadlineNs / 1000000 - 100) << "each key stamped when it came";
  EXPECT_EQ(term->WaitEvent(0).kind, InputEvent::Kind::kNone);

  // A deadline already past returns at once, also the same one again.
  term->TakeInputUntil(deadlineNs);
  term->TakeInputUntil(startNs);
  EXPECT_LT(MonotonicNowNs() - wokeNs, kSleepNs / 2);
  // And the next sleep is a sleep of its own length.
  const int64_t nextNs = MonotonicNowNs() + 50 * 1000000LL;
  term->TakeInputUntil(nextNs);
  EXPECT_GE(MonotonicNowNs(), nextNs);
}

// More typed at once than one read takes (a paste), while a handler sleeps:
// all of it is read as it comes, though the terminal tells of it once.
TEST_P(VtTerminalSleep, MoreThanOneReadTakesIsAllTakenBeforeTheDeadline) {
  Pty pty;
  auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(GetParam()));
  constexpr int kTyped = 10000;
  const int64_t deadlineNs = MonotonicNowNs() + 400 * 1000000LL;
  std::thread user([&pty] {
    usleep(20 * 1000);
    pty.Type(std::string(kTyped, 'q'));
  });
  term->TakeInputUntil(deadlineNs);
  user.join();
  // What was not read during the sleep is read by WaitEvent: stamped now.
  int count = 0;
  int64_t lastMs = -1;
  for (InputEvent e = term->WaitEvent(0); e.kind != InputEvent::Kind::kNone;
       e = term->WaitEvent(0)) {
    ASSERT_EQ(Describe(e), Describe(InputEvent::Key(key::kA + 16, 'q')));
    ++count;
    lastMs = e.timeMs;
  }
  EXPECT_EQ(count, kTyped);
  EXPECT_LT(lastMs, deadlineNs / 1000000 - 200) << "read when it came, not when the sleep ended";
}

// The terminal is opened a second time to have it signal input: that
// descriptor goes with the terminal, and the one the program was given is
// left with its own flags.
TEST(VtTerminal, TheDescriptorThatSignalsInputGoesWithTheTerminal) {
  auto openFds = [] {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) >= 0 ? 1 : 0;
    return n;
  };
  Pty pty;
  const int flags = fcntl(pty.Slave(), F_GETFL);
  const int before = openFds();
  {
    auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(true));
    EXPECT_EQ(openFds(), before + 4) << "the timer, the self-pipe and the second descriptor";
    EXPECT_EQ(fcntl(pty.Slave(), F_GETFL), flags);
  }
  EXPECT_EQ(openFds(), before);
  EXPECT_EQ(fcntl(pty.Slave(), F_GETFL), flags);
}

// Waiting for another program (kovad sending a key) is a sleep that ends when
// that program speaks: keys typed meanwhile are read with their time, in
// order, and the wait ends when the other descriptor has something, or at
// its deadline when it says nothing.
TEST(VtTerminal, WaitForAnotherDescriptorTakesInputAndEndsWhenItSpeaks) {
  Pty pty;
  auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(false));
  int daemon[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, daemon), 0);
  const int64_t startNs = MonotonicNowNs();
  std::thread other([&pty, &daemon] {
    usleep(30 * 1000);
    pty.Type("a");
    usleep(30 * 1000);
    pty.Type("b");
    usleep(60 * 1000);
    ASSERT_EQ(write(daemon[1], "x", 1), 1);
  });
  EXPECT_TRUE(term->TakeInputUntilReadable(daemon[0], -1));
  const int64_t wokeNs = MonotonicNowNs();
  other.join();
  EXPECT_GE(wokeNs - startNs, 100 * 1000000LL) << "the keys did not end the wait";
  const InputEvent a = term->WaitEvent(0);
  const InputEvent b = term->WaitEvent(0);
  EXPECT_EQ(Describe(a), Describe(InputEvent::Key(key::kA, 'a')));
  EXPECT_EQ(Describe(b), Describe(InputEvent::Key(key::kA + 1, 'b')));
  EXPECT_LT(b.timeMs, wokeNs / 1000000 - 30) << "stamped when it came";

  // Still readable: at once again. Read empty, silence ends at the deadline.
  EXPECT_TRUE(term->TakeInputUntilReadable(daemon[0], MonotonicNowNs() + 1000 * 1000000LL));
  char byte = 0;
  ASSERT_EQ(read(daemon[0], &byte, 1), 1);
  const int64_t deadlineNs = MonotonicNowNs() + 50 * 1000000LL;
  EXPECT_FALSE(term->TakeInputUntilReadable(daemon[0], deadlineNs));
  EXPECT_GE(MonotonicNowNs(), deadlineNs);
  // The other end hung up: that ends the wait too, for the reader to see.
  close(daemon[1]);
  EXPECT_TRUE(term->TakeInputUntilReadable(daemon[0], -1));
  close(daemon[0]);
}

// What the terminal sends while the program puts it back: pieces with a
// pause before each, as a slow line or a busy emulator delivers them.
struct FenceCase {
  const char* name;
  std::vector<std::pair<int, std::string>> pieces;  // milliseconds to wait, bytes
  bool answered;
};

class VtTerminalExitFence : public ::testing::TestWithParam<FenceCase> {};

// Mouse reports that were on their way when the mouse was turned off never
// reach the shell, however late they come before the terminal's answer to
// the fence query; a terminal that never answers is waited for a short while
// only. Whatever came before the answer is dropped, the shell reads only
// what is typed afterwards.
TEST_P(VtTerminalExitFence, MouseReportsUpToTheAnswerNeverReachTheShell) {
  const FenceCase& c = GetParam();
  Pty pty;
  auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(false));
  term->Present(Showing("Picture"));
  const auto start = std::chrono::steady_clock::now();
  std::thread restorer([&term] { term->Restore(); });
  ASSERT_TRUE(pty.ReadUntil(std::string(VtTerminal::kLeaveModes)));
  EXPECT_TRUE(pty.ReadUntil(std::string(VtTerminal::kFenceQuery))) << "asked after the modes";
  for (const auto& [pauseMs, bytes] : c.pieces) {
    usleep(static_cast<useconds_t>(pauseMs) * 1000);
    pty.Type(bytes);
  }
  restorer.join();
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  if (!c.answered) {
    EXPECT_GE(tookMs, VtTerminal::kFenceMs - 1) << "waited for an answer";
  }
  EXPECT_LT(tookMs, 5000) << "no answer is waited for long";

  // The shell's turn: it reads a line in the modes from before the program.
  pty.Type("ls\n");
  pollfd p{pty.Slave(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  char buffer[256];
  const ssize_t n = read(pty.Slave(), buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "ls\n");
}

INSTANTIATE_TEST_SUITE_P(
    Each, VtTerminalExitFence,
    ::testing::Values(
        // Later than any fixed wait for stragglers would have waited.
        FenceCase{
            "LateReportsThenTheAnswer",
            {{60, "\x1b[<32;10;5M\x1b[<32;11;5M"}, {30, "\x1b[<0;11;5m"}, {5, "\x1b[?62;22c"}},
            true},
        FenceCase{"AnswerSplitAcrossReads",
                  {{10, "\x1b[<0;10;5M\x1b[?6"}, {40, "2;2"}, {40, "2c"}},
                  true},
        // The mouse report's own digits and the Linux console's short answer.
        FenceCase{"ReportAndAnswerInOneRead", {{0, "\x1b[<0;12;6M\x1b[?6c"}}, true},
        FenceCase{"TerminalThatNeverAnswers", {{20, "\x1b[<0;10;5M"}}, false}),
    [](const ::testing::TestParamInfo<FenceCase>& p) { return std::string(p.param.name); });

// Leaving first (the program on its way out) sends the modes and the query
// at once and draws nothing more; the Restore that follows finds the answer
// already there and drops everything up to it.
TEST(VtTerminal, LeaveAsksNowAndRestoreDropsInputUpToTheAnswer) {
  Pty pty;
  const termios before = Modes(pty.Slave());
  auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(false));
  term->Present(Showing("Picture"));
  term->Leave();
  ASSERT_TRUE(pty.ReadUntil(std::string(VtTerminal::kLeaveModes)));
  ASSERT_TRUE(pty.ReadUntil(std::string(VtTerminal::kFenceQuery)));
  pty.Take();
  term->Present(Showing("Another"));
  term->ClearScreen();
  EXPECT_EQ(term->WaitEvent(0).kind, InputEvent::Kind::kClosed);
  EXPECT_EQ(pty.Take(), "") << "nothing drawn after leaving";
  pty.Type("\x1b[<0;10;5M\x1b[?62;22c");
  usleep(20000);
  const auto start = std::chrono::steady_clock::now();
  term->Restore();
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(VtTerminal::kFenceMs))
      << "the answer was waiting";
  ExpectSameModes(before, Modes(pty.Slave()));
  pty.Type("ls\n");
  char buffer[256];
  const ssize_t n = read(pty.Slave(), buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0))), "ls\n");
}

class VtTerminalRefused : public ::testing::TestWithParam<const char*> {};

// Refused before anything is sent or any mode is changed.
TEST_P(VtTerminalRefused, TerminalThatCannotAddressTheCursorIsLeftAlone) {
  Pty pty;
  const termios before = Modes(pty.Slave());
  VtOptions o = Options(true);
  o.termType = GetParam();
  EXPECT_THROW(VtTerminal::OpenOn(pty.Slave(), pty.Slave(), o), std::runtime_error);
  ExpectSameModes(before, Modes(pty.Slave()));
  EXPECT_EQ(pty.Take(), "");
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "no signal taken either";
}
INSTANTIATE_TEST_SUITE_P(Each, VtTerminalRefused,
                         ::testing::Values("dumb", "no-such-terminal-type", ""),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           const std::string name = param.param;
                           if (name.empty()) return std::string("Unset");
                           return name == "dumb" ? name : std::string("Unknown");
                         });

TEST(VtTerminal, AltSendsEscapeWhileRunningAndTheOldSettingComesBack) {
  Pty pty;
  auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(false));
  const std::string start = pty.Take();
  const size_t saved = start.find("\x1b[?1036;1039s");
  ASSERT_NE(saved, std::string::npos) << "the old setting saved first";
  EXPECT_NE(start.find("\x1b[?1036h", saved), std::string::npos);
  EXPECT_NE(start.find("\x1b[?1039h", saved), std::string::npos);
  term->Restore();
  EXPECT_NE(pty.Take().find("\x1b[?1036;1039r"), std::string::npos);
}

TEST(VtTerminal, TerminalGoneClosesWithoutHanging) {
  Pty pty;
  auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(false));
  pty.CloseMaster();
  EXPECT_EQ(term->WaitEvent(5000).kind, InputEvent::Kind::kClosed);
  EXPECT_EQ(term->WaitEvent(-1).kind, InputEvent::Kind::kClosed);
  term->Present(Showing("nobody sees this"));  // writes fail quietly
  term->Restore();
}

// Cases of a signal are named after it: SIGTERM, SIGSEGV.
std::string SignalName(const ::testing::TestParamInfo<int>& p) {
  return std::string("SIG") + sigabbrev_np(p.param);
}

struct SignalCase {
  int signal;
  bool inheritedIgnored;  // as under nohup or in a background job of a script
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << "SIG" << sigabbrev_np(c.signal) << (c.inheritedIgnored ? " ignored" : "");
}

class VtTerminalSignals : public ::testing::TestWithParam<SignalCase> {
 protected:
  // The test sets the disposition the program is started with itself, so
  // that the case means the same whatever the test run inherited.
  void SetUp() override {
    sigaction(GetParam().signal, nullptr, &inherited_);
    struct sigaction start {};
    start.sa_handler = GetParam().inheritedIgnored ? SIG_IGN : SIG_DFL;
    sigemptyset(&start.sa_mask);
    sigaction(GetParam().signal, &start, nullptr);
  }
  void TearDown() override { sigaction(GetParam().signal, &inherited_, nullptr); }

 private:
  struct sigaction inherited_ {};
};

TEST_P(VtTerminalSignals, TerminatingSignalEndsTheWaitInOrder) {
  const int sig = GetParam().signal;
  Pty pty;
  const termios before = Modes(pty.Slave());
  auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(true));
  EXPECT_EQ(term->EndingSignal(), 0);
  raise(sig);  // the process goes on: the loop is told instead
  EXPECT_EQ(term->WaitEvent(5000).kind, InputEvent::Kind::kClosed);
  EXPECT_EQ(term->EndingSignal(), sig) << "the program ends by it once all is put back";
  term->Restore();
  ExpectSameModes(before, Modes(pty.Slave()));
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  EXPECT_EQ(now.sa_handler, GetParam().inheritedIgnored ? SIG_IGN : SIG_DFL)
      << "the handler is taken away again, the disposition found put back";
}
INSTANTIATE_TEST_SUITE_P(Each, VtTerminalSignals,
                         ::testing::Values(SignalCase{SIGTERM, false}, SignalCase{SIGHUP, false},
                                           SignalCase{SIGINT, false}, SignalCase{SIGQUIT, false},
                                           SignalCase{SIGHUP, true}, SignalCase{SIGINT, true},
                                           SignalCase{SIGQUIT, true}),
                         [](const ::testing::TestParamInfo<SignalCase>& p) {
                           return std::string("SIG") + sigabbrev_np(p.param.signal) +
                                  (p.param.inheritedIgnored ? "Ignored" : "");
                         });

TEST(VtTerminal, OnlyOneTerminalTakesTheSignals) {
  Pty first;
  Pty second;
  auto term = VtTerminal::OpenOn(first.Slave(), first.Slave(), Options(true));
  const termios before = Modes(second.Slave());
  EXPECT_THROW(VtTerminal::OpenOn(second.Slave(), second.Slave(), Options(true)),
               std::runtime_error);
  ExpectSameModes(before, Modes(second.Slave()));
}

TEST(VtTerminal, ResizeShowsNoticeWhileTooSmallThenRepaints) {
  Pty pty;
  auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(true));
  term->Present(Showing("Hello"));
  ASSERT_TRUE(pty.ReadUntil("Hello"));
  pty.Take();

  pty.SetSize(5, 20);
  raise(SIGWINCH);  // the pty is not this process's terminal: no signal of its own
  EXPECT_EQ(term->WaitEvent(5000).kind, InputEvent::Kind::kResize);
  EXPECT_EQ(term->Rows(), 5);
  EXPECT_EQ(term->Columns(), 20);
  EXPECT_TRUE(pty.ReadUntil("KOVA needs 80 x 24"));
  EXPECT_TRUE(pty.ReadUntil("terminal is 20 x 5."));
  term->Present(Showing("Hello again"));  // the program goes on drawing meanwhile
  EXPECT_EQ(pty.Take().find("Hello"), std::string::npos);
  // The pointer is over the notice, not over anything of the program's: only
  // a release (ending a press from before) and keys get through.
  pty.Type("\x1b[<0;3;2M\x1b[<32;4;2M\x1b[<64;3;2M\x1b[<0;4;2mx");
  EXPECT_EQ(Describe(term->WaitEvent(5000)),
            Describe(InputEvent::Mouse(InputEvent::MouseAction::kRelease, mouse::kLeft, 3, 1)));
  EXPECT_EQ(Describe(term->WaitEvent(5000)), Describe(InputEvent::Key(key::kA + 23, 'x')));

  pty.SetSize(25, 80);
  raise(SIGWINCH);
  EXPECT_EQ(term->WaitEvent(5000).kind, InputEvent::Kind::kResize);
  EXPECT_TRUE(pty.ReadUntil("Hello again"));
}

// Rows the program changed while the terminal could not show them (too
// small for anything, or one row short) come back when it grows, however
// the presents named them.
TEST(VtTerminal, RowsChangedWhileTheTerminalWasShortShowWhenItGrows) {
  Pty pty;
  auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(true));
  Screen screen = Showing("Top row");
  term->Present(screen);
  ASSERT_TRUE(pty.ReadUntil("Top row"));

  pty.SetSize(24, 80);
  raise(SIGWINCH);
  EXPECT_EQ(term->WaitEvent(5000).kind, InputEvent::Kind::kResize);
  for (int i = 0; i < 9; ++i) {
    screen.At(kScreenRows - 1, i) = Cell{static_cast<uint8_t>("Last row!"[i]), 15, 1, false};
  }
  term->Present(screen, RowSet{1} << (kScreenRows - 1));
  pty.SetSize(5, 20);
  raise(SIGWINCH);
  EXPECT_EQ(term->WaitEvent(5000).kind, InputEvent::Kind::kResize);
  ASSERT_TRUE(pty.ReadUntil("terminal is 20 x 5."));
  for (int i = 0; i < 7; ++i) screen.At(0, i).ch = static_cast<uint8_t>("New top"[i]);
  term->Present(screen, RowSet{1});
  pty.Take();

  pty.SetSize(25, 80);
  raise(SIGWINCH);
  EXPECT_EQ(term->WaitEvent(5000).kind, InputEvent::Kind::kResize);
  EXPECT_TRUE(pty.ReadUntil("Last row!"));
  const std::string shown = pty.Take();
  EXPECT_NE(shown.find("New top"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Top row"), std::string::npos) << shown;
}

int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// A terminal without an alternate screen (a VT100 has none): the program
// draws over what the terminal showed, and leaves no picture behind.
VtOptions NoAlternateScreen(bool signals) {
  VtOptions o = Options(signals);
  o.termType = "vt100";
  return o;
}

TEST(VtTerminal, ExitClearsAPictureLeftOnTheScreen) {
  const std::string clear(VtWriter::kClearSequence);
  const std::string leave(VtTerminal::kLeaveModes);
  auto count = Count;
  {
    Pty pty;
    auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), NoAlternateScreen(false));
    EXPECT_FALSE(term->AlternateScreen());
    term->Present(Showing("Picture"));
    term->Restore();
    const std::string out = pty.Take();
    EXPECT_NE(out.find(clear + leave), std::string::npos);
  }
  {
    Pty pty;
    auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), NoAlternateScreen(false));
    term->Present(Showing("Picture"));
    term->ClearScreen();
    term->Restore();
    const std::string out = pty.Take();
    EXPECT_EQ(count(out, clear), 1) << "cleared once, by the program";
    EXPECT_NE(out.find(clear), std::string::npos);
    EXPECT_GT(out.find(leave), out.find(clear));
  }
  {
    Pty pty;
    auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), NoAlternateScreen(false));
    term->Restore();
    const std::string out = pty.Take();
    EXPECT_EQ(count(out, clear), 0) << "nothing painted: the screen stays as it was";
    EXPECT_EQ(out.find("\x1b[?1049"), std::string::npos) << "no alternate screen asked for";
  }
}

// xterm's smcup and rmcup, as its terminfo entry has them.
constexpr std::string_view kXtermSmcup = "\x1b[?1049h\x1b[22;0;0t";
constexpr std::string_view kXtermRmcup = "\x1b[?1049l\x1b[23;0;0t";

// The program runs on the alternate screen: switched to before the modes are
// set, cleared before anything is drawn; switched back after the modes are
// reset, so the shell's screen comes back as it was. The program's own
// clear at exit clears the alternate screen, before it is left.
TEST(VtTerminal, AlternateScreenTakenClearedAndGivenBack) {
  const std::string clear(VtWriter::kClearSequence);
  const std::string enter = std::string(kXtermSmcup) + std::string(VtTerminal::kEnterModes);
  // The shell's screen comes back last; only the exit fence's query follows.
  const std::string leave = std::string(VtTerminal::kLeaveModes) + std::string(kXtermRmcup) +
                            std::string(VtTerminal::kFenceQuery);
  for (const bool clearedByProgram : {false, true}) {
    SCOPED_TRACE(clearedByProgram ? "ClearScreen at exit" : "picture left at exit");
    Pty pty;
    const termios before = Modes(pty.Slave());
    auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(false));
    EXPECT_TRUE(term->AlternateScreen());
    const std::string start = pty.Take();
    EXPECT_EQ(start.find(enter), 0u) << start;
    EXPECT_EQ(start.find(clear), enter.size()) << "cleared at once";
    EXPECT_EQ(Count(start, std::string(kXtermSmcup)), 1);

    term->Present(Showing("Picture"));
    EXPECT_EQ(pty.Take().find(std::string(kXtermRmcup)), std::string::npos);
    if (clearedByProgram) term->ClearScreen();
    term->Restore();
    const std::string end = pty.Take();
    ASSERT_GE(end.size(), leave.size());
    EXPECT_EQ(end.substr(end.size() - leave.size()), leave) << "the shell's screen comes last";
    EXPECT_EQ(Count(end, clear), 1) << "the alternate screen is cleared once before it is left";
    EXPECT_LT(end.find(clear), end.find(leave));
    ExpectSameModes(before, Modes(pty.Slave()));
  }
}

TEST(VtTerminal, TerminfoPaddingIsNoPartOfTheBytesSent) {
  EXPECT_EQ(WithoutPadding("\x1b[?1049h"), "\x1b[?1049h");
  EXPECT_EQ(WithoutPadding("\x1b"
                           "7$<5>\x1b[?47h$<2*/>"),
            "\x1b"
            "7\x1b[?47h");
  EXPECT_EQ(WithoutPadding("a$b$<"), "a$b$<") << "a dollar that starts no padding stays";
}

TEST(VtTerminal, ToneAndPointerOutsideConsoleAndXterm) {
  const char* xterm = getenv("XTERM_VERSION");
  const std::string savedXterm = xterm ? xterm : "";
  const char* tmux = getenv("TMUX");
  const std::string savedTmux = tmux ? tmux : "";
  const char* screen = getenv("STY");
  const std::string savedScreen = screen ? screen : "";
  unsetenv("TMUX");
  unsetenv("STY");
  {
    unsetenv("XTERM_VERSION");
    Pty pty;
    auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(false));
    pty.Take();
    term->Tone(880, 200);
    term->SetPointerShape(11);
    EXPECT_EQ(pty.Take(), "\a") << "a bell, and no pointer sequence outside xterm";
  }
  {
    setenv("XTERM_VERSION", "XTerm(379)", 1);
    Pty pty;
    auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(false));
    pty.Take();
    term->SetPointerShape(11);
    term->SetPointerShape(11);
    EXPECT_EQ(pty.Take(), "\x1b]22;watch\x1b\\");
    term->SetPointerShape(0);
    EXPECT_EQ(pty.Take(), "\x1b]22;left_ptr\x1b\\");
    term->Restore();
    EXPECT_NE(pty.Take().find("\x1b]22;xterm\x1b\\"), std::string::npos);
  }
  if (xterm) {
    setenv("XTERM_VERSION", savedXterm.c_str(), 1);
  } else {
    unsetenv("XTERM_VERSION");
  }
  if (tmux) setenv("TMUX", savedTmux.c_str(), 1);
  if (screen) setenv("STY", savedScreen.c_str(), 1);
}

// --- in a child process: signals that stop or end it ---

class VtTerminalFatal : public ::testing::TestWithParam<int> {};

TEST_P(VtTerminalFatal, RestoredFromTheHandlerThenTheSignalTakesItsCourse) {
  const int sig = GetParam();
  Pty pty;
  const termios before = Modes(pty.Slave());
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(true));
    term->Present(Showing("crash"));
    if (sig == SIGABRT) abort();
    raise(sig);
    _exit(0);
  }
  EXPECT_TRUE(pty.ReadUntil("crash"));
  // The shell's screen comes back last, from the handler too.
  EXPECT_TRUE(pty.ReadUntil(std::string(VtWriter::kClearSequence) +
                            std::string(VtTerminal::kLeaveModes) + std::string(kXtermRmcup)));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Under AddressSanitizer its own handler reports the fault and exits
  // instead; either way the program did not carry on.
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (sig == SIGABRT) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  }
  ExpectSameModes(before, Modes(pty.Slave()));
}
INSTANTIATE_TEST_SUITE_P(Each, VtTerminalFatal, ::testing::Values(SIGABRT, SIGSEGV, SIGFPE),
                         SignalName);

TEST(VtTerminal, SecondTerminatingSignalEndsAProgramThatDoesNotListen) {
  Pty pty;
  const termios before = Modes(pty.Slave());
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(true));
    raise(SIGTERM);
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  ExpectSameModes(before, Modes(pty.Slave()));
  EXPECT_TRUE(pty.ReadUntil(std::string(VtTerminal::kLeaveModes) + std::string(kXtermRmcup)));
}

TEST(VtTerminal, StopRestoresAndContinueTakesOverAndRepaints) {
  Pty pty;
  const termios before = Modes(pty.Slave());
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A process group of its own, so that the stop is not discarded as one
    // sent to an orphaned group.
    setpgid(0, 0);
    auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(true));
    term->Present(Showing("Ready"));
    while (term->WaitEvent(-1).kind != InputEvent::Kind::kClosed) {
    }
    term->Restore();
    _exit(0);
  }
  ASSERT_TRUE(pty.ReadUntil("Ready"));
  pty.Take();

  kill(pid, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  EXPECT_TRUE(WIFSTOPPED(status));
  ExpectSameModes(before, Modes(pty.Slave()));
  EXPECT_TRUE(pty.ReadUntil(std::string(VtTerminal::kLeaveModes)));
  pty.Take();

  kill(pid, SIGCONT);
  EXPECT_TRUE(pty.ReadUntil(std::string(VtTerminal::kEnterModes)));
  EXPECT_TRUE(pty.ReadUntil("Ready")) << "painted again in full";
  // Meanwhile the shell wrote its job messages where the desktop is: the
  // screen is cleared before the picture comes back.
  const std::string resumed = pty.Take();
  const size_t clear = resumed.find(VtWriter::kClearSequence);
  EXPECT_NE(clear, std::string::npos) << resumed;
  EXPECT_GT(clear, resumed.find(VtTerminal::kEnterModes));
  EXPECT_LT(clear, resumed.find("Ready"));
  EXPECT_EQ(Modes(pty.Slave()).c_lflag & ICANON, 0u);

  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ExpectSameModes(before, Modes(pty.Slave()));
}

// Runs a terminal in a child of its own process group that reports each key
// it gets as "key:<code>/<shift>" on the screen, and ends at the first
// closing event.
pid_t RunReportingKeys(Pty& pty, bool ignoreStop) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  if (ignoreStop) signal(SIGTSTP, SIG_IGN);
  auto term = VtTerminal::OpenOn(pty.Slave(), pty.Slave(), Options(true));
  term->Present(Showing("Ready"));
  for (;;) {
    const InputEvent e = term->WaitEvent(-1);
    if (e.kind == InputEvent::Kind::kClosed) break;
    if (e.kind == InputEvent::Kind::kKey) {
      term->Present(
          Showing("key:" + std::to_string(e.keyCode) + "/" + std::to_string(e.shiftState)));
    }
  }
  term->Restore();
  _exit(0);
}

// Ctrl+Z is the suspend key it is in a shell: the terminal goes back to the
// shell's modes and screen, the process group stops, and on `fg` the
// program's screen comes back whole. The key itself is no key of the
// program's.
TEST(VtTerminal, CtrlZSuspendsAndContinuingRepaints) {
  Pty pty;
  const termios before = Modes(pty.Slave());
  const pid_t pid = RunReportingKeys(pty, false);
  ASSERT_GE(pid, 0);
  ASSERT_TRUE(pty.ReadUntil("Ready"));
  pty.Take();

  pty.Type("\x1a");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP) << status;
  ExpectSameModes(before, Modes(pty.Slave()));
  EXPECT_TRUE(pty.ReadUntil(std::string(VtTerminal::kLeaveModes) + std::string(kXtermRmcup)));
  pty.Take();

  kill(pid, SIGCONT);
  EXPECT_TRUE(pty.ReadUntil(std::string(kXtermSmcup) + std::string(VtTerminal::kEnterModes)));
  EXPECT_TRUE(pty.ReadUntil("Ready")) << "painted again in full";
  EXPECT_EQ(Modes(pty.Slave()).c_lflag & ICANON, 0u);
  pty.Take();
  pty.Type("x");
  EXPECT_TRUE(pty.ReadUntil("key:88/0")) << "the first key after Ctrl+Z is the next one typed";

  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Started with SIGTSTP ignored (a shell without job control), nobody could
// bring the program back: Ctrl+Z is dropped, and the program goes on.
TEST(VtTerminal, CtrlZIsDroppedWhereNobodyCouldContinueTheProgram) {
  Pty pty;
  const pid_t pid = RunReportingKeys(pty, true);
  ASSERT_GE(pid, 0);
  ASSERT_TRUE(pty.ReadUntil("Ready"));
  pty.Take();
  pty.Type("\x1ax");
  EXPECT_TRUE(pty.ReadUntil("key:88/0"));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG | WUNTRACED), 0) << "still running, not stopped";
  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace forms::term
