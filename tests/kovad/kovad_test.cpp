// kovad on a simulated remote: many clients queue through one line, clients
// that leave, stopping, bad input and who may connect.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "as_user.h"
#include "kovad_process.h"

namespace kova::kovadtest {
namespace {

// Under AddressSanitizer the daemon's resident size is mostly shadow memory and
// the freed-block quarantine, so the memory bounds are checked on plain builds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs kova-send with `args` against the daemon, as a script would.
pid_t StartSend(const Kovad& kovad, const std::vector<std::string>& args, const std::string& tag) {
  std::vector<std::string> argv = {kKovaSend};
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(argv, SafeEnvironment(kovad.Link(), {"KOVA_SOCKET=" + kovad.SocketPath()}),
               kovad.Folder(), kovad.Folder() + "/" + tag + ".out",
               kovad.Folder() + "/" + tag + ".err");
}

// The lines of the status answer, by field.
std::map<std::string, std::string> StatusOf(const std::string& socketPath) {
  LineSocket client(socketPath);
  std::map<std::string, std::string> fields;
  if (!client.Ok() || client.Line().rfind("kovad 1", 0) != 0) return fields;
  client.Write("status\n");
  for (const std::string& line : client.LinesUntil("end status")) {
    if (line.rfind("status ", 0) != 0) continue;
    const std::size_t blank = line.find(' ', 7);
    fields[line.substr(7, blank - 7)] = blank == std::string::npos ? "" : line.substr(blank + 1);
  }
  return fields;
}

TEST(KovadTest, TwentyClientsAtOnceEachGetTheirKeysBackToBackAndInOrder) {
  Kovad kovad;
  ASSERT_TRUE(kovad.Answering()) << kovad.Errors();
  // Each client's first key is its own; the four after it show its order.
  const std::vector<std::string> leaders = {
      "aux1", "cd", "tv", "power", "aux2", "vcr", "cable", "c", "mute",   "5",
      "6",    "7",  "8",  "9",     "0",    "a",   "enter", "b", "recall", "rec"};
  std::vector<pid_t> clients;
  for (std::size_t i = 0; i < leaders.size(); ++i) {
    clients.push_back(
        StartSend(kovad, {"-q", leaders[i], "1", "2", "3", "4"}, "send" + std::to_string(i)));
  }
  for (std::size_t i = 0; i < clients.size(); ++i) {
    EXPECT_EQ(WaitExit(clients[i]), 0)
        << leaders[i] << ": " << ReadWhole(kovad.Folder() + "/send" + std::to_string(i) + ".err");
  }
  const std::vector<std::string> keys = kovad.KeysPressed();
  ASSERT_EQ(keys.size(), 100u) << kovad.RemoteLog();
  std::vector<std::string> seen;
  for (std::size_t at = 0; at + 5 <= keys.size(); at += 5) {
    std::string leader = keys[at];
    std::transform(leader.begin(), leader.end(), leader.begin(), ::tolower);
    seen.push_back(leader);
    EXPECT_EQ(std::vector<std::string>(keys.begin() + at + 1, keys.begin() + at + 5),
              (std::vector<std::string>{"1", "2", "3", "4"}))
        << "keys of " << leader << " mixed with another's at " << at << ":\n"
        << kovad.RemoteLog();
  }
  std::sort(seen.begin(), seen.end());
  std::vector<std::string> expected = leaders;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
  // One log line a request, with who asked and how it ended.
  const std::string log = kovad.Errors();
  std::size_t ok = 0;
  for (std::size_t at = 0; (at = log.find(": ok (", at)) != std::string::npos; ++at) ++ok;
  EXPECT_EQ(ok, 20u) << log;
  EXPECT_THAT(log, HasSubstr("socket pid "));
  EXPECT_EQ(kovad.StopWith(SIGTERM), 0);
}

TEST(KovadTest, AQueuedClientKilledSendsNothingOfItsRequest) {
  Kovad kovad;
  ASSERT_TRUE(kovad.Answering()) << kovad.Errors();
  LineSocket first(kovad.SocketPath());
  ASSERT_EQ(first.Line().substr(0, 8), "kovad 1 ");
  // Long enough for the other client to be seen queued on a loaded machine.
  ASSERT_TRUE(first.Write("send tv power mute 5 6\n"));
  ASSERT_EQ(first.Line(), "queued 1 0");
  ASSERT_EQ(first.Line(), "started 1");
  // On the line (a stage of its first key told), so that what is queued
  // from here on is the other client's.
  ASSERT_EQ(first.LinesUntil("stage ").back().rfind("stage 1 ", 0), 0u);
  const pid_t queued = StartSend(kovad, {"aux1", "aux2"}, "queued");
  ASSERT_TRUE(e2e::SimulatedRemote::Eventually(
      [&] { return StatusOf(kovad.SocketPath())["queued"] == "1"; }));
  kill(queued, SIGKILL);
  EXPECT_EQ(WaitExit(queued), -1);
  const std::vector<std::string> lines = first.LinesUntil("result 1");
  EXPECT_EQ(lines.back(), "result 1 ok");
  // A later request runs at once: nothing of the killed one is left before it.
  ASSERT_TRUE(first.Write("send 7\n"));
  EXPECT_EQ(first.Line(), "queued 3 0");
  EXPECT_EQ(first.LinesUntil("result 3").back(), "result 3 ok");
  EXPECT_EQ(kovad.KeysPressed(), (std::vector<std::string>{"TV", "POWER", "MUTE", "5", "6", "7"}));
  EXPECT_THAT(kovad.Errors(), HasSubstr("aux1 aux2: dropped: the client went away"));
}

// A script that writes its request and shuts its side for writing (nc -N)
// still hears the result, and then the end of the stream.
TEST(KovadTest, AClientDoneWritingStillHearsItsResult) {
  Kovad kovad;
  ASSERT_TRUE(kovad.Answering()) << kovad.Errors();
  LineSocket client(kovad.SocketPath());
  ASSERT_EQ(client.Line().substr(0, 8), "kovad 1 ");
  ASSERT_TRUE(client.Write("send tv 5\n"));
  ASSERT_EQ(shutdown(client.Fd(), SHUT_WR), 0);
  EXPECT_EQ(client.LinesUntil("result 1").back(), "result 1 ok");
  EXPECT_EQ(client.Line(), "<eof>");
  EXPECT_EQ(kovad.KeysPressed(), (std::vector<std::string>{"TV", "5"}));
  EXPECT_EQ(kovad.StopWith(SIGTERM), 0);
}

// The line's settings as a test sees them on its own descriptor of the pty.
struct LineState {
  tcflag_t cflag = 0, lflag = 0, iflag = 0, oflag = 0;
  speed_t speed = 0;
  friend bool operator==(const LineState&, const LineState&) = default;
};
LineState LineOf(const std::string& device) {
  LineState state;
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct termios line {};
  if (fd >= 0 && tcgetattr(fd, &line) == 0) {
    state = {line.c_cflag, line.c_lflag, line.c_iflag, line.c_oflag, cfgetospeed(&line)};
  }
  if (fd >= 0) close(fd);
  return state;
}

// Whether another program could take the device's lock now.
bool Lockable(const std::string& device) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return locked;
}

TEST(KovadTest, StoppingFinishesTheKeyUnderWayAnswersTheRestAndPutsThePortBack) {
  e2e::RemoteOnCom1 remote;
  ASSERT_TRUE(remote.remote.Ready());
  const LineState before = LineOf(remote.link);
  // kovad on its own remote, so the line can be looked at before it starts.
  const std::string socketPath = remote.folder.path + "/kovad.sock";
  const pid_t pid =
      Spawn({kKovad, "--socket", socketPath}, SafeEnvironment(remote.link), remote.folder.path,
            remote.folder.path + "/out", remote.folder.path + "/err");
  ASSERT_TRUE(e2e::SimulatedRemote::Eventually([&] {
    LineSocket probe(socketPath);
    return probe.Ok() && probe.Line(2000).rfind("kovad 1", 0) == 0;
  }));
  // While kovad holds it, the port is its own (root passes the exclusive
  // flag, so the lock tells).
  EXPECT_FALSE(Lockable(remote.link));

  LineSocket running(socketPath);
  LineSocket waiting(socketPath);
  running.Line();
  waiting.Line();
  running.Write("send tv power mute\n");
  ASSERT_EQ(running.Line(), "queued 1 0");
  waiting.Write("send cd\n");
  ASSERT_EQ(waiting.Line(), "queued 2 1");
  const std::vector<std::string> toWakeUp = running.LinesUntil("line2 1 Waking up Remote");
  ASSERT_EQ(toWakeUp.back(), "line2 1 Waking up Remote");
  kill(pid, SIGTERM);
  const std::vector<std::string> rest = running.LinesUntil("result 1");
  EXPECT_EQ(rest.back(), "result 1 dropped: kovad stopping");
  // The key under way went out whole: its last stage came before the end.
  EXPECT_NE(std::find(rest.begin(), rest.end(), "line2 1 OK"), rest.end());
  EXPECT_EQ(waiting.Line(), "result 2 dropped: kovad stopping");
  EXPECT_EQ(waiting.Line(), "<eof>");
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_FALSE(fs::exists(socketPath));

  EXPECT_TRUE(e2e::SimulatedRemote::Eventually([&] { return !remote.remote.Log().empty(); }));
  EXPECT_THAT(remote.remote.Log(), HasSubstr("key 14 TV"));
  EXPECT_THAT(remote.remote.Log(), ::testing::Not(HasSubstr("POWER")));
  // The port is as it was, and free again.
  EXPECT_EQ(LineOf(remote.link), before);
  EXPECT_TRUE(Lockable(remote.link));
}

TEST(KovadTest, BadInputIsAnsweredOrClosedAndTheDaemonKeepsServingInBoundedMemory) {
  Kovad kovad;
  ASSERT_TRUE(kovad.Answering()) << kovad.Errors();
  const long startKiB = kovad.RssKiB();
  {
    LineSocket client(kovad.SocketPath());
    client.Line();
    // A megabyte line: one error, and the connection still works.
    client.Write("send " + std::string(1 << 20, 'x') + "\nping\n");
    EXPECT_EQ(client.Line(), "error line longer than 4096 bytes");
    EXPECT_EQ(client.Line(), "pong");
    // Binary garbage and unknown verbs.
    std::string garbage;
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 167 + 13) % 256);
    client.Write(garbage + "\n");
    client.Write("PRESS tv\nsend\n\nsend tv \x01\n");
    for (int i = 0; i < 30; ++i) {
      const std::string line = client.Line(2000);
      if (line == "<timeout>") break;
      EXPECT_EQ(line.rfind("error ", 0), 0u) << line;
    }
    client.Write("ping\n");
    EXPECT_EQ(client.Line(), "pong");
  }
  // A thousand connections opened and dropped, in waves over the limit.
  for (int wave = 0; wave < 4; ++wave) {
    std::vector<std::unique_ptr<LineSocket>> many;
    for (int i = 0; i < 250; ++i) many.push_back(std::make_unique<LineSocket>(kovad.SocketPath()));
    for (auto& connection : many) EXPECT_TRUE(connection->Ok());
  }
  {
    // The 257th of 300 at once is told why it is turned away.
    std::vector<std::unique_ptr<LineSocket>> many;
    for (int i = 0; i < 256; ++i) {
      many.push_back(std::make_unique<LineSocket>(kovad.SocketPath()));
      ASSERT_EQ(many.back()->Line().rfind("kovad 1", 0), 0u) << i;
    }
    LineSocket extra(kovad.SocketPath());
    EXPECT_EQ(extra.Line(), "error too many connections (256)");
    EXPECT_EQ(extra.Line(), "<eof>");
    if (kMeasuresMemory) {
      EXPECT_LT(kovad.RssKiB(), startKiB + 8 * 1024) << "256 idle connections";
    }
  }
  // The closed ones are counted out as the daemon reads their ends.
  ASSERT_TRUE(kovad.Answering());
  LineSocket after(kovad.SocketPath());
  ASSERT_EQ(after.Line().rfind("kovad 1", 0), 0u);
  after.Write("send tv\n");
  EXPECT_EQ(after.LinesUntil("result").back(), "result 1 ok");
  EXPECT_EQ(kovad.KeysPressed(), (std::vector<std::string>{"TV"}));
  if (kMeasuresMemory) {
    EXPECT_LT(kovad.RssKiB(), 16 * 1024);
  }
}

TEST(KovadTest, OutOfDescriptorsItWaitsWithoutSpinningAndServesOnceSomeAreFree) {
  Kovad kovad({}, {}, 32);
  ASSERT_TRUE(kovad.Answering()) << kovad.Errors();
  // Connections until the daemon has no descriptor left for the next: that
  // one waits in the listen queue, unanswered.
  std::vector<std::unique_ptr<LineSocket>> held;
  std::unique_ptr<LineSocket> waiting;
  while (held.size() < 64) {
    auto client = std::make_unique<LineSocket>(kovad.SocketPath());
    ASSERT_TRUE(client->Ok()) << std::strerror(client->Error());
    const std::string greeting = client->Line(held.empty() ? 20000 : 1000);
    if (greeting == "<timeout>") {
      waiting = std::move(client);
      break;
    }
    ASSERT_EQ(greeting.rfind("kovad 1 ", 0), 0u) << greeting;
    held.push_back(std::move(client));
  }
  ASSERT_TRUE(waiting) << "the daemon took " << held.size() << " connections";

  // More keep coming meanwhile; the daemon stays all but idle.
  const double before = kovad.CpuSeconds();
  std::vector<std::unique_ptr<LineSocket>> more;
  for (int i = 0; i < 20; ++i) {
    more.push_back(std::make_unique<LineSocket>(kovad.SocketPath()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double used = kovad.CpuSeconds() - before;
  EXPECT_LT(used, 0.2) << "seconds of processor time in 2 s out of descriptors";

  // Descriptors free again: the waiting ones are served, and new ones.
  held.clear();
  EXPECT_EQ(waiting->Line().rfind("kovad 1 ", 0), 0u);
  waiting.reset();
  more.clear();
  LineSocket fresh(kovad.SocketPath());
  EXPECT_EQ(fresh.Line().rfind("kovad 1 ", 0), 0u);
  ASSERT_TRUE(fresh.Write("ping\n"));
  EXPECT_EQ(fresh.Line(), "pong");
  // Said once, and its end once, however often the last descriptors came
  // and went while the connections closed.
  const std::string log = kovad.Errors();
  for (const std::string said : {"cannot accept connections", "accepting connections again"}) {
    std::size_t times = 0;
    for (std::size_t at = 0; (at = log.find(said, at)) != std::string::npos; ++at) ++times;
    EXPECT_EQ(times, 1u) << said << ":\n" << log.substr(0, 2000);
  }
  EXPECT_EQ(kovad.StopWith(SIGTERM), 0);
}

TEST(KovadTest, ALiveDaemonKeepsItsSocketAndAStaleOneIsReplaced) {
  Kovad kovad;
  ASSERT_TRUE(kovad.Answering()) << kovad.Errors();
  const std::string folder = kovad.Folder();
  const pid_t second =
      Spawn({kKovad, "--socket", kovad.SocketPath(), "-d", "/nonexistent/x"},
            SafeEnvironment(kovad.Link()), folder, folder + "/2.out", folder + "/2.err");
  EXPECT_EQ(WaitExit(second), 1);
  EXPECT_EQ(ReadWhole(folder + "/2.err"),
            "kovad: another kovad answers on " + kovad.SocketPath() + "\n");
  EXPECT_TRUE(kovad.Answering());

  // Killed, the daemon leaves its socket file; the next one takes its place.
  // (It serves a remote of its own: a pty keeps the exclusive flag of a
  // program killed while it held it, until the far end closes.)
  EXPECT_EQ(kovad.StopWith(SIGKILL), -1);
  ASSERT_TRUE(fs::exists(kovad.SocketPath()));
  e2e::RemoteOnCom1 another;
  ASSERT_TRUE(another.remote.Ready());
  const pid_t third = Spawn({kKovad, "--socket", kovad.SocketPath()}, SafeEnvironment(another.link),
                            folder, folder + "/3.out", folder + "/3.err");
  EXPECT_TRUE(e2e::SimulatedRemote::Eventually([&] {
    LineSocket probe(kovad.SocketPath());
    return probe.Ok() && probe.Line(2000).rfind("kovad 1", 0) == 0;
  })) << ReadWhole(folder + "/3.err");
  kill(third, SIGTERM);
  EXPECT_EQ(WaitExit(third), 0);
}

TEST(KovadTest, SighupReadsTheSettingsAgainAndMovesToAChangedPortBetweenRequests) {
  e2e::RemoteOnCom1 second;
  ASSERT_TRUE(second.remote.Ready());
  // COM2 is the second remote.
  Kovad kovad({}, {"KOVA_COM2=" + second.link});
  ASSERT_TRUE(kovad.Answering()) << kovad.Errors();
  EXPECT_EQ(StatusOf(kovad.SocketPath())["model"], "6");
  std::ofstream(kovad.Folder() + "/KOVA.INI") << "CommPort=2\r\nModel=12\r\n";
  LineSocket client(kovad.SocketPath());
  client.Line();
  client.Write("send tv\n");
  ASSERT_EQ(client.Line(), "queued 1 0");
  ASSERT_EQ(client.Line(), "started 1");
  kill(kovad.Pid(), SIGHUP);
  // The request under way ends on the port it began on.
  EXPECT_EQ(client.LinesUntil("result 1").back(), "result 1 ok");
  ASSERT_TRUE(e2e::SimulatedRemote::Eventually(
      [&] { return StatusOf(kovad.SocketPath())["model"] == "12"; }));
  EXPECT_TRUE(e2e::SimulatedRemote::Eventually(
      [&] { return StatusOf(kovad.SocketPath())["device"] == second.link; }));
  client.Write("send sat\n");  // a key of the 12-device remote only
  EXPECT_EQ(client.LinesUntil("result").back(), "result 2 ok");
  EXPECT_EQ(kovad.KeysPressed(), (std::vector<std::string>{"TV"}));
  EXPECT_TRUE(e2e::SimulatedRemote::Eventually([&] {
    return second.remote.Log().find(" key 7 ") != std::string::npos;
  })) << second.remote.Log();

  // A bad file changes nothing and says why.
  std::ofstream(kovad.Folder() + "/KOVA.INI") << "Model=7\r\n";
  kill(kovad.Pid(), SIGHUP);
  EXPECT_TRUE(e2e::SimulatedRemote::Eventually([&] {
    return kovad.Errors().find("the settings stay as they were") != std::string::npos;
  })) << kovad.Errors();
  EXPECT_EQ(StatusOf(kovad.SocketPath())["model"], "12");
  EXPECT_EQ(kovad.StopWith(SIGTERM), 0);
}

TEST(KovadTest, KovaIniIsFoundAsKovaFindsItAtStartAndAgainOnSighup) {
  // The user's own file, and nothing in the working folder.
  e2e::ScratchFolder config;
  fs::create_directories(config.path + "/kova");
  const std::string own = fs::canonical(config.path).string() + "/kova/KOVA.INI";
  std::ofstream(own) << "Model=12\r\nCODE=TV,12,Lamp\r\n";
  Kovad kovad({}, {"XDG_CONFIG_HOME=" + config.path, "HOME=" + config.path + "/home"});
  ASSERT_TRUE(kovad.Answering()) << kovad.Errors();
  EXPECT_EQ(StatusOf(kovad.SocketPath())["model"], "12");
  LineSocket client(kovad.SocketPath());
  client.Line();
  client.Write("codes\n");
  EXPECT_EQ(client.LinesUntil("end codes"), (std::vector<std::string>{"code TV,12 LAMP", "end codes"}));
  EXPECT_THAT(kovad.Errors(), HasSubstr("kovad: settings from " + own + "\n"));

  // The working folder's comes first, as it does for kova and kova-send.
  const std::string here = fs::canonical(kovad.Folder()).string() + "/KOVA.INI";
  std::ofstream(here) << "Model=6\r\n";
  kill(kovad.Pid(), SIGHUP);
  EXPECT_TRUE(e2e::SimulatedRemote::Eventually(
      [&] { return StatusOf(kovad.SocketPath())["model"] == "6"; }));
  EXPECT_THAT(kovad.Errors(), HasSubstr("kovad: SIGHUP: settings from " + here + "\n"));

  // Gone again: the next SIGHUP looks again and finds the user's.
  fs::remove(here);
  kill(kovad.Pid(), SIGHUP);
  EXPECT_TRUE(e2e::SimulatedRemote::Eventually(
      [&] { return StatusOf(kovad.SocketPath())["model"] == "12"; }));
  EXPECT_THAT(kovad.Errors(), HasSubstr("kovad: SIGHUP: settings from " + own + "\n"));
  EXPECT_EQ(kovad.StopWith(SIGTERM), 0);

  // None anywhere: the log names every place looked in.
  if (fs::exists("/etc/kova/KOVA.INI")) return;
  e2e::ScratchFolder empty;
  Kovad bare({}, {"XDG_CONFIG_HOME=" + empty.path});
  ASSERT_TRUE(bare.Answering()) << bare.Errors();
  EXPECT_THAT(bare.Errors(),
              HasSubstr("kovad: no settings file (looked for " +
                        fs::canonical(bare.Folder()).string() + "/KOVA.INI, " + empty.path +
                        "/kova/KOVA.INI, /etc/kova/KOVA.INI): the built-in settings\n"));
  EXPECT_EQ(bare.StopWith(SIGTERM), 0);
}

TEST(KovadTest, APortThatCannotBeOpenedAtStartIsOneLineAndStatusOne) {
  e2e::ScratchFolder folder;
  const pid_t pid = Spawn({kKovad, "--socket", folder.path + "/s", "-p", "2"},
                          SafeEnvironment("/nonexistent/kova-com1"), folder.path,
                          folder.path + "/out", folder.path + "/err");
  EXPECT_EQ(WaitExit(pid), 1);
  EXPECT_EQ(ReadWhole(folder.path + "/err"),
            "kovad: cannot open /nonexistent/kova-com2: No such file or directory\n");
  EXPECT_FALSE(fs::exists(folder.path + "/s"));
}

TEST(KovadTest, OnlyTheSocketsGroupMayConnect) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a part as another user";
  for (const bool member : {true, false}) {
    const gid_t group = member ? kSharedGroup : kOtherGroup;
    Kovad kovad({"--group", std::to_string(group)});
    ASSERT_TRUE(kovad.Answering()) << kovad.Errors();
    // The scratch folder lets anyone through; the socket's own folder and
    // the socket are the group's.
    fs::permissions(kovad.Folder(),
                    fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    struct stat info {};
    ASSERT_EQ(stat(kovad.SocketPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0660u);
    EXPECT_EQ(info.st_gid, group);
    const std::string path = kovad.SocketPath();
    const int answered = RunAsUser([&] {
      LineSocket client(path);
      if (!client.Ok()) return client.Error() == EACCES ? 3 : 4;
      return client.Line().rfind("kovad 1", 0) == 0 ? 0 : 5;
    });
    EXPECT_EQ(answered, member ? 0 : 3) << "member of the group: " << member;
  }
}

TEST(KovadTest, KovaSendUsesTheDaemonOnlyForTheDeviceItServes) {
  Kovad kovad;
  ASSERT_TRUE(kovad.Answering()) << kovad.Errors();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* err;  // a part of it
  };
  // With -d naming the same device through another link, it is still the daemon's.
  const std::string otherLink = kovad.Folder() + "/same-device";
  fs::create_symlink(kovad.Link(), otherLink);
  const std::vector<Case> cases = {
      {"the daemon's port", {"tv"}, 0, ""},
      {"the same device by another name", {"-d", otherLink, "cd"}, 0, ""},
      {"an unknown key", {"telly"}, 2, "unknown key 'telly' on the 6-device remote"},
      {"another model", {"-m", "12", "tv"}, 2, "kovad serves the 6-device remote"},
      {"another port: opened here",
       {"-p", "2", "tv"},
       1,
       "cannot open /nonexistent/kova-com2: No such file or directory"},
      {"--direct: the daemon holds it", {"--direct", "tv"}, 1, "Device or resource busy"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const pid_t pid = StartSend(kovad, c.args, "case" + std::to_string(i));
    EXPECT_EQ(WaitExit(pid), c.status) << c.name;
    EXPECT_THAT(ReadWhole(kovad.Folder() + "/case" + std::to_string(i) + ".err"), HasSubstr(c.err))
        << c.name;
  }
  EXPECT_EQ(kovad.KeysPressed(), (std::vector<std::string>{"TV", "CD"}));
  // A daemon that stops while a request waits is a failure with its reason.
  LineSocket busy(kovad.SocketPath());
  busy.Line();
  // Stopped long before its twenty keys are out.
  std::string twenty = "send";
  for (int i = 0; i < 20; ++i) twenty += " tv";
  busy.Write(twenty + "\n");
  // Under way on the line, so that the one queued next is the one waiting.
  // Its start is told as soon as it is asked for, before the line takes it
  // up; its first stage comes from the line.
  ASSERT_EQ(busy.LinesUntil("stage ").back().rfind("stage ", 0), 0u);
  const pid_t late = StartSend(kovad, {"vcr"}, "late");
  ASSERT_TRUE(e2e::SimulatedRemote::Eventually(
      [&] { return StatusOf(kovad.SocketPath())["queued"] == "1"; }));
  kill(kovad.Pid(), SIGTERM);
  EXPECT_EQ(WaitExit(late), 1);
  EXPECT_EQ(ReadWhole(kovad.Folder() + "/late.err"), "kova-send: kovad: dropped: kovad stopping\n");
}

}  // namespace
}  // namespace kova::kovadtest
