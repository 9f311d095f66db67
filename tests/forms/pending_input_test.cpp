// Input that piles up while a handler keeps the loop busy (as sending a key
// to the remote does), on the headless display and on a pseudo-terminal
// through the real terminal code.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "forms/term/vt_terminal.h"
#include "forms_fixture.h"

namespace forms_test {
namespace {

using forms::InputEvent;
namespace key = forms::key;
namespace shift = forms::shift;

InputEvent Enter() { return InputEvent::Key(key::kEnter, '\r'); }
InputEvent Letter(char c) { return InputEvent::Key(key::kA + (c - 'A'), static_cast<uint8_t>(c)); }
InputEvent CtrlC() { return InputEvent::Key(key::kA + 2, 3, shift::kCtrl); }
InputEvent AltX() { return InputEvent::Key(key::kA + 23, 'x', shift::kAlt); }

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool IsAltX(const InputEvent& e) {
  return e.kind == InputEvent::Kind::kKey && e.keyCode == key::kA + 23 &&
         (e.shiftState & shift::kAlt) != 0;
}

// A form with a focused "busy" button: each of its clicks blocks the way
// sending a key does (a Refresh before the wait), and the input the test
// lays out for that click arrives meanwhile. A second button takes clicks.
class PendingInputTest : public FormsTest {
 protected:
  PendingInputTest() {
    form = MakeForm(forms::BorderStyle::kFixed, 2, 2, 12, 40);
    busy = &form->Add<forms::CommandButton>("busy", nullptr, 1, 1, 3, 12);
    other = &form->Add<forms::CommandButton>("other", nullptr, 5, 1, 3, 12);
    other->SetTabStop(false);
    busy->onClick = [this](int) {
      const size_t n = busyClicks++;
      if (n < arrivals.size()) {
        app.Refresh();
        for (const InputEvent& e : arrivals[n]) term.PushEvent(e);
      }
    };
    busy->onKeyDown = [this](int, int code, int) { keyDowns.push_back(code); };
    other->onClick = [this](int) { ++otherClicks; };
    other->onMouseDown = [this](int, int, int, int, int) {
      if (pendingAtFirstPress < 0)
        pendingAtFirstPress = static_cast<int>(app.PendingInput().size());
    };
    form->Show();
    busy->SetFocus();
    Pump();
  }

  // A left click on the other button.
  std::vector<InputEvent> OtherClick() const {
    const forms::Rect r = other->ScreenRect();
    return {InputEvent::Mouse(InputEvent::MouseAction::kPress, forms::mouse::kLeft, r.left + 2,
                              r.top + 1),
            InputEvent::Mouse(InputEvent::MouseAction::kRelease, forms::mouse::kLeft, r.left + 2,
                              r.top + 1)};
  }
  int FullBufferTones() const {
    int n = 0;
    for (const auto& [hz, ms] : term.Tones()) n += hz == forms::kFullBufferToneHz ? 1 : 0;
    return n;
  }

  std::unique_ptr<forms::Form> form;
  forms::CommandButton* busy = nullptr;
  forms::CommandButton* other = nullptr;
  // What arrives while the busy button's first, second, ... click runs.
  std::vector<std::vector<InputEvent>> arrivals;
  size_t busyClicks = 0;
  int otherClicks = 0;
  int pendingAtFirstPress = -1;
  std::vector<int> keyDowns;
};

struct PileCase {
  const char* name;
  std::vector<InputEvent> arriving;  // while the first Enter's click runs
  size_t busyClicks;                 // the first included
  std::vector<int> laterKeyDowns;    // after the first Enter's
  int tones;
};

void PrintTo(const PileCase& c, std::ostream* os) { *os << c.name; }

class PileUp : public PendingInputTest, public ::testing::WithParamInterface<PileCase> {};

TEST_P(PileUp, KeysBehindABusyHandler) {
  const PileCase& c = GetParam();
  arrivals = {c.arriving};
  Key(key::kEnter, '\r');
  EXPECT_EQ(busyClicks, c.busyClicks);
  ASSERT_FALSE(keyDowns.empty());
  EXPECT_EQ(std::vector<int>(keyDowns.begin() + 1, keyDowns.end()), c.laterKeyDowns);
  EXPECT_EQ(FullBufferTones(), c.tones);
  EXPECT_TRUE(app.PendingInput().empty());
}

std::vector<InputEvent> Times(int n, const InputEvent& e) { return std::vector<InputEvent>(n, e); }
std::vector<InputEvent> Alternating(int n) {
  std::vector<InputEvent> out;
  for (int i = 0; i < n; ++i) out.push_back(Letter(i % 2 ? 'B' : 'A'));
  return out;
}
std::vector<InputEvent> Join(std::vector<std::vector<InputEvent>> parts) {
  std::vector<InputEvent> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PileUp,
    ::testing::Values(
        // Forty repeats while the key is sent: one more press, not forty.
        PileCase{"RepeatsOfTheBusyKeyMergeIntoOne", Times(40, Enter()), 2, {key::kEnter}, 0},
        // Other keys count one each, and a key pressed again after another
        // one is a press of its own.
        PileCase{
            "OtherKeysCountOneEach",
            Join({Times(3, Enter()), {Letter('A'), Letter('B')}, Times(2, Enter()), {Letter('C')}}),
            3,
            {key::kEnter, key::kA, key::kA + 1, key::kEnter, key::kA + 2},
            0},
        // Fifteen wait at most, the rest go with the tone.
        PileCase{"BeyondFifteenTheyAreDroppedWithTheTone", Alternating(20), 1,
                 [] {
                   std::vector<int> codes;
                   for (int i = 0; i < forms::kPendingInputLimit; ++i)
                     codes.push_back(i % 2 ? key::kA + 1 : key::kA);
                   return codes;
                 }(),
                 20 - forms::kPendingInputLimit},
        // Only the same key with the same Shift, Ctrl and Alt is a repeat:
        // F2 then Shift+F2 (and Ctrl+F2, Alt+F2) are presses of their own.
        PileCase{"KeysThatDifferInShiftCtrlOrAltAreNoRepeat",
                 {InputEvent::Key(key::kF1 + 1, 0), InputEvent::Key(key::kF1 + 1, 0, shift::kShift),
                  InputEvent::Key(key::kF1 + 1, 0, shift::kCtrl),
                  InputEvent::Key(key::kF1 + 1, 0, shift::kAlt),
                  InputEvent::Key(key::kF1 + 1, 0, shift::kShift)},
                 1,
                 {key::kF1 + 1, key::kF1 + 1, key::kF1 + 1, key::kF1 + 1, key::kF1 + 1},
                 0},
        // A repeat that merged takes no place in the fifteen.
        PileCase{"MergedRepeatsTakeNoPlace",
                 Join({Times(30, Letter('A')), Alternating(14), Times(5, Letter('C'))}), 1,
                 [] {
                   std::vector<int> codes{key::kA, key::kA + 1};
                   for (int i = 2; i < 14; ++i) codes.push_back(i % 2 ? key::kA + 1 : key::kA);
                   codes.push_back(key::kA + 2);
                   return codes;
                 }(),
                 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PendingInputTest, HeldKeyKeepsPressingAndStopsWithinOneOfLettingGo) {
  // Held through five sends: the keyboard repeats it all the while.
  arrivals.assign(5, Times(20, Enter()));
  Key(key::kEnter, '\r');
  EXPECT_EQ(busyClicks, 6u);
  EXPECT_EQ(FullBufferTones(), 0);
}

TEST_F(PendingInputTest, ClicksCountOneEachAndADroppedClickTakesItsReleaseAlong) {
  std::vector<InputEvent> clicks;
  for (int i = 0; i < 20; ++i) {
    const auto click = OtherClick();
    clicks.insert(clicks.end(), click.begin(), click.end());
  }
  arrivals = {clicks};
  Key(key::kEnter, '\r');
  EXPECT_EQ(otherClicks, forms::kPendingInputLimit);
  EXPECT_EQ(FullBufferTones(), 20 - forms::kPendingInputLimit);
  // When the first waiting press was handled: its own release, and the
  // other fourteen clicks whole; no release of a dropped press.
  EXPECT_EQ(pendingAtFirstPress, 1 + 2 * (forms::kPendingInputLimit - 1));
  // Nothing is left half pressed: the next click clicks.
  for (const InputEvent& e : OtherClick()) term.PushEvent(e);
  Pump();
  EXPECT_EQ(otherClicks, forms::kPendingInputLimit + 1);
}

TEST_F(PendingInputTest, WithoutABusyHandlerEveryPressCounts) {
  // The same forty Enters, handled quickly: nothing blocked, nothing merges
  // (a burst of arrows must move forty times).
  busy->onClick = [this](int) { ++busyClicks; };
  for (int i = 0; i < 40; ++i) term.PushEvent(Enter());
  Pump();
  EXPECT_EQ(busyClicks, 40u);
}

struct ExitCase {
  const char* name;
  InputEvent (*exitKey)();
  // KeyDown codes the busy and exit buttons see (an exit key goes to the
  // interrupt before any control sees it).
  std::vector<int> keyDowns;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitOvertakes : public PendingInputTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitOvertakes, PendingPressesAreThrownAwayAndTheExitKeyGoesNext) {
  int exits = 0;
  app.onInterrupt = [&] { ++exits; };
  app.isExitKey = IsAltX;
  auto& exit = form->Add<forms::CommandButton>("exit", nullptr, 9, 1, 3, 12);
  exit.SetCaption("E&xit");
  exit.onClick = [&](int) { ++exits; };
  exit.onKeyDown = busy->onKeyDown;
  arrivals = {Join({Times(5, Enter()),
                    {Letter('A'), Letter('B')},
                    OtherClick(),
                    {GetParam().exitKey()},
                    {Letter('C')}})};
  Key(key::kEnter, '\r');
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(busyClicks, 1u);
  EXPECT_EQ(otherClicks, 0);
  // Only what came after the exit key is still handled.
  EXPECT_EQ(keyDowns, GetParam().keyDowns);
}

INSTANTIATE_TEST_SUITE_P(Keys, ExitOvertakes,
                         ::testing::Values(ExitCase{"CtrlC", &CtrlC, {key::kEnter, key::kA + 2}},
                                           // No control sees Alt+X either: it ends the program
                                           // through onInterrupt, whatever window is in front.
                                           ExitCase{"AltX", &AltX, {key::kEnter, key::kA + 2}}),
                         [](const auto& p) { return std::string(p.param.name); });

// A help window over the main window, each with an Exit of the same access
// key, as in KOVA. Its Contents button takes a while (reading a topic, or,
// when it blocks with a Refresh, as long as sending a key), and the user
// types Esc and Alt+X meanwhile.
struct AheadCase {
  const char* name;
  bool blocks;      // Contents refreshes before its wait, as a key being sent does
  int helpCancels;  // Esc closed the help window
  int helpExits;    // Alt+X reached the help window's Exit
  int mainExits;    // Alt+X reached the main window's Exit
  int interrupts;   // the program was ended through onInterrupt
};

void PrintTo(const AheadCase& c, std::ostream* os) { *os << c.name; }

class TypedAhead : public FormsTest, public ::testing::WithParamInterface<AheadCase> {};

TEST_P(TypedAhead, KeysGoInTheOrderTypedAndAnExitKeyEndsTheProgramNeverAWindow) {
  const AheadCase& c = GetParam();
  auto main = MakeForm(forms::BorderStyle::kFixed, 0, 0, 20, 60, "main");
  auto& mainExit = main->Add<forms::CommandButton>("exit", nullptr, 1, 1, 3, 12);
  mainExit.SetCaption("E&xit");
  auto help = MakeForm(forms::BorderStyle::kFixed, 4, 10, 12, 40, "help");
  auto& contents = help->Add<forms::CommandButton>("contents", nullptr, 1, 1, 3, 12);
  contents.SetCaption("&Contents");
  auto& helpExit = help->Add<forms::CommandButton>("exit", nullptr, 1, 14, 3, 12);
  helpExit.SetCaption("E&xit");
  auto& cancel = help->Add<forms::CommandButton>("cancel", nullptr, 5, 1, 3, 12);
  cancel.SetCaption("Close");
  cancel.SetCancel(true);
  int helpCancels = 0;
  int helpExits = 0;
  int mainExits = 0;
  int interrupts = 0;
  mainExit.onClick = [&](int) { ++mainExits; };
  helpExit.onClick = [&](int) {
    ++helpExits;
    help->Hide();
  };
  cancel.onClick = [&](int) {
    ++helpCancels;
    help->Hide();
  };
  app.onInterrupt = [&] { ++interrupts; };
  app.isExitKey = IsAltX;
  contents.onClick = [&](int) {
    if (c.blocks) app.Refresh();
    term.PushEvent(InputEvent::Key(key::kEscape, 27));
    term.PushEvent(AltX());
  };
  main->Show();
  help->Show();
  contents.SetFocus();
  Pump();
  Key(key::kEnter, '\r');
  EXPECT_EQ(helpCancels, c.helpCancels);
  EXPECT_EQ(helpExits, c.helpExits);
  EXPECT_EQ(mainExits, c.mainExits);
  EXPECT_EQ(interrupts, c.interrupts);
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedAhead,
                         ::testing::Values(
                             // Nothing being sent: Esc closes the help window, then Alt+X is the
                             // main window's Exit.
                             AheadCase{"BehindASlowHandlerInOrder", false, 1, 0, 1, 0},
                             // Behind a key being sent the exit key goes first, and it ends the
                             // program rather than closing the help window in front.
                             AheadCase{"BehindASendTheExitKeyEndsTheProgram", true, 0, 0, 0, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- on a pseudo-terminal ----------------------------------------------------

// The program runs on the slave side; the test types on the master side,
// and a thread keeps reading what the program draws so it never blocks.
class TypedPty {
 public:
  TypedPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    winsize ws{};
    ws.ws_row = forms::kScreenRows;
    ws.ws_col = forms::kScreenColumns;
    ioctl(master_, TIOCSWINSZ, &ws);
    reader_ = std::thread([this] {
      char buffer[4096];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && read(master_, buffer, sizeof buffer) <= 0) break;
      }
    });
  }
  ~TypedPty() {
    stop_ = true;
    reader_.join();
    close(slave_);
    close(master_);
  }
  TypedPty(const TypedPty&) = delete;
  TypedPty& operator=(const TypedPty&) = delete;

  // The real terminal code on the program's side, as an xterm.
  std::unique_ptr<forms::term::VtTerminal> OpenTerminal() const {
    forms::term::VtOptions options;
    options.handleSignals = false;
    options.colourMode = forms::term::ColourMode::k16;
    options.termType = "xterm";
    return forms::term::VtTerminal::OpenOn(slave_, slave_, options);
  }
  // Types `bytes` and returns at once, as a user does.
  void TypeNow(const std::string& bytes) {
    EXPECT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Types `bytes` and waits until the program's side can read them all (the
  // terminal hands them over asynchronously), as a blocked handler would.
  void Type(const std::string& bytes) {
    int before = 0;
    ioctl(slave_, FIONREAD, &before);
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int waiting = 0;
    while (ioctl(slave_, FIONREAD, &waiting) == 0 &&
           waiting < before + static_cast<int>(bytes.size()) &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

struct TypedCase {
  const char* name;
  std::string whileBusy;  // typed during the first Enter's click
  int busyClicks;
  int exits;
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class PendingInputOnPty : public ::testing::TestWithParam<TypedCase> {};

TEST_P(PendingInputOnPty, TypedWhileAKeyIsBeingSent) {
  const TypedCase& c = GetParam();
  TypedPty pty;
  auto terminal = pty.OpenTerminal();
  forms::Application app(*terminal);
  forms::Form form(app, "form");
  form.SetBounds(2, 2, 12, 40);
  auto& busy = form.Add<forms::CommandButton>("busy", nullptr, 1, 1, 3, 12);
  auto& exit = form.Add<forms::CommandButton>("exit", nullptr, 5, 1, 3, 12);
  exit.SetCaption("E&xit");
  int busyClicks = 0;
  int exits = 0;
  auto end = [&] {
    ++exits;
    app.Quit();
  };
  exit.onClick = [&](int) { end(); };
  app.onInterrupt = end;
  app.isExitKey = IsAltX;
  busy.onClick = [&](int) {
    ++busyClicks;
    app.Refresh();
    // Ctrl+C after the last send ends the run where the case did not.
    pty.Type(busyClicks == 1 ? c.whileBusy : "\x03");
  };
  form.Show();
  busy.SetFocus();
  pty.Type("\r");
  app.Run();
  EXPECT_EQ(busyClicks, c.busyClicks);
  EXPECT_EQ(exits, c.exits);
  terminal->Restore();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PendingInputOnPty,
    ::testing::Values(
        // The Enter in progress, one merged from the forty, then Ctrl+C.
        TypedCase{"FortyEntersSendTwice", std::string(40, '\r'), 2, 1},
        TypedCase{"AltXEndsAfterTheKeyInProgress", std::string(40, '\r') + "\x1bx", 1, 1},
        TypedCase{"CtrlCEndsAfterTheKeyInProgress", std::string(40, '\r') + "\x03", 1, 1}),
    [](const auto& p) { return std::string(p.param.name); });

// SGR mouse reports of a left click at screen cell (col, row), counted from 0.
std::string SgrClick(int col, int row) {
  const std::string at = std::to_string(col + 1) + ";" + std::to_string(row + 1);
  return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}

// Sending a key blocks the loop for nine ticks or more; the user's second
// click of a double click comes meanwhile. The terminal reads it while the
// handler sleeps, so it keeps the time it came at and makes a double click,
// which sends nothing, instead of a late single click, which would send the
// key again.
TEST(InputArrivalOnPty, ADoubleClickWhoseFirstClickBlocksIsOneClick) {
  TypedPty pty;
  auto terminal = pty.OpenTerminal();
  forms::Application app(*terminal);
  forms::Form form(app, "form");
  form.SetBounds(2, 2, 12, 40);
  auto& tv = form.Add<forms::KeyButton>("Button", nullptr, 1, 1, 2, 10, 4);
  tv.SetCaption("TV");
  form.Show();
  app.Refresh();
  const forms::Rect at = tv.ScreenRect();
  const std::string click = SgrClick(at.left + 2, at.top);

  int clicks = 0;
  int doubleClicks = 0;
  std::thread user;
  tv.onClick = [&](int) {
    if (++clicks > 1) {
      app.Quit();
      return;
    }
    app.Refresh();
    user = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      pty.TypeNow(click);
    });
    // Nine ticks and a bit, as a key takes.
    const int64_t blockNs = static_cast<int64_t>(10 * forms::kTickMs * 1e6);
    terminal->TakeInputUntil(MonotonicNs() + blockNs);
  };
  tv.onDblClick = [&](int) {
    ++doubleClicks;
    app.Quit();
  };
  pty.Type(click);
  app.Run();
  if (user.joinable()) user.join();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(doubleClicks, 1);
  terminal->Restore();
}

}  // namespace
}  // namespace forms_test
