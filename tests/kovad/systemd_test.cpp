// kovad under a service manager: the socket it is handed, and what it tells
// the manager (READY=1, STATUS=, STOPPING=1).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kovad_process.h"

namespace kova::kovadtest {
namespace {

using ::testing::HasSubstr;

// The manager's end of NOTIFY_SOCKET: a datagram socket at `path`.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~NotifySocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  // The messages until one holds `text`; all of them, joined.
  std::string Until(const std::string& text) {
    std::string all;
    while (all.find(text) == std::string::npos) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 20000) != 1) break;
      char message[4096];
      const ssize_t n = recv(fd_, message, sizeof message, 0);
      if (n <= 0) break;
      all.append(message, static_cast<std::size_t>(n)).append("\n");
    }
    return all;
  }

 private:
  int fd_ = -1;
};

TEST(KovadSystemdTest, TheServiceManagersSocketIsTakenAndEveryStateIsTold) {
  const std::string activate = "/usr/bin/systemd-socket-activate";
  if (!std::filesystem::exists(activate)) GTEST_SKIP() << "no systemd-socket-activate";
  e2e::RemoteOnCom1 remote;
  ASSERT_TRUE(remote.remote.Ready());
  const std::string folder = remote.folder.path;
  const std::string socketPath = folder + "/activated.sock";
  NotifySocket notify(folder + "/notify");
  ASSERT_TRUE(notify.Ok());
  std::vector<std::string> argv = {activate, "-l", socketPath};
  std::vector<std::string> env =
      SafeEnvironment(remote.link, {"NOTIFY_SOCKET=" + folder + "/notify"});
  // systemd-socket-activate hands these on to kovad.
  for (const std::string& e : env) argv.insert(argv.end(), {"-E", e});
  argv.push_back(kKovad);
  const pid_t manager = Spawn(argv, env, folder, folder + "/out", folder + "/err");
  ASSERT_TRUE(
      e2e::SimulatedRemote::Eventually([&] { return std::filesystem::exists(socketPath); }));

  // The first client starts kovad, on the socket it was given: kovad made
  // none of its own (its default path is not this one).
  LineSocket client(socketPath);
  ASSERT_TRUE(client.Ok());
  EXPECT_EQ(client.Line().rfind("kovad 1 ", 0), 0u) << ReadWhole(folder + "/err");
  EXPECT_THAT(notify.Until("READY=1"), HasSubstr("READY=1"));
  client.Write("send tv\n");
  EXPECT_EQ(client.LinesUntil("result").back(), "result 1 ok");
  EXPECT_THAT(notify.Until("STATUS=last request: ok"), HasSubstr("STATUS=last request: ok"));

  kill(manager, SIGTERM);  // the activator passes it on to kovad
  EXPECT_THAT(notify.Until("STOPPING=1"), HasSubstr("STOPPING=1"));
  WaitExit(manager);
  EXPECT_THAT(remote.remote.Log(), HasSubstr("key 14 TV"));
}

}  // namespace
}  // namespace kova::kovadtest
