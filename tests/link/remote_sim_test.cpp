// Runs the remote simulator and talks to it through the real serial driver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/support/child_process.h"
#include "link/monotonic_tick_clock.h"
#include "link/remote_link.h"
#include "link/termios_serial_driver.h"
#include "link/virtual_tick_clock.h"
#include "pty_pair.h"

namespace kova::link {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;

#ifndef KOVA_REMOTE_SIM
TEST(RemoteSimTest, NeedsTheSimulator) { GTEST_SKIP() << "built without kova-remote-sim"; }
#else

class RemoteSimTest : public testing::Test {
 protected:
  void SetUp() override {
    static int run = 0;
    dir = fs::temp_directory_path() /
          ("kova-sim-test-" + std::to_string(getpid()) + "-" + std::to_string(++run));
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (pid > 0) Stop(SIGKILL);
    fs::remove_all(dir);
  }

  // Starts the simulator with `args`, its standard output going to a file.
  void Start(std::vector<std::string> args) {
    args.insert(args.begin(), KOVA_REMOTE_SIM);
    // It dies with the test, should the test be killed outright.
    testing_process::ChildSetup setup;
    setup.out = (dir / "stdout").string();
    pid = testing_process::StartChild(args, setup);
    ASSERT_GT(pid, 0);
  }

  // The pseudo-terminal a simulator started without --link prints as its
  // first line; empty when none came in time.
  std::string PrintedPty() {
    std::string slave;
    if (!PtyPair::WaitFor([&] {
          slave = Read(dir / "stdout");
          return !slave.empty() && slave.back() == '\n';
        })) {
      return "";
    }
    slave.pop_back();
    return slave;
  }

  // The real driver's settings with COM1 on `device`.
  static TermiosSerialDriver::Options DriverOn(const std::string& device) {
    TermiosSerialDriver::Options options;
    options.comDevice = [device](int) { return device; };
    return options;
  }

  // Ends the simulator with `signal`; its exit status, or -1.
  int Stop(int signal = SIGTERM) {
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string Read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The log's lines with the time of day checked and taken off.
  std::vector<std::string> LogEntries(const fs::path& log) {
    std::vector<std::string> entries;
    std::istringstream lines(Read(log));
    for (std::string line; std::getline(lines, line);) {
      entries.push_back(IsTimed(line) ? line.substr(kTimeWidth) : "untimed " + line);
    }
    return entries;
  }

  // "HH:MM:SS.mmm " in front of the line.
  static constexpr size_t kTimeWidth = 13;
  static bool IsTimed(const std::string& line) {
    constexpr std::string_view kShape = "dd:dd:dd.ddd ";
    if (line.size() < kTimeWidth) return false;
    for (size_t i = 0; i < kTimeWidth; ++i) {
      const bool digit = line[i] >= '0' && line[i] <= '9';
      if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
    }
    return true;
  }

  bool LogHas(const fs::path& log, size_t entries) {
    return PtyPair::WaitFor([&] { return LogEntries(log).size() >= entries; });
  }

  fs::path dir;
  pid_t pid = -1;
};

struct SimCall {
  std::vector<std::string> args;
  int status;
  std::string out;  // the start of standard output
  std::string err;  // the start of standard error
};

// The options a user tries first: the version, the help, and a wrong
// argument, which is named before the usage is shown.
TEST_F(RemoteSimTest, AnswersVersionAndHelpAndNamesAWrongArgument) {
  const std::vector<SimCall> calls = {
      {{"--version"}, 0, "kova-remote-sim 1.00\n", ""},
      {{"-h"}, 0, "usage: kova-remote-sim", ""},
      {{"--help"}, 0, "usage: kova-remote-sim", ""},
      {{"--bogus"}, 2, "", "kova-remote-sim: unknown argument \"--bogus\"\nusage:"},
      {{"--model", "7"}, 2, "", "kova-remote-sim: --model is 6, 12 or both, not \"7\"\nusage:"},
      {{"--model"}, 2, "", "kova-remote-sim: --model needs 6, 12 or both\nusage:"},
      {{"--link"}, 2, "", "kova-remote-sim: --link needs a path\nusage:"},
      {{"--log"}, 2, "", "kova-remote-sim: --log needs a file name\nusage:"},
  };
  for (const SimCall& call : calls) {
    SCOPED_TRACE(testing::PrintToString(call.args));
    std::vector<std::string> args = call.args;
    args.insert(args.begin(), KOVA_REMOTE_SIM);
    testing_process::ChildSetup setup;
    setup.out = (dir / "out").string();
    setup.err = (dir / "err").string();
    const pid_t child = testing_process::StartChild(args, setup);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), call.status);
    const std::string out = Read(dir / "out");
    const std::string err = Read(dir / "err");
    EXPECT_EQ(out.substr(0, call.out.size()), call.out);
    EXPECT_EQ(err.substr(0, call.err.size()), call.err);
    if (call.out.empty()) {
      EXPECT_EQ(out, "");
    }
    if (call.err.empty()) {
      EXPECT_EQ(err, "");
    }
  }
}

TEST_F(RemoteSimTest, LogsTheKeysKovaSendsAndAnswersThem) {
  fs::path link = dir / "com1";
  fs::path log = dir / "remote.log";
  Start({"--link", link.string(), "--log", log.string(), "--answer"});
  ASSERT_TRUE(PtyPair::WaitFor([&] { return fs::is_symlink(link); }));

  TermiosSerialDriver driver(DriverOn(link.string()));
  MonotonicTickClock clock;
  kova::SettingsRecord settings;
  settings.CommPort = 1;
  RemoteLink remote(driver, clock, settings);
  std::vector<SendStage> stages;
  auto report = [&stages](SendStage stage) { stages.push_back(stage); };

  EXPECT_TRUE(remote.SendKeyCode(14, report).Ok());  // "TV"
  EXPECT_EQ(stages.back(), SendStage::kSent);
  EXPECT_THAT(stages, Contains(SendStage::kReadingAck));
  // The simulator keeps the terminal while KOVA closes and opens it again.
  remote.CloseRemotePort();
  stages.clear();
  EXPECT_TRUE(remote.SendKeyCode(48, report).Ok());  // "0 "
  EXPECT_EQ(stages.back(), SendStage::kSent);
  remote.CloseRemotePort();

  // Only the keys: on a machine busy enough to make a wait late, the link
  // sends a key again from its break and the broken try shows as strays.
  auto keys = [&] {
    std::vector<std::string> found;
    for (const std::string& entry : LogEntries(log)) {
      if (entry.rfind("key ", 0) == 0) found.push_back(entry);
    }
    return found;
  };
  ASSERT_TRUE(PtyPair::WaitFor([&] { return keys().size() >= 2; }));
  EXPECT_THAT(keys(), ElementsAre("key 14 TV", "key 48 0"));
  EXPECT_EQ(Stop(SIGTERM), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(RemoteSimTest, NamesTheKeysOfTheModelAndResyncsAfterStrayBytes) {
  fs::path log = dir / "remote.log";
  Start({"--model", "12", "--log", log.string()});
  const std::string slave = PrintedPty();
  ASSERT_FALSE(slave.empty()) << "the simulator names its pseudo-terminal";

  TermiosSerialDriver driver(DriverOn(slave));
  int16_t irq = 0;
  ASSERT_TRUE(driver.SerialOpen(1, irq, 8, 0, 1, 4800, 0, 0)) << driver.LastError();
  ASSERT_TRUE(driver.SerialWrite("\xBC\xBC\x03"));
  ASSERT_TRUE(driver.SerialWrite("\x41"));
  ASSERT_TRUE(driver.SerialWrite("\xBC\x41"));
  ASSERT_TRUE(driver.SerialWrite("\xBC\xBC\x22"));
  ASSERT_TRUE(driver.SerialWrite("\xBC\xBC\xC8"));
  // A key sent again after a try cut short at its first preamble byte.
  ASSERT_TRUE(driver.SerialWrite("\xBC\xBC\xBC\x03"));

  ASSERT_TRUE(LogHas(log, 8));
  EXPECT_THAT(LogEntries(log),
              ElementsAre("key 3 VOL \u25B2", "stray 0x41", "stray 0xBC", "stray 0x41",
                          "key 34 CH \u25BC", "key 200 ?", "stray 0xBC", "key 3 VOL \u25B2"));
  driver.SerialClose();
  EXPECT_EQ(Stop(SIGINT), 0);
}

// With both models the key is named on each remote where the two differ, for
// a sender that can switch models while it runs.
TEST_F(RemoteSimTest, NamesTheKeysOnBothModels) {
  fs::path log = dir / "remote.log";
  Start({"--model", "both", "--log", log.string()});
  const std::string slave = PrintedPty();
  ASSERT_FALSE(slave.empty()) << "the simulator names its pseudo-terminal";

  TermiosSerialDriver driver(DriverOn(slave));
  int16_t irq = 0;
  ASSERT_TRUE(driver.SerialOpen(1, irq, 8, 0, 1, 4800, 0, 0)) << driver.LastError();
  ASSERT_TRUE(driver.SerialWrite("\xBC\xBC\x03\xBC\xBC\x1A\xBC\xBC\x1F\xBC\xBC\x0E\xBC\xBC\xC8"));
  ASSERT_TRUE(LogHas(log, 5));
  EXPECT_THAT(LogEntries(log), ElementsAre("key 3 MUTE (6-DEV), VOL \u25B2 (12-DEV)", "key 26 1",
                                           "key 31 ? (6-DEV), TV (12-DEV)",
                                           "key 14 TV (6-DEV), TUNER (12-DEV)", "key 200 ?"));
  driver.SerialClose();
  EXPECT_EQ(Stop(SIGTERM), 0);
}

#endif  // KOVA_REMOTE_SIM

}  // namespace
}  // namespace kova::link
