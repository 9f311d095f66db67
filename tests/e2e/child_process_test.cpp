// The programs the tests start die with the test: a test killed outright
// runs no destructor, and the simulator, kovad or the broker it started
// would go on holding a pseudo-terminal, a socket or a port.
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/simulated_remote.h"

namespace e2e {
namespace {

// Whether `pid` has ended: gone, or a zombie waiting for its new parent.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && line.compare(close + 1, 3, " Z ") == 0;
}

TEST(ChildProcess, AServerDiesWithTheTestKilledOutright) {
  ScratchFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const std::string link = folder.path + "/com1";
  int pids[2];
  ASSERT_EQ(pipe(pids), 0);
  // A test of its own, which starts the simulator and is then killed.
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    close(pids[0]);
    const pid_t server = kova::testing_process::StartChild(
        {kRemoteSim, "--link", link, "--log", folder.path + "/remote.log"});
    if (write(pids[1], &server, sizeof server) != sizeof server) _exit(1);
    pause();
    _exit(0);
  }
  close(pids[1]);
  pid_t server = -1;
  const ssize_t got = read(pids[0], &server, sizeof server);
  close(pids[0]);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof server));
  ASSERT_GT(server, 0);
  // The simulator is up and serving its link before the test dies.
  ASSERT_TRUE(SimulatedRemote::Eventually([&] { return std::filesystem::exists(link); }));
  ASSERT_FALSE(Ended(server));

  kill(test, SIGKILL);
  waitpid(test, nullptr, 0);
  const bool ended = SimulatedRemote::Eventually([&] { return Ended(server); });
  if (!ended) kill(server, SIGKILL);
  EXPECT_TRUE(ended) << "the simulator outlived the test that started it";
}

}  // namespace
}  // namespace e2e
