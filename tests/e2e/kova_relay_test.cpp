// KOVA open on the device kovad serves: its keys go through the daemon and
// queue with kova-send's, the status lines read as ever, a KOVA killed while
// queued sends nothing, and without the daemon KOVA opens the port itself.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kovad/kovad_process.h"
#include "support/kova.h"
#include "support/simulated_remote.h"
#include "support/tmux_session.h"

namespace e2e {
namespace {

using kova::kovadtest::Kovad;
using kova::kovadtest::kKovaSend;
using kova::kovadtest::LineSocket;
using kova::kovadtest::ReadWhole;
using kova::kovadtest::SafeEnvironment;
using kova::kovadtest::Spawn;
using kova::kovadtest::WaitExit;
using testing::HasSubstr;

constexpr int kTvRow = 1;  // the 6-device keypad's "TV" key
constexpr int kTvCol = 60;
constexpr int kCdCol = 49;  // "CD", left of "TV"

// KOVA with the daemon's device as COM1 and its socket as KOVA_SOCKET.
TmuxSession::Options KovaOnTheDaemon(const Kovad& kovad) {
  TmuxSession::Options options = KovaOptions(kovad.Link());
  options.env.push_back("KOVA_SOCKET=" + kovad.SocketPath());
  return options;
}

pid_t StartSend(const Kovad& kovad, const std::vector<std::string>& keys, const std::string& tag) {
  std::vector<std::string> argv = {kKovaSend, "-q"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return Spawn(argv, SafeEnvironment(kovad.Link(), {"KOVA_SOCKET=" + kovad.SocketPath()}),
               kovad.Folder(), kovad.Folder() + "/" + tag + ".out",
               kovad.Folder() + "/" + tag + ".err");
}

std::string StatusField(const Kovad& kovad, const std::string& field) {
  LineSocket client(kovad.SocketPath());
  if (!client.Ok() || client.Line().rfind("kovad 1", 0) != 0) return {};
  client.Write("status\n");
  for (const std::string& line : client.LinesUntil("end status")) {
    if (line.rfind("status " + field + " ", 0) == 0) return line.substr(8 + field.size());
  }
  return {};
}

bool StatusLinesRead(TmuxSession& tmux, const std::string& line1, const std::string& line2) {
  return tmux.WaitFor([&](const PaneCapture& screen) {
    return screen.Text(7, 2, 29).rfind(line1, 0) == 0 && screen.Text(8, 2, 29).rfind(line2, 0) == 0;
  });
}

TEST(KovaThroughKovad, KeysGoThroughTheDaemonAndQueueWithKovaSendsInOrder) {
  Kovad kovad;
  ASSERT_TRUE(kovad.Answering()) << kovad.Errors();
  TmuxSession tmux(KovaOnTheDaemon(kovad));
  StartKova(tmux);

  // KOVA first: kova-send's keys, asked for while TV goes out, wait for it.
  tmux.Click(kTvCol, kTvRow);
  ASSERT_TRUE(tmux.WaitFor([](const PaneCapture& screen) {
    return screen.Text(7, 2, 12) == "Pressing: TV";
  })) << tmux.LastCapture().Dump();
  const pid_t behind = StartSend(kovad, {"1", "2", "3"}, "behind");
  // The daemon holds the port: KOVA opening it itself would read "Cannot
  // open COM1" and "Device or resource busy" here.
  EXPECT_TRUE(StatusLinesRead(tmux, "Pressing: TV  ", "OK  ")) << tmux.LastCapture().Dump();
  EXPECT_EQ(WaitExit(behind), 0) << ReadWhole(kovad.Folder() + "/behind.err");

  // Now kova-send first: KOVA's CD, clicked while its keys go out, waits.
  const pid_t ahead = StartSend(kovad, {"4", "5", "6", "7", "8"}, "ahead");
  ASSERT_TRUE(SimulatedRemote::Eventually([&] {
    return kovad.KeysPressed().size() >= 5;  // "4" has gone out
  })) << kovad.RemoteLog();
  tmux.Click(kCdCol, kTvRow);
  EXPECT_EQ(WaitExit(ahead), 0) << ReadWhole(kovad.Folder() + "/ahead.err");
  EXPECT_TRUE(StatusLinesRead(tmux, "Pressing: CD  ", "OK  ")) << tmux.LastCapture().Dump();

  ASSERT_TRUE(SimulatedRemote::Eventually([&] { return kovad.KeysPressed().size() >= 10; }));
  EXPECT_EQ(kovad.KeysPressed(), (std::vector<std::string>{"TV", "1", "2", "3", "4", "5", "6", "7",
                                                           "8", "CD"}))
      << kovad.RemoteLog();
  // The daemon's log names KOVA's requests, by the key codes it sent.
  EXPECT_THAT(kovad.Errors(), HasSubstr(": -k 14: ok ("));
  EXPECT_THAT(kovad.Errors(), HasSubstr(": -k 22: ok ("));

  tmux.SendKeys({"M-x"});
  ExpectOrderlyEnd(tmux);
  EXPECT_EQ(kovad.StopWith(SIGTERM), 0);
}

TEST(KovaThroughKovad, AnExtendedCodeIsOneRequestThatNoOtherClientsKeysComeInto) {
  Kovad kovad;
  ASSERT_TRUE(kovad.Answering()) << kovad.Errors();
  TmuxSession tmux(KovaOnTheDaemon(kovad));
  std::ofstream(tmux.WorkDir() + "/KOVA.INI") << "WARNING=NO\r\nCODE=TV,12,Living room\r\n";
  StartKova(tmux);
  ASSERT_TRUE(tmux.LastCapture().Contains("TV    12 LIVING ROOM")) << tmux.LastCapture().Dump();

  // The list's item runs; kova-send asks while its device key goes out and
  // again while its code key does.
  tmux.SendKeys({"M-d", "Down", "Space"});
  ASSERT_TRUE(tmux.WaitFor([](const PaneCapture& screen) {
    return screen.Text(7, 2, 12) == "Pressing: TV";
  })) << tmux.LastCapture().Dump();
  const pid_t first = StartSend(kovad, {"power"}, "first");
  ASSERT_TRUE(tmux.WaitFor([](const PaneCapture& screen) {
    return screen.Text(7, 2, 11) == "Pressing: A";
  })) << tmux.LastCapture().Dump();
  const pid_t second = StartSend(kovad, {"mute"}, "second");
  EXPECT_EQ(WaitExit(first), 0) << ReadWhole(kovad.Folder() + "/first.err");
  EXPECT_EQ(WaitExit(second), 0) << ReadWhole(kovad.Folder() + "/second.err");
  EXPECT_TRUE(StatusLinesRead(tmux, "Pressing: 2 ", "OK  ")) << tmux.LastCapture().Dump();

  ASSERT_TRUE(SimulatedRemote::Eventually([&] { return kovad.KeysPressed().size() >= 6; }));
  EXPECT_EQ(kovad.KeysPressed(),
            (std::vector<std::string>{"TV", "A", "1", "2", "POWER", "MUTE"}))
      << kovad.RemoteLog();
  EXPECT_THAT(kovad.Errors(), HasSubstr(": -k 14 -w 2 -k 58 -k 26 -k 19: ok ("));

  tmux.SendKeys({"M-x"});
  ExpectOrderlyEnd(tmux);
  EXPECT_EQ(kovad.StopWith(SIGTERM), 0);
}

TEST(KovaThroughKovad, AKovaKilledWhileItsKeyIsQueuedSendsNothingOfIt) {
  Kovad kovad;
  ASSERT_TRUE(kovad.Answering()) << kovad.Errors();
  TmuxSession tmux(KovaOnTheDaemon(kovad));
  StartKova(tmux);

  const pid_t ahead = StartSend(kovad, {"1", "2", "3", "4", "5", "6"}, "ahead");
  ASSERT_TRUE(SimulatedRemote::Eventually([&] { return !kovad.KeysPressed().empty(); }))
      << kovad.RemoteLog();
  tmux.Click(kTvCol, kTvRow);
  ASSERT_TRUE(SimulatedRemote::Eventually([&] { return StatusField(kovad, "queued") == "1"; }))
      << tmux.LastCapture().Dump();
  const int pid = tmux.ProgramPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);

  EXPECT_EQ(WaitExit(ahead), 0) << ReadWhole(kovad.Folder() + "/ahead.err");
  EXPECT_TRUE(SimulatedRemote::Eventually([&] {
    return kovad.Errors().find("-k 14: dropped: the client went away") != std::string::npos;
  })) << kovad.Errors();
  EXPECT_EQ(kovad.KeysPressed(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}))
      << kovad.RemoteLog();
  EXPECT_EQ(kovad.StopWith(SIGTERM), 0);
}

TEST(KovaThroughKovad, OnceTheDaemonHasStoppedKovaOpensThePortItself) {
  Kovad kovad;
  ASSERT_TRUE(kovad.Answering()) << kovad.Errors();
  TmuxSession tmux(KovaOnTheDaemon(kovad));
  StartKova(tmux);
  tmux.Click(kTvCol, kTvRow);
  ASSERT_TRUE(StatusLinesRead(tmux, "Pressing: TV  ", "OK  ")) << tmux.LastCapture().Dump();

  // kovad is stopped between keys and puts the port back: KOVA's next key
  // finds no daemon, and opens the port as it does without one.
  ASSERT_EQ(kovad.StopWith(SIGTERM), 0);
  tmux.Click(kCdCol, kTvRow);
  EXPECT_TRUE(StatusLinesRead(tmux, "Pressing: CD  ", "OK  ")) << tmux.LastCapture().Dump();
  ASSERT_TRUE(SimulatedRemote::Eventually([&] { return kovad.KeysPressed().size() >= 2; }));
  EXPECT_EQ(kovad.KeysPressed(), (std::vector<std::string>{"TV", "CD"})) << kovad.RemoteLog();
  tmux.SendKeys({"M-x"});
  ExpectOrderlyEnd(tmux);
}

}  // namespace
}  // namespace e2e
