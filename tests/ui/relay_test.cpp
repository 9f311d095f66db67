// The keypad through kovad: a daemon that serves the chosen port's device
// gets the key, and the status lines read as when KOVA sends it itself.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/extended_code_item.h"
#include "link/command_list.h"
#include "link/fake_serial_driver.h"
#include "link/port_problem.h"
#include "link/remote_link.h"
#include "link/status_texts.h"
#include "link/virtual_tick_clock.h"
#include "recording_panel.h"
#include "serve/protocol.h"
#include "serve/relay_link.h"
#include "serve/send_plan.h"
#include "ui/key_sender.h"

namespace kova {
namespace {

using link::FakeSerialDriver;
using link::SendStage;
using link::SendStep;
using link::SerialOp;
using link::VirtualTickClock;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr int kTvKey = 4;  // "TV", code 14, on the 6-device keypad
constexpr int kCdKey = 3;  // "CD", code 22
constexpr int32_t kStart = 1000;
constexpr char kDevice[] = "/dev/kova-test-remote";
// The id the scripts are written with; the daemon puts the request's own in.
constexpr char kScriptId[] = "7777";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// A kovad of the test's own, run from KOVA's waits for it: at each wait it
// takes what KOVA wrote and says one thing more, so that every event comes
// on its own and the screen shown while waiting for the next can be checked.
class ScriptedDaemon {
 public:
  explicit ScriptedDaemon(std::string device) : device_(std::move(device)) {
    std::string folder = (std::filesystem::temp_directory_path() / "kova-relay-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    folder_ = folder;
    path = folder + "/kovad.sock";
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 8) != 0) {
      ADD_FAILURE() << "listen on " << path << ": " << std::strerror(errno);
    }
  }
  ~ScriptedDaemon() {
    HangUp();
    close(listenFd_);
    std::filesystem::remove_all(folder_);
  }

  // KOVA's wait for the daemon: the daemon's turn, then the wait itself.
  bool Wait(int fd, int64_t deadlineNs) {
    ++waits;
    if (beforeWait) beforeWait();
    Step();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t nowNs = now.tv_sec * 1000000000LL + now.tv_nsec;
    // Never long: a test that waits for nothing fails by its time limit
    // instead of hanging here.
    int64_t waitMs = 1000;
    if (deadlineNs >= 0) waitMs = std::min<int64_t>(waitMs, (deadlineNs - nowNs) / 1000000 + 1);
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, static_cast<int>(std::max<int64_t>(waitMs, 0))) > 0;
  }

  void HangUp() {
    if (connFd_ >= 0) close(connFd_);
    connFd_ = -1;
    input_.clear();
    toSay_.clear();
    silent_ = false;
  }

  std::string path;
  // What the daemon says to each request after "queued" and "started", one
  // chunk a wait, with kScriptId for the request's id. "<close>" hangs up;
  // "<silent>" says nothing more, pings included; "<wait>" says nothing
  // this time. Without `queues`, no "queued" and "started" come first.
  std::vector<std::string> script;
  bool queues = true;
  // When set, what the daemon says to each request, worked out from it, in
  // place of `script`.
  std::function<std::vector<std::string>(const serve::Command&)> answer;
  // Its status names the features of this protocol's side; without, it is
  // a daemon from before them.
  bool features = true;
  // The lines KOVA wrote, and the connections it made.
  std::vector<std::string> received;
  int connections = 0;
  int waits = 0;
  std::function<void()> beforeWait;

 private:
  void Say(const std::string& text) {
    if (connFd_ >= 0 && send(connFd_, text.data(), text.size(), MSG_NOSIGNAL) < 0) HangUp();
  }

  void Step() {
    if (connFd_ < 0) {
      connFd_ = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (connFd_ < 0) return;
      ++connections;
      Say(serve::GreetingLine("1.00"));
      return;
    }
    char chunk[4096];
    for (;;) {
      const ssize_t got = recv(connFd_, chunk, sizeof chunk, 0);
      if (got == 0) {  // KOVA let the line go: the next connection may wait
        HangUp();
        return Step();
      }
      if (got < 0) break;
      input_.append(chunk, static_cast<std::size_t>(got));
    }
    for (std::size_t end = input_.find('\n'); end != std::string::npos; end = input_.find('\n')) {
      const std::string line = input_.substr(0, end);
      input_.erase(0, end + 1);
      received.push_back(line);
      if (line == "status") {
        Say(serve::StatusFieldLine("device", device_) + serve::StatusFieldLine("comm-port", "1") +
            serve::StatusFieldLine("model", "6") + serve::StatusFieldLine("queued", "0") +
            (features ? serve::StatusFieldLine("features", std::string(serve::kFeatures)) : "") +
            serve::EndLine("status"));
      } else if (line == "ping") {
        if (!silent_) Say(serve::PongLine());
      } else if (line.rfind("send ", 0) == 0) {
        const std::string id = std::to_string(++lastId_);
        toSay_.clear();
        if (queues) toSay_ = {"queued " + id + " 0\n", "started " + id + "\n"};
        std::vector<std::string> said = script;
        if (answer) {
          serve::Command command;
          EXPECT_EQ(serve::ParseCommand(line, command), "") << line;
          said = answer(command);
        }
        for (const std::string& part : said) toSay_.push_back(Replaced(part, kScriptId, id));
      }
    }
    if (toSay_.empty() || silent_) return;
    const std::string next = toSay_.front();
    toSay_.pop_front();
    if (next == "<close>") return HangUp();
    if (next == "<wait>") return;
    if (next == "<silent>") {
      silent_ = true;
      return;
    }
    Say(next);
  }

  std::string device_;
  std::filesystem::path folder_;
  int listenFd_ = -1;
  int connFd_ = -1;
  std::string input_;
  std::deque<std::string> toSay_;
  bool silent_ = false;
  int lastId_ = 0;
};

// What kovad says of one key, worked out as kovad works it out: its own
// line (a RemoteLink on a recording driver, its port open, COM1) sends the
// key, and each stage, the failure and the result become the protocol's
// lines. `arrange` makes that line fail or run late as the test needs.
std::vector<std::string> DaemonSays(
    uint8_t code, const std::string& caption,
    const std::function<void(FakeSerialDriver&, VirtualTickClock&)>& arrange = {}) {
  VirtualTickClock clock(kStart, VirtualTickClock::kSubticks / 2);
  FakeSerialDriver driver(clock);
  SettingsRecord settings;
  settings.CommPort = 1;
  link::RemoteLink line(driver, clock, settings);
  line.OpenRemotePort({});
  if (arrange) arrange(driver, clock);
  const serve::RequestId id = std::stoull(kScriptId);
  std::vector<std::string> said;
  serve::Event pressing;
  pressing.kind = serve::Event::Kind::kStatus;
  pressing.id = id;
  pressing.line1 = link::PressingText(caption);
  pressing.line2 = "";
  said.push_back(serve::EventLines(pressing));
  const link::SendResult sent = line.SendKeyCode(code, [&](SendStage stage) {
    serve::Event event;
    event.kind = serve::Event::Kind::kStatus;
    event.id = id;
    const link::StatusLines lines = link::StageStatus(stage, 1);
    event.line1 = lines.line1;
    event.line2 = lines.line2;
    event.stage = stage;
    said.push_back(serve::EventLines(event));
  });
  serve::Event end;
  end.kind = serve::Event::Kind::kResult;
  end.id = id;
  end.result.id = id;
  if (!sent.Ok()) {
    serve::Event failed;
    failed.kind = serve::Event::Kind::kStatus;
    failed.id = id;
    const link::StatusLines lines = link::FailureStatus(sent, 1);
    failed.line1 = lines.line1;
    failed.line2 = lines.line2;
    said.push_back(serve::EventLines(failed));
    end.result.outcome = sent.failed == SendStep::kTimingLost ? serve::Outcome::kTimingLost
                                                              : serve::Outcome::kFailed;
    if (sent.failed != SendStep::kTimingLost) {
      end.result.reason = link::PortProblemText(kDevice, sent);
    }
    end.result.portFailure = sent;
  }
  said.push_back(serve::EventLines(end));
  return said;
}

// The screens in `part` come in `whole` in the same order.
bool ShownInOrder(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  std::size_t at = 0;
  for (const std::string& screen : whole) {
    if (at < part.size() && screen == part[at]) ++at;
  }
  return at == part.size();
}

std::vector<std::string> WithoutRepeats(const std::vector<std::string>& screens) {
  std::vector<std::string> kept;
  for (const std::string& screen : screens) {
    if (kept.empty() || kept.back() != screen) kept.push_back(screen);
  }
  return kept;
}

// KOVA with its own port, and KOVA with the relay in front of a port of its
// own that the daemon is to keep it from touching.
struct Kova {
  explicit Kova(int commPort = 1) : clock(kStart, VirtualTickClock::kSubticks / 2), driver(clock) {
    settings.CommPort = static_cast<int16_t>(commPort);
    settings.Model = 6;
    clock.beforeWait = [this] { presented.push_back(panel.Screen()); };
  }

  VirtualTickClock clock;
  FakeSerialDriver driver;
  RecordingPanel panel;
  SettingsRecord settings;
  link::RemoteLink remote{driver, clock, settings};
  std::vector<std::string> presented;
};

struct RelayedKova : Kova {
  RelayedKova(ScriptedDaemon& daemon, int commPort = 1) : Kova(commPort) {
    options.socketPaths = {daemon.path};
    options.portDevice = [this] { return device; };
    options.waitReadable = [&daemon](int fd, int64_t deadlineNs) {
      return daemon.Wait(fd, deadlineNs);
    };
    options.present = [this] { presented.push_back(panel.Screen()); };
    daemon.beforeWait = [this] { presented.push_back(panel.Screen()); };
  }

  std::string device = kDevice;
  serve::RelayOptions options;
  serve::RelayLink line{remote, options};
  KeySender keys{line, panel, settings};
};

struct SameAsDirectCase {
  const char* name;
  int commPort;
  bool keyBefore;  // a key went out before: the line is open
  // How the port fails or runs late, for KOVA's own port and kovad's alike.
  std::function<void(FakeSerialDriver&, VirtualTickClock&)> arrange;
};

void PrintTo(const SameAsDirectCase& c, std::ostream* out) { *out << c.name; }

class SameAsDirectTest : public testing::TestWithParam<SameAsDirectCase> {};

TEST_P(SameAsDirectTest, StatusLinesReadAsWhenKovaSendsTheKeyItself) {
  const SameAsDirectCase& c = GetParam();

  Kova direct(c.commPort);
  KeySender directKeys(direct.remote, direct.panel, direct.settings);
  ScriptedDaemon daemon(kDevice);
  RelayedKova relayed(daemon, c.commPort);
  if (c.keyBefore) {
    directKeys.SendKey(kCdKey);
    daemon.script = DaemonSays(22, "CD");
    relayed.keys.SendKey(kCdKey);
    for (Kova* kova : {static_cast<Kova*>(&direct), static_cast<Kova*>(&relayed)}) {
      kova->panel.history.clear();
      kova->presented.clear();
    }
  }
  // The failure or the late wake counts from the key itself on both lines.
  daemon.script = DaemonSays(14, "TV", c.arrange);
  if (c.arrange) c.arrange(direct.driver, direct.clock);

  directKeys.SendKey(kTvKey);
  relayed.keys.SendKey(kTvKey);

  EXPECT_EQ(relayed.panel.history, direct.panel.history);
  // Each screen KOVA shows while it sends is shown while it waits for kovad.
  EXPECT_PRED2(ShownInOrder, WithoutRepeats(direct.presented), relayed.presented)
      << testing::PrintToString(relayed.presented);
  // The key went out by its code, and nothing touched KOVA's own port.
  EXPECT_THAT(daemon.received, testing::Contains("send -k 14"));
  EXPECT_THAT(relayed.driver.Calls(), IsEmpty());
  EXPECT_EQ(relayed.line.PortIsOpen(), direct.remote.PortIsOpen());
  EXPECT_EQ(relayed.line.LastFailure().failed, direct.remote.LastFailure().failed);
  EXPECT_EQ(relayed.line.LastFailure().reason, direct.remote.LastFailure().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameAsDirectTest,
    testing::Values(
        SameAsDirectCase{"FirstKey", 1, false, {}},
        SameAsDirectCase{"LaterKey", 1, true, {}},
        SameAsDirectCase{"KovaOnComThreeCallsItSo", 3, false, {}},
        SameAsDirectCase{"PortFailsAtTheFirstPreambleByte", 1, true,
                         [](FakeSerialDriver& driver, VirtualTickClock&) {
                           driver.FailFrom(SerialOp::kWrite, 1, "Input/output error");
                         }},
        SameAsDirectCase{"PortFailsAtTheBreakOnComTwo", 2, true,
                         [](FakeSerialDriver& driver, VirtualTickClock&) {
                           driver.FailFrom(SerialOp::kSetBreak, 1, "Input/output error");
                         }},
        SameAsDirectCase{"LateOnceIsSentAgain", 1, true,
                         [](FakeSerialDriver&, VirtualTickClock& clock) {
                           clock.WakeLate(1, 5 * VirtualTickClock::kSubticks);
                         }},
        SameAsDirectCase{"LateTwiceIsTimingLost", 1, true,
                         [](FakeSerialDriver&, VirtualTickClock& clock) {
                           clock.WakeLate(2, 5 * VirtualTickClock::kSubticks);
                           clock.WakeLate(3, 5 * VirtualTickClock::kSubticks);
                         }}),
    [](const testing::TestParamInfo<SameAsDirectCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kova

namespace kova {
namespace {

TEST(RelayTest, ADaemonThatGoesAwayMidKeyIsNamedAsAPortFailureAndTheNextKeyLooksAgain) {
  ScriptedDaemon daemon(kDevice);
  RelayedKova kova(daemon, 2);
  std::vector<std::string> said = DaemonSays(14, "TV");
  // Up to "Waking up Remote", then the daemon is gone.
  daemon.script = {said[0], said[1], "<close>"};

  kova.keys.SendKey(kTvKey);

  EXPECT_EQ(kova.panel.status1, "Cannot use COM2");
  EXPECT_EQ(kova.panel.status2, serve::kDaemonGone);
  EXPECT_EQ(kova.panel.flasher, " ");
  EXPECT_EQ(kova.panel.pointer, 0);
  EXPECT_FALSE(kova.line.PortIsOpen());
  EXPECT_EQ(kova.line.LastFailure().failed, SendStep::kBreak);
  // What the shell is told at the end, with KOVA's device for the port.
  EXPECT_EQ(link::PortProblemText(kDevice, kova.line.LastFailure()),
            std::string("cannot use ") + kDevice + ": kovad went away");
  EXPECT_THAT(kova.driver.Calls(), IsEmpty());

  // The daemon is back: the next key opens the line again through it.
  daemon.script = DaemonSays(14, "TV");
  kova.panel.history.clear();
  kova.keys.SendKey(kTvKey);
  EXPECT_EQ(daemon.connections, 2);
  EXPECT_EQ(kova.panel.history.front(), "Status1 Opening CommPort 2");
  EXPECT_EQ(kova.panel.status2, "OK");
  EXPECT_THAT(kova.driver.Calls(), IsEmpty());
}

TEST(RelayTest, ADaemonThatStopsAnsweringIsPingedThenTakenForGone) {
  ScriptedDaemon daemon(kDevice);
  RelayedKova kova(daemon);
  kova.options.silenceMs = 200;
  daemon.script = {DaemonSays(14, "TV")[0], "<silent>"};

  kova.keys.SendKey(kTvKey);

  EXPECT_EQ(kova.panel.status1, "Cannot use COM1");
  EXPECT_EQ(kova.panel.status2, serve::kDaemonSilent);
  EXPECT_THAT(daemon.received, ElementsAre("status", "send -k 14", "ping"));
  EXPECT_FALSE(kova.line.PortIsOpen());
}

TEST(RelayTest, APingAnsweredKeepsTheWaitGoingWhileTheQueueIsLong) {
  ScriptedDaemon daemon(kDevice);
  RelayedKova kova(daemon);
  kova.options.silenceMs = 100;
  // Queued behind others: nothing of this request for three times the
  // silence, but the daemon answers its pings.
  const std::vector<std::string> said = DaemonSays(14, "TV");
  daemon.script = {"<wait>", "<wait>", "<wait>", "<wait>", "<wait>", "<wait>"};
  daemon.script.insert(daemon.script.end(), said.begin(), said.end());

  kova.keys.SendKey(kTvKey);

  EXPECT_GE(std::count(daemon.received.begin(), daemon.received.end(), "ping"), 2);
  EXPECT_EQ(kova.panel.status2, "OK");
  EXPECT_TRUE(kova.line.PortIsOpen());
  EXPECT_TRUE(kova.line.LastFailure().Ok());
}

TEST(RelayTest, TheDaemonsPortFailureGivesKovasLinesAndTheShellItsReason) {
  ScriptedDaemon daemon(kDevice);
  RelayedKova kova(daemon, 3);
  const std::string id = kScriptId;
  daemon.script = {
      "line1 " + id + " Opening CommPort 1\nline2 " + id + " OK\n",
      "failure " + id + " open 13 Permission denied\n",
      "result " + id + " failed: cannot open /dev/ttyUSB0: Permission denied\n",
  };

  kova.keys.SendKey(kTvKey);

  EXPECT_EQ(kova.panel.status1, "Cannot open COM3");
  EXPECT_EQ(kova.panel.status2, "Permission denied");
  const link::SendResult& failure = kova.line.LastFailure();
  EXPECT_EQ(failure.failed, SendStep::kOpen);
  EXPECT_EQ(failure.error, EACCES);
  // The same hint as a port KOVA could not open itself.
  EXPECT_NE(link::PortProblemText(kDevice, failure).find("dialout"), std::string::npos);
  EXPECT_FALSE(kova.line.PortIsOpen());
}

TEST(RelayTest, ADroppedOrRefusedKeyGivesTheDaemonsReason) {
  const std::string id = kScriptId;
  for (const std::string& result :
       {"result " + id + " dropped: kovad stopping", std::string("result 0 refused: queue full")}) {
    ScriptedDaemon daemon(kDevice);
    RelayedKova kova(daemon);
    daemon.queues = result.find("refused") == std::string::npos;
    daemon.script = {result + "\n"};
    kova.keys.SendKey(kTvKey);
    const std::string reason = result.substr(result.find(": ") + 2);
    EXPECT_EQ(kova.panel.status1, "Cannot use COM1") << result;
    EXPECT_EQ(kova.panel.status2, reason) << result;
    EXPECT_EQ(kova.line.LastFailure().reason, reason) << result;
    EXPECT_FALSE(kova.line.PortIsOpen()) << result;
  }
}

TEST(RelayTest, WithoutADaemonForTheDeviceKovaOpensThePortItself) {
  struct Case {
    const char* name;
    std::string daemonDevice;  // empty: no daemon at all
    std::string kovaDevice;
  };
  const Case cases[] = {
      {"NoDaemon", "", kDevice},
      {"DaemonOfAnotherDevice", "/dev/kova-test-other", kDevice},
      {"PortWithoutADevice", kDevice, ""},
  };
  for (const Case& c : cases) {
    ScriptedDaemon daemon(c.daemonDevice.empty() ? std::string(kDevice) : c.daemonDevice);
    RelayedKova kova(daemon);
    if (c.daemonDevice.empty()) kova.options.socketPaths = {daemon.path + ".none"};
    kova.device = c.kovaDevice;
    daemon.script = DaemonSays(14, "TV");

    kova.keys.SendKey(kTvKey);

    ASSERT_FALSE(kova.driver.Calls().empty()) << c.name;
    EXPECT_EQ(kova.driver.Calls().front().op, SerialOp::kOpen) << c.name;
    EXPECT_EQ(kova.driver.Written(), "\xBC\xBC\x0E") << c.name;
    EXPECT_THAT(daemon.received, testing::Not(testing::Contains("send -k 14"))) << c.name;
    EXPECT_FALSE(kova.line.ThroughDaemon()) << c.name;
  }
}

TEST(RelayTest, ChangingThePortLetsTheDaemonGoAndTheNextKeyDecidesAgain) {
  ScriptedDaemon daemon(kDevice);
  RelayedKova kova(daemon);
  daemon.script = DaemonSays(14, "TV");
  kova.keys.SendKey(kTvKey);
  ASSERT_TRUE(kova.line.ThroughDaemon());

  // The panel's port change closes the line; the new port has a device of
  // its own that no daemon serves.
  kova.line.CloseRemotePort();
  kova.settings.CommPort = 2;
  kova.device = "/dev/kova-test-second";
  kova.keys.SendKey(kTvKey);

  EXPECT_FALSE(kova.line.ThroughDaemon());
  EXPECT_EQ(kova.driver.Calls().front().op, SerialOp::kOpen);
  EXPECT_EQ(kova.panel.status2, "OK");
  EXPECT_THAT(daemon.received, ElementsAre("status", "send -k 14", "status"));
}

TEST(RelayTest, ADaemonRestartedBetweenKeysIsFoundAgainWithoutAFailure) {
  ScriptedDaemon daemon(kDevice);
  RelayedKova kova(daemon);
  daemon.script = DaemonSays(14, "TV");
  kova.keys.SendKey(kTvKey);
  daemon.HangUp();

  kova.panel.history.clear();
  kova.keys.SendKey(kTvKey);

  EXPECT_EQ(daemon.connections, 2);
  EXPECT_EQ(kova.panel.history.front(), "Status1 Opening CommPort 1");
  EXPECT_EQ(kova.panel.status2, "OK");
  EXPECT_TRUE(kova.line.LastFailure().Ok());
}

TEST(RelayTest, TheKeyGoesByTheCodeOfItsTagWhateverTheDaemonsModel) {
  ScriptedDaemon daemon(kDevice);  // a 6-device daemon
  RelayedKova kova(daemon);
  kova.settings.Model = 12;
  kova.panel = RecordingPanel(12);  // key 4 is CABLE, code 15, on the URC-5000
  daemon.script = DaemonSays(15, "CABLE ");
  kova.keys.SendKey(kTvKey);
  kova.panel.tags[kTvKey] = "";  // an empty Tag sends 0, as without a daemon
  daemon.script = DaemonSays(0, "");
  kova.keys.SendKey(kTvKey);
  EXPECT_THAT(daemon.received, ElementsAre("status", "send -k 15", "send -k 0"));
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

// kovad's own line, for a scripted daemon that answers as kovad does: a
// RemoteLink on a recording driver, its port open, that runs each request's
// plan as kovad's line thread runs it and says what kovad says of it.
struct KovadLine {
  KovadLine() : clock(kStart, VirtualTickClock::kSubticks / 2), driver(clock) {
    settings.CommPort = 1;
    line.OpenRemotePort({});
  }

  std::vector<std::string> Run(const serve::Command& command) {
    const serve::RequestId id = std::stoull(kScriptId);
    std::vector<std::string> said;
    auto status = [&](std::optional<std::string> line1, std::optional<std::string> line2,
                      std::optional<SendStage> stage = std::nullopt) {
      serve::Event event;
      event.kind = serve::Event::Kind::kStatus;
      event.id = id;
      event.line1 = std::move(line1);
      event.line2 = std::move(line2);
      event.stage = stage;
      said.push_back(serve::EventLines(event));
    };
    auto report = [&](SendStage stage) {
      const link::StatusLines lines = link::StageStatus(stage, 1);
      status(lines.line1, lines.line2, stage);
    };
    const serve::SendPlan plan = serve::PlanSend(command.items, 6);
    EXPECT_EQ(plan.error, "") << command.text;
    serve::Event end;
    end.kind = serve::Event::Kind::kResult;
    end.id = id;
    end.result.id = id;
    for (const serve::SendAction& action : plan.actions) {
      if (action.kind == serve::SendAction::Kind::kStatus) {
        status(action.text, std::nullopt);
        continue;
      }
      if (action.kind == serve::SendAction::Kind::kWait) {
        link::WaitTicks(clock, action.ticks);
        continue;
      }
      link::SendResult sent;
      if (!line.PortOpen) sent = line.OpenRemotePort(report);
      if (sent.Ok()) {
        status(link::PressingText(action.text), std::string());
        sent = line.SendKeyCode(static_cast<uint8_t>(action.code), report);
      }
      if (!sent.Ok()) {
        const link::StatusLines lines = link::FailureStatus(sent, 1);
        status(lines.line1, lines.line2);
        end.result.outcome = sent.failed == SendStep::kTimingLost ? serve::Outcome::kTimingLost
                                                                  : serve::Outcome::kFailed;
        if (sent.failed != SendStep::kTimingLost) {
          end.result.reason = link::PortProblemText(kDevice, sent);
        }
        end.result.portFailure = sent;
        break;
      }
    }
    said.push_back(serve::EventLines(end));
    return said;
  }

  VirtualTickClock clock;
  FakeSerialDriver driver;
  SettingsRecord settings;
  link::RemoteLink line{driver, clock, settings};
};

// The steps of the command-list item DEVICE CODE on the 6-device remote.
std::vector<link::CommandStep> CommandOf(const std::string& device, const std::string& code) {
  return link::PlanCommandItem(ExtendedCodeItem::Make(device, code, "Lamp"), 6);
}

// The send lines among what KOVA wrote.
std::vector<std::string> Requests(const std::vector<std::string>& received) {
  std::vector<std::string> sent;
  for (const std::string& line : received) {
    if (line.rfind("send ", 0) == 0) sent.push_back(line);
  }
  return sent;
}

struct CommandCase {
  const char* name;
  std::string device, code;
  // How the port fails or runs late, for KOVA's own port and kovad's alike,
  // from the command's start.
  std::function<void(FakeSerialDriver&, VirtualTickClock&)> arrange;
  // The requests the daemon is asked: the command whole, then what is left
  // of it after each key the line failed.
  std::vector<std::string> requests;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class CommandThroughKovadTest : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandThroughKovadTest, IsOneRequestAndReadsAsWhenKovaSendsItItself) {
  const CommandCase& c = GetParam();
  Kova direct;
  KeySender directKeys(direct.remote, direct.panel, direct.settings);
  ScriptedDaemon daemon(kDevice);
  KovadLine kovad;
  daemon.answer = [&](const serve::Command& command) { return kovad.Run(command); };
  RelayedKova relayed(daemon);
  // A key first, so that both lines are open and the arrangements count
  // from the command alike.
  directKeys.SendKey(kCdKey);
  relayed.keys.SendKey(kCdKey);
  for (Kova* kova : {static_cast<Kova*>(&direct), static_cast<Kova*>(&relayed)}) {
    kova->panel.history.clear();
    kova->presented.clear();
  }
  daemon.received.clear();
  const std::size_t before = direct.driver.Written().size();
  ASSERT_EQ(kovad.driver.Written().size(), before);
  if (c.arrange) {
    c.arrange(direct.driver, direct.clock);
    c.arrange(kovad.driver, kovad.clock);
  }

  const std::vector<link::CommandStep> steps = CommandOf(c.device, c.code);
  directKeys.SendCommand(steps, direct.clock);
  relayed.keys.SendCommand(steps, relayed.clock);

  EXPECT_EQ(relayed.panel.history, direct.panel.history);
  EXPECT_PRED2(ShownInOrder, WithoutRepeats(direct.presented), relayed.presented)
      << testing::PrintToString(relayed.presented);
  // The same bytes reached the remote, through kovad's line only.
  EXPECT_EQ(testing::PrintToString(kovad.driver.Written().substr(before)),
            testing::PrintToString(direct.driver.Written().substr(before)));
  EXPECT_THAT(relayed.driver.Calls(), IsEmpty());
  EXPECT_EQ(Requests(daemon.received), c.requests);
  EXPECT_EQ(relayed.line.PortIsOpen(), direct.remote.PortIsOpen());
  EXPECT_EQ(relayed.line.LastFailure().failed, direct.remote.LastFailure().failed);
  EXPECT_EQ(relayed.line.LastFailure().reason, direct.remote.LastFailure().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandThroughKovadTest,
    testing::Values(
        CommandCase{"TvTwelve", "TV", "12", {}, {"send -k 14 -w 2 -k 58 -k 26 -k 19"}},
        CommandCase{"OneDigit", "TV", "5", {}, {"send -k 14 -w 2 -k 58 -k 17"}},
        CommandCase{"LeadingZero", "TV", "05", {}, {"send -k 14 -w 2 -k 58"}},
        // "Invalid Remote Code" shows between the code key and the digit.
        CommandCase{"BadFirstDigit", "VCR", "x5", {}, {"send -k 21 -w 2 -k 58 -k 17"}},
        CommandCase{"PortFailsAtTheCodeKeyAndEveryKeyAfter", "TV", "12",
                    [](FakeSerialDriver& driver, VirtualTickClock&) {
                      driver.FailFrom(SerialOp::kWrite, 4, "Input/output error");
                    },
                    {"send -k 14 -w 2 -k 58 -k 26 -k 19", "send -k 26 -k 19", "send -k 19"}},
        CommandCase{"LateTwiceAtTheDeviceKeyTheRestGoesOn", "TV", "12",
                    [](FakeSerialDriver&, VirtualTickClock& clock) {
                      clock.WakeLate(1, 5 * VirtualTickClock::kSubticks);
                      clock.WakeLate(2, 5 * VirtualTickClock::kSubticks);
                    },
                    {"send -k 14 -w 2 -k 58 -k 26 -k 19", "send -k 58 -k 26 -k 19"}},
        CommandCase{"LateOnceInTheCodeKeyIsSentAgain", "CD", "21",
                    [](FakeSerialDriver&, VirtualTickClock& clock) {
                      clock.WakeLate(8, 5 * VirtualTickClock::kSubticks);
                    },
                    {"send -k 22 -w 2 -k 58 -k 19 -k 26"}}),
    [](const testing::TestParamInfo<CommandCase>& p) { return std::string(p.param.name); });

TEST(RelayTest, ADaemonWithoutWaitsGetsTheCommandKeyByKeyAsBefore) {
  Kova direct;
  KeySender directKeys(direct.remote, direct.panel, direct.settings);
  ScriptedDaemon daemon(kDevice);
  daemon.features = false;
  KovadLine kovad;
  daemon.answer = [&](const serve::Command& command) { return kovad.Run(command); };
  RelayedKova relayed(daemon);

  directKeys.SendCommand(CommandOf("TV", "12"), direct.clock);
  relayed.keys.SendCommand(CommandOf("TV", "12"), relayed.clock);

  EXPECT_EQ(Requests(daemon.received),
            (std::vector<std::string>{"send -k 14", "send -k 58", "send -k 26", "send -k 19"}));
  EXPECT_EQ(relayed.panel.history, direct.panel.history);
  EXPECT_EQ(testing::PrintToString(kovad.driver.Written()),
            testing::PrintToString(direct.driver.Written()));
}

TEST(RelayTest, ACommandRefusedWhileThePanelIsOpenAsksTheDaemonNothing) {
  ScriptedDaemon daemon(kDevice);
  KovadLine kovad;
  daemon.answer = [&](const serve::Command& command) { return kovad.Run(command); };
  RelayedKova kova(daemon);
  kova.panel.configureVisible = false;
  kova.keys.SendCommand(CommandOf("TV", "12"), kova.clock);
  EXPECT_THAT(Requests(daemon.received), IsEmpty());
  EXPECT_THAT(kova.panel.Entries("Tone "), ElementsAre("300 2", "300 2", "300 2", "300 2"));
}

TEST(RelayTest, ADaemonGoneMidCommandFailsThatKeyAndTheRestFindTheLineAgain) {
  ScriptedDaemon daemon(kDevice);
  KovadLine kovad;
  RelayedKova kova(daemon);
  // The first request: the device key goes out, then the daemon is gone
  // with the rest; the next connection's daemon answers as kovad does.
  int requests = 0;
  daemon.answer = [&](const serve::Command& command) {
    std::vector<std::string> said = kovad.Run(command);
    if (++requests > 1) return said;
    const std::size_t sent =
        std::find_if(said.begin(), said.end(),
                     [](const std::string& s) { return s.find(" sent\n") != s.npos; }) -
        said.begin();
    said.resize(sent + 1);
    said.push_back("<close>");
    return said;
  };

  kova.keys.SendCommand(CommandOf("TV", "12"), kova.clock);

  // The code key is the one the daemon left unsaid: it failed, as a port
  // that failed under it would; the digits went as a request of their own.
  EXPECT_EQ(Requests(daemon.received),
            (std::vector<std::string>{"send -k 14 -w 2 -k 58 -k 26 -k 19", "send -k 26 -k 19"}));
  EXPECT_EQ(daemon.connections, 2);
  EXPECT_THAT(kova.panel.history, testing::Contains("Status2 " + std::string(serve::kDaemonGone)));
  EXPECT_EQ(kova.line.LastFailure().reason, serve::kDaemonGone);
  EXPECT_EQ(kova.panel.status1, "Pressing: 2 ");
  EXPECT_EQ(kova.panel.status2, "OK");
}

}  // namespace
}  // namespace kova
