// kova-send: its key names, its command line and plan, and the real program
// pressing keys on a pseudo-terminal that stands in for the serial port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/key_table.h"
#include "e2e/support/run_detached.h"
#include "link/pty_pair.h"
#include "send_options.h"
#include "serve/key_names.h"
#include "serve/send_plan.h"

namespace kova::send {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
// The key names and the plan are the daemon's too; kova-send takes them from there.
using namespace ::kova::serve;

TEST(KeyNamesTest, EveryShownKeyHasOneShellWordOfItsOwn) {
  for (int model : {6, 12}) {
    std::set<std::string> names;
    int shown = 0;
    for (const KeyDefinition& key : kKeyTable) {
      const KeyFace& face = FaceOf(key.index, model);
      if (face.shown && face.code >= 0) ++shown;
    }
    const std::vector<NamedKey> keys = KeyNames(model);
    EXPECT_EQ(static_cast<int>(keys.size()), shown) << model;
    for (const NamedKey& key : keys) {
      EXPECT_TRUE(names.insert(key.name).second) << key.name << " twice on " << model;
      EXPECT_FALSE(key.name.empty());
      for (char c : key.name) {
        EXPECT_TRUE(c > ' ' && c < 0x7F && !(c >= 'A' && c <= 'Z'))
            << "'" << key.name << "' on " << model << " is not one lower-case ASCII word";
      }
      EXPECT_EQ(key.code, FaceOf(key.index, model).code);
    }
  }
}

TEST(KeyNamesTest, NamesAreCaseBlindAndFollowTheModel) {
  struct Case {
    int model;
    const char* name;
    int code;  // -1: no such key
  };
  const Case cases[] = {
      {6, "TV", 14},       {6, "tv", 14},       {6, "Power", 6},     {6, "vol-up", 1},
      {12, "vol-up", 3},   {6, "VOL-DOWN", 32}, {12, "vol-down", 2}, {6, "ch-up", 34},
      {12, "ch-down", 34}, {6, "rew", 62},      {12, "rew", 59},     {6, "ff", 39},
      {12, "ff", 43},      {12, "play", 50},    {6, "play", 47},     {12, "b/audio", 21},
      {6, "sat", -1},      {6, "f1", -1},       {12, "aux1", -1},    {6, "VOL", -1},
      {6, "", -1},         {6, "tv ", -1},
  };
  for (const Case& c : cases) {
    const std::vector<NamedKey> keys = KeyNames(c.model);
    const NamedKey* key = FindKey(keys, c.name);
    EXPECT_EQ(key ? key->code : -1, c.code) << c.name << " on " << c.model;
  }
}

TEST(KeyNamesTest, CaptionsPrintWithArrowsAndWithoutEndBlanks) {
  EXPECT_EQ(PrintableCaption("VOL \x1E "), "VOL \u25B2");
  EXPECT_EQ(PrintableCaption("\x11 REW "), "\u25C4 REW");
  EXPECT_EQ(PrintableCaption("FF \x10"), "FF \u25BA");
  EXPECT_EQ(PrintableCaption("POWER "), "POWER");
}

TEST(SendOptionsTest, ReadsEveryOptionFormAndKeepsKeysAndCodesInOrder) {
  SendOptions options;
  ASSERT_EQ(ParseSendOptions({"-p", "3", "--model=12", "power", "-c", "TV,12", "--device", "/dev/x",
                              "mute", "-q", "--code=VCR,20", "--", "-p"},
                             options),
            "");
  EXPECT_EQ(options.port, 3);
  EXPECT_EQ(options.model, 12);
  EXPECT_EQ(options.device, "/dev/x");
  EXPECT_TRUE(options.quiet);
  using K = SendItem::Kind;
  EXPECT_EQ(options.items, (std::vector<SendItem>{{K::kKey, "power"},
                                                  {K::kCode, "TV,12"},
                                                  {K::kKey, "mute"},
                                                  {K::kCode, "VCR,20"},
                                                  {K::kKey, "-p"}}));
  SendOptions attached;
  ASSERT_EQ(ParseSendOptions({"-p5", "-m6", "-l"}, attached), "");
  EXPECT_EQ(attached.port, 5);
  EXPECT_EQ(attached.model, 6);
  EXPECT_TRUE(attached.list);
}

TEST(SendOptionsTest, RefusesBadValuesAndUnknownOptions) {
  const std::vector<std::vector<std::string>> bad = {
      {"-p", "0"}, {"-p", "6"}, {"--port=1x"}, {"-m", "8"}, {"--model", "6.0"}, {"-p"},
      {"--bogus"}, {"-x"},      {"--list=1"},  {"-d", ""},  {"--quiet=yes"},
  };
  for (const std::vector<std::string>& args : bad) {
    SendOptions options;
    EXPECT_NE(ParseSendOptions(args, options), "") << args[0];
  }
}

TEST(SendPlanTest, AnExtendedCodeIsTheCommandListsKeysWithTheDeviceWait) {
  const SendPlan plan = PlanSend({{SendItem::Kind::kCode, "tv,12"}}, 6);
  ASSERT_EQ(plan.error, "");
  using A = SendAction::Kind;
  EXPECT_EQ(plan.actions, (std::vector<SendAction>{{A::kStatus, "Macro Command Invoked"},
                                                   {A::kPress, "TV", 14},
                                                   {A::kWait, "", 0, 2},
                                                   {A::kPress, "A ", 58},
                                                   {A::kPress, "1 ", 26},
                                                   {A::kPress, "2 ", 19}}));
}

// The remote's manual writes a code as "A" and two digits, and KOVA.INI takes
// it so: kova-send reads a code the same way, in either case.
TEST(SendPlanTest, ACodeWrittenAsInTheManualIsTheSameCode) {
  const SendPlan plain = PlanSend({{SendItem::Kind::kCode, "TV,12"}}, 6);
  ASSERT_EQ(plain.error, "");
  for (const char* written : {"TV,A12", "tv,a12", "TV, A12 "}) {
    const SendPlan plan = PlanSend({{SendItem::Kind::kCode, written}}, 6);
    EXPECT_EQ(plan.error, "") << written;
    EXPECT_EQ(plan.actions, plain.actions) << written;
  }
}

// What the user typed comes back in the message with its control bytes made
// visible: a name holding a terminal's command must not reach the terminal.
TEST(SendPlanTest, ABadNameIsQuotedWithItsControlBytesShown) {
  SendPlan plan = PlanSend({{SendItem::Kind::kKey, "tv\x1b]0;X\a"}}, 6);
  EXPECT_THAT(plan.error, HasSubstr("unknown key 'tv\\e]0;X\\x07'"));
  plan = PlanSend({{SendItem::Kind::kCode, "TV,\x1b[2J"}}, 6);
  EXPECT_THAT(plan.error, HasSubstr("invalid code 'TV,\\e[2J'"));
  SendOptions options;
  EXPECT_THAT(ParseSendOptions({"-p",
                                "\x9b"
                                "2J"},
                               options),
              HasSubstr("invalid port '\\x9b2J'"));
  EXPECT_THAT(ParseSendOptions({"--\x07"}, options), HasSubstr("unknown option '--\\x07'"));
}

TEST(SendPlanTest, OneBadNameOrCodeLeavesNothingToSend) {
  const std::vector<std::vector<SendItem>> bad = {
      {{SendItem::Kind::kKey, "tv"}, {SendItem::Kind::kKey, "bogus"}},
      {{SendItem::Kind::kKey, "tv"}, {SendItem::Kind::kCode, "SAT,12"}},  // no SAT on 6
      {{SendItem::Kind::kCode, "TV,05"}},
      {{SendItem::Kind::kCode, "TV,1"}},
      {{SendItem::Kind::kCode, "TV,123"}},
      {{SendItem::Kind::kCode, "TV12"}},
      {{SendItem::Kind::kCode, "TV,1x"}},
      {{SendItem::Kind::kCode, "CABLES,12"}},
      {{SendItem::Kind::kCode, "TV,A1"}},
      {{SendItem::Kind::kCode, "TV,A123"}},
      {{SendItem::Kind::kCode, "TV,B12"}},
      {{SendItem::Kind::kCode, "TV,A05"}},
  };
  for (const std::vector<SendItem>& items : bad) {
    const SendPlan plan = PlanSend(items, 6);
    EXPECT_NE(plan.error, "") << items.back().text;
    EXPECT_TRUE(plan.actions.empty()) << items.back().text;
  }
}

#ifdef KOVA_SEND

// The real program, with a pseudo-terminal as its serial device.
class KovaSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int run = 0;
    folder = fs::temp_directory_path() /
             ("kova-send-test-" + std::to_string(getpid()) + "-" + std::to_string(++run));
    fs::create_directories(folder);
    ASSERT_TRUE(pty.Ok());
  }
  void TearDown() override { fs::remove_all(folder); }

  shelltest::Ran Send(std::vector<std::string> args) {
    args.insert(args.begin(), KOVA_SEND);
    return shelltest::RunDetached(args, folder, pty.SlavePath());
  }
  // Everything the program wrote to the port; it has ended, so all of it is
  // waiting at the far end.
  std::string Received() {
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = read(pty.Master(), buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    return got;
  }

  fs::path folder;
  link::PtyPair pty;
};

TEST_F(KovaSendTest, OneKeyIsThePreambleAndItsCode) {
  const shelltest::Ran ran = Send({"--device", pty.SlavePath(), "tv"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Received(), "\xBC\xBC\x0E");
  EXPECT_EQ(ran.err, "") << "no progress when standard error is no terminal";
}

// The same name is another key on the other remote, chosen by the option or
// by KOVA.INI; the option wins over the file.
TEST_F(KovaSendTest, TheModelComesFromTheSettingsFileOrTheOption) {
  std::ofstream(folder / "KOVA.INI") << "Model=12\r\n";
  shelltest::Ran ran = Send({"-d", pty.SlavePath(), "VOL-UP", "sat"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Received(), "\xBC\xBC\x03\xBC\xBC\x07");
  ran = Send({"-d", pty.SlavePath(), "-m", "6", "vol-up"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Received(), "\xBC\xBC\x01");
}

TEST_F(KovaSendTest, ACodeRunsItsKeysInOrderWithTheKeysAround) {
  const shelltest::Ran ran = Send({"-d", pty.SlavePath(), "power", "--code", "TV,12", "mute"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Received(), std::string("\xBC\xBC\x06"     // POWER
                                    "\xBC\xBC\x0E"     // TV, the device
                                    "\xBC\xBC\x3A"     // A, the code key
                                    "\xBC\xBC\x1A"     // 1
                                    "\xBC\xBC\x13"     // 2
                                    "\xBC\xBC\x03"));  // MUTE
}

TEST_F(KovaSendTest, AnUnknownKeySendsNothingAndIsAUsageError) {
  const shelltest::Ran ran = Send({"-d", pty.SlavePath(), "tv", "telly"});
  EXPECT_EQ(ran.status, 2);
  EXPECT_THAT(ran.err, HasSubstr("unknown key 'telly'"));
  EXPECT_EQ(Received(), "");
}

TEST_F(KovaSendTest, ABadSettingsFileIsNamedWithItsLineAndSendsNothing) {
  std::ofstream(folder / "KOVA.INI") << ";\r\nBW=NO\r\nMODEL=7\r\n";
  const shelltest::Ran ran = Send({"-d", pty.SlavePath(), "tv"});
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.err, "kova-send: ERROR: Invalid Model specified in KOVA.INI (line 3: MODEL=7)\n");
  EXPECT_EQ(Received(), "");
}

// With none in the current folder the user's KOVA.INI is read, then the
// machine's; an error names the file it is in.
TEST_F(KovaSendTest, WithoutAKovaIniHereTheUsersOwnIsReadAndNamed) {
  fs::create_directories(folder / "home/.config/kova");
  fs::create_directories(folder / "cfg/kova");
  std::ofstream(folder / "home/.config/kova/KOVA.INI") << "MODEL=7\r\n";
  std::ofstream(folder / "cfg/kova/KOVA.INI") << "; T\xC3\xA9l\xC3\xA9texte\r\nBW=MAYBE\r\n";
  const std::string home = "HOME=" + (folder / "home").string();
  shelltest::Ran ran =
      shelltest::RunDetached({KOVA_SEND, "-d", pty.SlavePath(), "tv"}, folder, "", {home});
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.err,
            "kova-send: ERROR: Invalid Model specified in KOVA.INI (~/.config/kova/KOVA.INI, line "
            "1: MODEL=7)\n");
  ran = shelltest::RunDetached({KOVA_SEND, "-d", pty.SlavePath(), "tv"}, folder, "",
                               {home, "XDG_CONFIG_HOME=" + (folder / "cfg").string()});
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.err, "kova-send: ERROR: Invalid BW specified in KOVA.INI (" +
                         (folder / "cfg/kova/KOVA.INI").string() + ", line 2: BW=MAYBE)\n");
  // The current folder's own comes first: the user's bad one is not read.
  std::ofstream(folder / "KOVA.INI") << "MODEL=6\r\n";
  ran = shelltest::RunDetached({KOVA_SEND, "-q", "-d", pty.SlavePath(), "tv"}, folder, "", {home});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Received(), "\xBC\xBC\x0E");
}

// A KOVA.INI that cannot be read is named with the reason, like kova's.
TEST_F(KovaSendTest, ASettingsFileThatCannotBeReadIsNamedWithTheReasonAndSendsNothing) {
  fs::create_directory(folder / "KOVA.INI");
  shelltest::Ran ran = Send({"-d", pty.SlavePath(), "tv"});
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.err, "kova-send: ERROR: Invalid KOVA.INI directive (KOVA.INI: Is a directory)\n");
  fs::remove(folder / "KOVA.INI");
  {
    std::ofstream out(folder / "KOVA.INI", std::ios::binary);
    for (int i = 0; i < 100000; ++i) out << "CODE=TV,12,LIVING ROOM\r\n";
  }
  ran = Send({"-d", pty.SlavePath(), "tv"});
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.err,
            "kova-send: ERROR: Invalid KOVA.INI directive (KOVA.INI: larger than 1 MiB)\n");
  EXPECT_EQ(Received(), "");
}

TEST_F(KovaSendTest, APortThatCannotBeOpenedNamesTheDeviceAndTheReason) {
  const std::string missing = (folder / "no-such-port").string();
  shelltest::Ran ran = Send({"-d", missing, "tv"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "kova-send: cannot open " + missing + ": No such file or directory\n");
  // Without --device the port's KOVA_COMn is the device named.
  ran = shelltest::RunDetached({KOVA_SEND, "-p", "2", "tv"}, folder);
  EXPECT_EQ(ran.status, 1);
  EXPECT_THAT(ran.err, HasSubstr("cannot open /nonexistent/kova-com2:"));
  EXPECT_EQ(Received(), "");
}

TEST_F(KovaSendTest, ListsTheKeysOfTheModelAndSendsNothing) {
  const shelltest::Ran ran = Send({"--list", "-m", "12"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_THAT(ran.out, HasSubstr("vol-up     VOL \u25B2        3\n"));
  EXPECT_THAT(ran.out, HasSubstr("f4         F4          39\n"));
  EXPECT_EQ(Received(), "");
}

// A KOVA.INI that picks the user-defined port by its address: the device
// given stands in for the port all the same, so the key goes there.
TEST_F(KovaSendTest, ADeviceStandsInForTheUserDefinedPortOfTheSettingsFile) {
  std::ofstream(folder / "KOVA.INI") << "Base_IO_Address=512\r\nIRQ=5\r\n";
  const shelltest::Ran ran = Send({"--device", pty.SlavePath(), "tv"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Received(), "\xBC\xBC\x0E");
}

TEST_F(KovaSendTest, ControlBytesOfANameNeverReachTheTerminal) {
  const shelltest::Ran ran = Send({"-d", pty.SlavePath(), "tv\x1b]0;X\a"});
  EXPECT_EQ(ran.status, 2);
  EXPECT_THAT(ran.err, HasSubstr("unknown key 'tv\\e]0;X\\x07'"));
  EXPECT_EQ(ran.err.find_first_of("\x1b\a"), std::string::npos) << ran.err;
  // A device path from the command line or the environment the same.
  const std::string path = (folder / "no\x1b[2Jport").string();
  const shelltest::Ran bad = Send({"-d", path, "tv"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.err, HasSubstr("no\\e[2Jport"));
  EXPECT_EQ(bad.err.find('\x1b'), std::string::npos) << bad.err;
  EXPECT_EQ(Received(), "");
}

// kova-send as a script starts it, left running: for what a test does while
// it sends. The signals in `ignored` start ignored, as under nohup or in a
// background job of a script. Standard error goes to `errPath`.
pid_t StartSend(const std::vector<std::string>& argv, const fs::path& folder,
                const std::string& errPath, const std::vector<int>& ignored = {}) {
  std::vector<std::string> environment = {"KOVA_COM1=/nonexistent/kova-com1",
                                          "KOVA_COM2=/nonexistent/kova-com2",
                                          "KOVA_COM3=/nonexistent/kova-com3",
                                          "KOVA_COM4=/nonexistent/kova-com4",
                                          "LANG=C.UTF-8",
                                          "PATH=/usr/bin:/bin"};
  std::vector<std::string> all = {KOVA_SEND};
  all.insert(all.end(), argv.begin(), argv.end());
  testing_process::ChildSetup setup;
  setup.env = environment;
  setup.folder = folder.string();
  setup.in = "/dev/null";
  setup.out = "/dev/null";
  setup.err = errPath;
  setup.append = true;
  setup.ownSession = true;
  // Whatever the test run itself was started with (nohup, a background
  // job), the program starts as the case says.
  setup.defaultSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
  setup.ignoredSignals = ignored;
  return testing_process::StartChild(all, setup);
}

// How a child ended: its exit status, or 128 + the signal that ended it, as
// a shell tells it; -1 when it is still running after 20 s (it is killed).
int EndOf(pid_t pid) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The line settings a port is found with and must be left with.
void ExpectSameLine(const termios& before, const termios& after) {
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag & ~HUPCL, before.c_cflag & ~HUPCL);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.c_cc), NCCS),
            std::string(reinterpret_cast<const char*>(before.c_cc), NCCS));
}

// Progress names what happens in the order it happens: the port opens
// before the first key is pressed.
TEST_F(KovaSendTest, ProgressFollowsWhatHappens) {
  link::PtyPair terminal;
  ASSERT_TRUE(terminal.Ok());
  const pid_t pid =
      StartSend({"-d", pty.SlavePath(), "tv", "-c", "TV,A12"}, folder, terminal.SlavePath());
  EXPECT_EQ(EndOf(pid), 0);
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = read(terminal.Master(), buffer, sizeof buffer)) > 0;)
    shown.append(buffer, n);
  std::erase(shown, '\r');
  EXPECT_EQ(shown,
            "Opening CommPort 1\n"
            "Pressing: TV\n"
            "Macro Command Invoked\n"
            "Pressing: TV\n"
            "Pressing: A\n"
            "Pressing: 1\n"
            "Pressing: 2\n");
}

struct SignalCase {
  const char* name;
  int signal;
  int times;           // sent one right after the other
  bool startsIgnored;  // as under nohup
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class KovaSendSignals : public KovaSendTest, public ::testing::WithParamInterface<SignalCase> {};

// With another program holding the device open (the test does, as a getty or
// the remote simulator would), a port left exclusive refuses every later
// open. Stopped by a signal, kova-send finishes the key under way, puts the
// port back as it found it and dies of that signal; one it was started with
// ignored stays ignored.
TEST_P(KovaSendSignals, AStoppedSendLeavesThePortAsItWasFound) {
  const SignalCase& c = GetParam();
  const termios before = pty.Line();
  const std::vector<std::string> keys = {"tv", "1", "2", "3", "4", "5", "6"};
  std::vector<std::string> args = {"-d", pty.SlavePath()};
  args.insert(args.end(), keys.begin(), keys.end());
  const pid_t pid = StartSend(args, folder, (folder / ".err").string(),
                              c.startsIgnored ? std::vector<int>{c.signal} : std::vector<int>{});
  // The first key is out: the port is open and changed.
  std::string got = pty.ReadAtMaster(3);
  ASSERT_EQ(got.size(), 3u);
  int exclusive = 0;
  ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_NE(exclusive, 0) << "the port is taken while in use";
  for (int i = 0; i < c.times; ++i) kill(pid, c.signal);
  const int end = EndOf(pid);
  got += Received();
  if (c.startsIgnored) {
    EXPECT_EQ(end, 0);
    EXPECT_EQ(got.size(), 3 * keys.size()) << "every key sent";
  } else {
    EXPECT_EQ(end, 128 + c.signal);
    EXPECT_LT(got.size(), 3 * keys.size()) << "stopped before the end";
  }
  if (c.times == 1) {
    EXPECT_EQ(got.size() % 3, 0u) << "no key cut in half";
  }
  ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << "the exclusive flag is lifted";
  ExpectSameLine(before, pty.Line());
  // And nothing keeps the device: anyone may take it now.
  const int again = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(again, 0) << std::strerror(errno);
  EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
  close(again);
}

INSTANTIATE_TEST_SUITE_P(Cases, KovaSendSignals,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM, 1, false},
                                           SignalCase{"SIGINT", SIGINT, 1, false},
                                           SignalCase{"SIGHUP", SIGHUP, 1, false},
                                           SignalCase{"SIGQUIT", SIGQUIT, 1, false},
                                           // The second one comes while the first is being seen
                                           // to: it ends the program at once, port put back.
                                           SignalCase{"SIGTERMTwice", SIGTERM, 2, false},
                                           SignalCase{"SIGINTTwice", SIGINT, 2, false},
                                           SignalCase{"IgnoredSIGHUP", SIGHUP, 1, true},
                                           SignalCase{"IgnoredSIGINT", SIGINT, 1, true}),
                         [](const auto& p) { return std::string(p.param.name); });

#endif  // KOVA_SEND

}  // namespace
}  // namespace kova::send
