// The real kova in a real terminal: the main window comes up in an empty
// folder, Exit (by mouse or keyboard) and the terminal's own end leave the
// terminal as it was with the screen cleared, and a key goes out to the
// simulated remote.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/kova.h"
#include "support/simulated_remote.h"
#include "support/tmux_session.h"

extern char** environ;

namespace e2e {
namespace {

// Where the main window's controls are on the screen.
constexpr int kButtonRow = 11;  // the middle row of Configure, Help and Exit
constexpr int kExitCol = 26;
constexpr int kTvRow = 1;  // the 6-device keypad's "TV" key
constexpr int kTvCol = 60;
constexpr int kCdCol = 49;  // "CD", left of "TV"

TEST(KovaMainWindow, ComesUpInItsColoursAndExitsByMouse) {
  TmuxSession tmux(KovaOptions());
  StartKova(tmux);
  const PaneCapture& screen = tmux.LastCapture();
  EXPECT_FALSE(tmux.CursorVisible());
  EXPECT_TRUE(tmux.MouseReporting());

  // The left column: the frame's caption, the header, the status lines.
  EXPECT_EQ(screen.Text(0, 2, 4), "KOVA") << screen.Dump();
  const auto [nameRow, nameCol] = screen.Find("Lumarel");
  EXPECT_EQ(nameRow, 2);
  EXPECT_EQ(screen.At(2, nameCol).bg, 7);
  EXPECT_EQ(screen.At(2, nameCol).fg, 0);
  EXPECT_EQ(screen.At(7, 2).bg, 0);
  EXPECT_EQ(screen.At(8, 2).bg, 0);
  // The command list's heading: white access key on light blue.
  EXPECT_EQ(screen.Text(13, 1, 18), "Device  Cd Command");
  EXPECT_EQ(screen.At(13, 1).bg, 9);
  EXPECT_EQ(screen.At(13, 1).fg, 15);
  EXPECT_EQ(screen.At(13, 2).fg, 7);
  // Between the columns and at the right edge, the window's own dark grey.
  EXPECT_EQ(screen.At(5, 33).bg, 8);
  EXPECT_EQ(screen.At(24, 79).bg, 8);
  // The keypad: its frame's caption, and "TV" black on brown.
  const auto [titleRow, titleCol] = screen.Find("URC-4000");
  EXPECT_EQ(titleRow, 0);
  EXPECT_GT(titleCol, 34);
  const auto [tvRow, tvCol] = screen.Find(" TV ");
  EXPECT_EQ(tvRow, kTvRow);
  EXPECT_EQ(screen.At(kTvRow, tvCol + 1).bg, 6);
  EXPECT_EQ(screen.At(kTvRow, tvCol + 1).fg, 0);
  EXPECT_EQ(screen.At(1, 45).bg, 8);

  tmux.Click(kExitCol, kButtonRow);
  ExpectOrderlyEnd(tmux);
}

struct KeyboardExit {
  const char* what;
  std::vector<std::string> keys;
  friend void PrintTo(const KeyboardExit& e, std::ostream* os) { *os << e.what; }
};

class KovaKeyboardExit : public ::testing::TestWithParam<KeyboardExit> {};

TEST_P(KovaKeyboardExit, ReachesExitFromTheKeyboard) {
  TmuxSession tmux(KovaOptions());
  StartKova(tmux);
  tmux.SendKeys(GetParam().keys);
  ExpectOrderlyEnd(tmux);
}

INSTANTIATE_TEST_SUITE_P(Keys, KovaKeyboardExit,
                         ::testing::Values(KeyboardExit{"AltX", {"M-x"}},
                                           // The interrupt is a key in raw mode.
                                           KeyboardExit{"CtrlC", {"C-c"}},
                                           // The first key has the focus: back
                                           // past the list to Exit.
                                           KeyboardExit{"BackTabEnter", {"BTab", "BTab", "Enter"}},
                                           // Back to Configure, passing Help,
                                           // which is disabled without a help
                                           // file; then Tab skips it again.
                                           KeyboardExit{"ConfigureTabEnter",
                                                        {"BTab", "BTab", "BTab", "Tab", "Enter"}}),
                         [](const ::testing::TestParamInfo<KeyboardExit>& param) {
                           return std::string(param.param.what);
                         });

// Most emulators open at 80 x 24: the window without the screen's last row,
// which only holds bottom borders and shadows.
TEST(KovaMainWindow, RunsOnEightyByTwentyFour) {
  TmuxSession::Options options = KovaOptions();
  options.rows = 24;
  TmuxSession tmux(options);
  ASSERT_NO_FATAL_FAILURE(StartKova(tmux));
  const PaneCapture& screen = tmux.LastCapture();
  EXPECT_FALSE(screen.Contains("needs 80")) << screen.Dump();
  EXPECT_EQ(screen.Text(0, 2, 4), "KOVA") << screen.Dump();
  EXPECT_EQ(screen.At(23, 79).bg, 8) << screen.Dump();
  tmux.Resize(80, 23);
  ASSERT_TRUE(tmux.WaitForText("needs 80 x 24")) << tmux.LastCapture().Dump();
  tmux.Resize(80, 24);
  ASSERT_TRUE(tmux.WaitForText("URC-4000")) << tmux.LastCapture().Dump();
  tmux.SendKeys({"M-x"});
  ExpectOrderlyEnd(tmux);
}

TEST(KovaMainWindow, CtrlCEndsInOrderWhileTheTerminalIsTooSmall) {
  TmuxSession tmux(KovaOptions());
  StartKova(tmux);
  tmux.Resize(60, 20);
  ASSERT_TRUE(tmux.WaitForText("Ctrl+C")) << tmux.LastCapture().Dump();
  tmux.SendKeys({"C-c"});
  ExpectOrderlyEnd(tmux);
}

struct SignalEnd {
  const char* name;
  int signal;
  const char* shellSays;  // what the pane's shell prints of a child so ended
};

void PrintTo(const SignalEnd& c, std::ostream* os) { *os << c.name; }

class KovaSignalEnd : public ::testing::TestWithParam<SignalEnd> {};

// Everything is put back as at an Exit, then the signal ends the program, so
// that the shell (and a supervisor, a script) sees it was stopped: 128 + the
// signal, not the 0 of a user's Exit.
TEST_P(KovaSignalEnd, TheTerminalGoingAwayEndsInOrderAndTheSignalIsSeen) {
  TmuxSession tmux(KovaOptions());
  StartKova(tmux);
  tmux.Signal(GetParam().signal);
  ExpectOrderlyEnd(tmux, 128 + GetParam().signal, {GetParam().shellSays});
}

INSTANTIATE_TEST_SUITE_P(Signals, KovaSignalEnd,
                         ::testing::Values(SignalEnd{"SIGTERM", SIGTERM, "Terminated"},
                                           SignalEnd{"SIGHUP", SIGHUP, "Hangup"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(KovaMainWindow, TerminalWithoutCursorAddressingIsRefusedInOneLine) {
  TmuxSession tmux(KovaOptions());
  // tmux sets TERM in the pane itself.
  tmux.Start({"env", "TERM=dumb", kKova});
  EXPECT_EQ(tmux.WaitForExit(), 1);
  const PaneCapture& screen = tmux.Capture();
  const auto [row, col] = screen.Find("kova: ");
  ASSERT_GE(row, 0) << screen.Dump();
  EXPECT_THAT(screen.Row(row), ::testing::HasSubstr("dumb"));
  EXPECT_EQ(screen.Row(row + 1).find_first_not_of(' '), std::string::npos) << screen.Dump();
  EXPECT_FALSE(screen.Contains("URC-4000"));
  EXPECT_FALSE(tmux.MouseReporting());
}

// The terminal type comes from the environment: a control sequence in it is
// shown in the refusal, not sent to the terminal (here: a cleared screen).
TEST(KovaMainWindow, AnUnknownTerminalTypeIsNamedWithItsControlBytesVisible) {
  TmuxSession tmux(KovaOptions());
  tmux.Start({"sh", "-c", "echo before; TERM=\"$(printf 'no\\033[2J')\" exec \"$0\"", kKova});
  EXPECT_EQ(tmux.WaitForExit(), 1);
  const PaneCapture& screen = tmux.Capture();
  EXPECT_TRUE(screen.Contains("before")) << "nothing cleared the screen\n" << screen.Dump();
  EXPECT_TRUE(screen.Contains("unknown terminal type \"no\\e[2J\"")) << screen.Dump();
}

TEST(KovaMainWindow, UsageMessageEndsTheProgram) {
  TmuxSession tmux(KovaOptions());
  tmux.Start({kKova, "/?"});
  ASSERT_TRUE(tmux.WaitForText("Command Line Arguments")) << tmux.LastCapture().Dump();
  EXPECT_FALSE(tmux.LastCapture().Contains("URC-4000")) << "the main window stays hidden";
  tmux.SendKeys({"Enter"});
  ExpectOrderlyEnd(tmux);
}

// The key `caption` went out: the status lines end with its "Pressing: "
// text and "OK", and the simulated remote logged `logged`.
void ExpectKeySent(TmuxSession& tmux, const SimulatedRemote& remote, const std::string& caption,
                   const std::string& logged) {
  const std::string pressing = "Pressing: " + caption;
  EXPECT_TRUE(tmux.WaitFor([&](const PaneCapture& screen) {
    return screen.Text(7, 2, 29).rfind(pressing + "  ", 0) == 0 && screen.Text(8, 2, 3) == "OK ";
  })) << tmux.LastCapture().Dump();
  EXPECT_TRUE(SimulatedRemote::Eventually([&] {
    return remote.Log().find(logged) != std::string::npos;
  })) << remote.Log();
}

// The cells of a capture with their colours, for comparing two pictures.
std::string Cells(const PaneCapture& c) {
  std::string out;
  for (int r = 0; r < c.Rows(); ++r) {
    for (int col = 0; col < c.Columns(); ++col) {
      const PaneCell& cell = c.At(r, col);
      out += cell.ch + "/" + std::to_string(cell.fg) + "/" + std::to_string(cell.bg) + " ";
    }
    out += '\n';
  }
  return out;
}

// Behind the too-small notice the user sees no key and no panel: Enter on
// the focused key sends nothing, Alt+C opens no panel unseen. Grown back,
// the screen is as it was, and the same Enter then sends the key.
TEST(KovaRemote, NothingGoesOutWhileTheNoticeHidesTheScreen) {
  const RemoteOnCom1 com1;
  const SimulatedRemote& remote = com1.remote;
  ASSERT_TRUE(remote.Ready());
  TmuxSession tmux(KovaOptions(com1.link));
  StartKova(tmux);  // the focus is on the first key
  const std::string before = Cells(tmux.Capture());
  tmux.Resize(70, 20);
  ASSERT_TRUE(tmux.WaitForText("Ctrl+C")) << tmux.LastCapture().Dump();
  tmux.SendKeys({"Enter", "M-c", "Space", "Tab", "Enter"});
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitForNoText("Ctrl+C")) << tmux.LastCapture().Dump();
  EXPECT_TRUE(tmux.WaitFor([&](const PaneCapture& screen) { return Cells(screen) == before; }))
      << tmux.LastCapture().Dump();
  EXPECT_EQ(remote.Log(), "");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(SimulatedRemote::Eventually([&] {
    return remote.Log().find("key ") != std::string::npos;
  })) << tmux.LastCapture().Dump();
  tmux.SendKeys({"M-x"});
  ExpectOrderlyEnd(tmux);
  const std::string log = remote.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// A second SIGTERM while a key is being sent ends the program at once, from
// the signal handler; the port is put back all the same: with the simulator
// still holding the device, a port left exclusive would refuse every open.
TEST(KovaRemote, KilledAtOnceMidKeyThePortIsLeftFree) {
  const RemoteOnCom1 com1;
  const SimulatedRemote& remote = com1.remote;
  ASSERT_TRUE(remote.Ready());
  TmuxSession tmux(KovaOptions(com1.link));
  StartKova(tmux);
  tmux.Click(kTvCol, kTvRow);
  ASSERT_TRUE(tmux.WaitFor([](const PaneCapture& screen) {
    return screen.Text(7, 2, 12) == "Pressing: TV";
  })) << tmux.LastCapture().Dump();
  const int pid = tmux.ProgramPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  // Two signals sent together arrive as one; the key takes half a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  kill(pid, SIGTERM);
  EXPECT_EQ(tmux.WaitForExit(), 128 + SIGTERM);
  EXPECT_EQ(tmux.SttyAfter(), tmux.SttyBefore());
  const int fd = open(com1.link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  int exclusive = 1;
  EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  close(fd);
}

TEST(KovaRemote, ClickingTvMakesTheRemotePressIt) {
  const RemoteOnCom1 com1;
  const SimulatedRemote& remote = com1.remote;
  ASSERT_TRUE(remote.Ready());

  TmuxSession tmux(KovaOptions(com1.link));
  StartKova(tmux);
  tmux.Click(kTvCol, kTvRow);
  // The port opens, the key goes out step by step (each text stays up for
  // the wait that follows it: 6 ticks while opening, 5 for the key code and
  // the end), the marker shows meanwhile, and the last word is OK.
  ASSERT_TRUE(tmux.WaitFor([](const PaneCapture& screen) {
    return screen.Text(7, 2, 18) == "Opening CommPort 1" && screen.Text(8, 2, 3) == "OK ";
  })) << tmux.LastCapture().Dump();
  ASSERT_TRUE(tmux.WaitFor([](const PaneCapture& screen) {
    return screen.Text(7, 2, 12) == "Pressing: TV" && screen.Text(8, 2, 15) == "Sending KeyCode" &&
           screen.At(1, 33).ch == "\u25A0";
  })) << tmux.LastCapture().Dump();
  ExpectKeySent(tmux, remote, "TV", "key 14 TV");

  tmux.SendKeys({"M-x"});
  ExpectOrderlyEnd(tmux);
}

// The second click of a double click comes while the first one's key is
// still being sent; it is a double click all the same, and the remote
// presses the key once.
TEST(KovaRemote, ADoubleClickOnAKeyPressesItOnce) {
  const RemoteOnCom1 com1;
  const SimulatedRemote& remote = com1.remote;
  ASSERT_TRUE(remote.Ready());

  TmuxSession tmux(KovaOptions(com1.link));
  StartKova(tmux);
  tmux.Click(kTvCol, kTvRow);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  tmux.Click(kTvCol, kTvRow);
  ExpectKeySent(tmux, remote, "TV", "key 14 TV");
  // A key clicked afterwards goes out after anything the double click
  // might still have sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  tmux.Click(kCdCol, kTvRow);
  ExpectKeySent(tmux, remote, "CD", "key 22 CD");
  const std::string sent = remote.Log();
  size_t tvs = 0;
  for (size_t at = sent.find("key 14 TV"); at != std::string::npos;
       at = sent.find("key 14 TV", at + 1)) {
    ++tvs;
  }
  EXPECT_EQ(tvs, 1u) << sent;

  tmux.SendKeys({"M-x"});
  ExpectOrderlyEnd(tmux);
}

// The window comes up with the focus on its first key, so the keyboard alone
// presses keys: Space the focused one, an arrow moves on to the next.
TEST(KovaRemote, TheFirstKeyHasTheFocusAndTheArrowsMoveOn) {
  const RemoteOnCom1 com1;
  const SimulatedRemote& remote = com1.remote;
  ASSERT_TRUE(remote.Ready());

  TmuxSession tmux(KovaOptions(com1.link));
  StartKova(tmux);
  tmux.SendKeys({"Space"});
  ExpectKeySent(tmux, remote, "AUX1", "key 30 AUX1");

  tmux.SendKeys({"Right", "Space"});
  ExpectKeySent(tmux, remote, "CD", "key 22 CD");

  tmux.SendKeys({"M-x"});
  ExpectOrderlyEnd(tmux);
}

// The device path comes from the environment: a control sequence in it is
// shown, not sent to the terminal (here it would clear the screen).
TEST(KovaRemote, AFailedDevicePathIsShownWithItsControlBytesVisible) {
  TmuxSession tmux(KovaOptions("/nonexistent/\x1b[2J"));
  StartKova(tmux);
  tmux.Click(kTvCol, kTvRow);
  ASSERT_TRUE(tmux.WaitForText("Cannot open COM1")) << tmux.LastCapture().Dump();
  tmux.SendKeys({"M-x"});
  ExpectOrderlyEnd(tmux, 1, {"kova: cannot open /nonexistent/\\e[2J: No such file or directory"});
}

TEST(KovaRemote, AMissingDeviceIsNamedOnTheStatusLines) {
  TmuxSession tmux(KovaOptions("/nonexistent"));
  StartKova(tmux);
  tmux.Click(kTvCol, kTvRow);
  ASSERT_TRUE(tmux.WaitFor([](const PaneCapture& screen) {
    return screen.Text(7, 2, 16) == "Cannot open COM1" &&
           screen.Text(8, 2, 25) == "No such file or directory";
  })) << tmux.LastCapture().Dump();
  tmux.SendKeys({"M-x"});
  // The status line had no room for the device: the shell is told at the
  // end, and a script by the status.
  ExpectOrderlyEnd(tmux, 1, {"kova: cannot open /nonexistent: No such file or directory"});
}

}  // namespace
}  // namespace e2e
