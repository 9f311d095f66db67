// The real kovad for a test: on a simulated remote's pseudo-terminal, with a
// socket in the test's scratch folder, every COM port named safely, stopped
// by its pid.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/child_process.h"
#include "e2e/support/simulated_remote.h"

namespace kova::kovadtest {

inline const std::string kKovad = KOVA_BUILD_DIR "/kovad";
inline const std::string kKovaSend = KOVA_BUILD_DIR "/kova-send";

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The environment of a program of ours under test: all four ports named, so
// nothing can fall back to the machine's own serial ports.
inline std::vector<std::string> SafeEnvironment(const std::string& com1,
                                                const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env = {"KOVA_COM1=" + com1,
                                  "KOVA_COM2=/nonexistent/kova-com2",
                                  "KOVA_COM3=/nonexistent/kova-com3",
                                  "KOVA_COM4=/nonexistent/kova-com4",
                                  "PATH=/usr/bin:/bin",
                                  "LANG=C.UTF-8"};
  for (const std::string& entry : extra) {
    // An extra one takes the place of a default of the same name.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(entry);
  }
  return env;
}

// Starts `argv` in `folder` with `env`, its output and errors in files; it
// dies with the test. With `maxFiles`, it may hold as many descriptors at
// most.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& folder, const std::string& out, const std::string& err,
                   rlim_t maxFiles = 0) {
  testing_process::ChildSetup setup;
  setup.env = env;
  setup.folder = folder;
  setup.in = "/dev/null";
  setup.out = out;
  setup.err = err;
  setup.maxFiles = maxFiles;
  return testing_process::StartChild(argv, setup);
}

// The exit status of `pid`, -1 when it did not exit (a signal ended it).
inline int WaitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The key names a simulated remote's log holds, in order.
inline std::vector<std::string> KeysIn(const std::string& remoteLog) {
  std::vector<std::string> keys;
  std::istringstream lines(remoteLog);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string time, word, code, caption;
    if (!(words >> time >> word >> code) || word != "key") continue;
    std::getline(words >> std::ws, caption);
    keys.push_back(caption);
  }
  return keys;
}

// A connection to the socket, read line by line.
class LineSocket {
 public:
  explicit LineSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      error_ = errno;
      close(fd_);
      fd_ = -1;
    }
  }
  ~LineSocket() {
    if (fd_ >= 0) close(fd_);
  }
  LineSocket(const LineSocket&) = delete;
  LineSocket& operator=(const LineSocket&) = delete;

  bool Ok() const { return fd_ >= 0; }
  int Error() const { return error_; }
  int Fd() const { return fd_; }

  bool Write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // The next line without its LF; "<eof>" or "<timeout>" otherwise.
  std::string Line(int timeoutMs = 20000) {
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, timeoutMs) != 1) return "<timeout>";
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return "<eof>";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Lines up to and including the first that starts with `prefix`.
  std::vector<std::string> LinesUntil(const std::string& prefix, int timeoutMs = 20000) {
    std::vector<std::string> lines;
    for (;;) {
      lines.push_back(Line(timeoutMs));
      if (lines.back().rfind(prefix, 0) == 0 || lines.back()[0] == '<') return lines;
    }
  }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string buffer_;
};

// A remote on a pty, and kovad serving it as COM1.
class Kovad {
 public:
  // With `maxFiles`, the daemon may hold as many descriptors at most.
  explicit Kovad(std::vector<std::string> extraArgs = {}, std::vector<std::string> env = {},
                 rlim_t maxFiles = 0)
      : socketPath_(scratch_.folder.path + "/run/kovad.sock") {
    std::vector<std::string> argv = {kKovad, "--socket", socketPath_};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    if (!scratch_.remote.Ready()) return;
    pid_ = Spawn(argv, SafeEnvironment(scratch_.link, env), scratch_.folder.path,
                 Folder() + "/kovad.out", Folder() + "/kovad.err", maxFiles);
  }
  ~Kovad() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Kovad(const Kovad&) = delete;
  Kovad& operator=(const Kovad&) = delete;

  // Waits until the daemon answers on its socket; false when it never did.
  bool Answering() {
    return e2e::SimulatedRemote::Eventually([this] {
      LineSocket probe(socketPath_);
      return probe.Ok() && probe.Line(2000).rfind("kovad 1 ", 0) == 0;
    });
  }
  // Sends `sig` and gives back the exit status.
  int StopWith(int sig) {
    kill(pid_, sig);
    const int status = WaitExit(pid_);
    pid_ = -1;
    return status;
  }
  pid_t Pid() const { return pid_; }
  const std::string& SocketPath() const { return socketPath_; }
  const std::string& Folder() const { return scratch_.folder.path; }
  const std::string& Link() const { return scratch_.link; }
  std::string RemoteLog() const { return scratch_.remote.Log(); }
  std::string Errors() const { return ReadWhole(Folder() + "/kovad.err"); }
  // The key names the remote logged, in order.
  std::vector<std::string> KeysPressed() const { return KeysIn(RemoteLog()); }
  // The processor time the daemon has used so far (user and system), in
  // seconds.
  double CpuSeconds() const {
    std::istringstream stat(ReadWhole("/proc/" + std::to_string(pid_) + "/stat"));
    std::string field;
    // The name in parentheses may hold blanks: count from its end.
    std::getline(stat, field, ')');
    unsigned long long ticks[2] = {0, 0};
    for (int i = 3; i <= 15 && stat >> field; ++i) {
      if (i == 14) ticks[0] = std::stoull(field);
      if (i == 15) ticks[1] = std::stoull(field);
    }
    return static_cast<double>(ticks[0] + ticks[1]) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // Memory the daemon holds now, in KiB.
  long RssKiB() const {
    std::istringstream status(ReadWhole("/proc/" + std::to_string(pid_) + "/status"));
    std::string word;
    while (status >> word) {
      if (word == "VmRSS:") {
        long kib = 0;
        status >> kib;
        return kib;
      }
    }
    return -1;
  }

 private:
  e2e::RemoteOnCom1 scratch_;
  std::string socketPath_;
  pid_t pid_ = -1;
};

}  // namespace kova::kovadtest
