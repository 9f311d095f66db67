// Debian's own broker (/usr/sbin/mosquitto) for the tests and the benches:
// started on a free port of 127.0.0.1 with a configuration and persistence
// in a scratch folder of its own, stopped and started again on the same port
// and store (a restart keeps the sessions and retained messages, as a real
// broker's would), and ended by its pid.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/child_process.h"

namespace kova::testing_mqtt {

inline constexpr const char* kMosquitto = "/usr/sbin/mosquitto";
inline constexpr const char* kMosquittoPasswd = "/usr/bin/mosquitto_passwd";

// A TCP port nobody listens on just now (the kernel's choice).
inline int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(s);
  return port;
}

// True when something accepts connections on 127.0.0.1:port.
inline bool Listening(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

// A second listener, with TLS: the broker's certificate and key, the CA it
// checks clients' certificates against, and whether it demands one.
struct TlsListener {
  std::string caFile, certFile, keyFile;
  bool requireCertificate = false;
};

struct BrokerOptions {
  // "user" -> "password" pairs; none: anonymous clients are welcome.
  std::vector<std::pair<std::string, std::string>> users;
  // Besides the plain listener (which the tests' own clients use).
  std::optional<TlsListener> tls;
};

class MosquittoBroker {
 public:
  explicit MosquittoBroker(BrokerOptions options = {}) : options_(std::move(options)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kova-broker.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    if (!WriteConfig()) return;
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
      port_ = FreePort();
      while (options_.tls && (tlsPort_ == 0 || tlsPort_ == port_)) tlsPort_ = FreePort();
      WriteListener();
      Start();
    }
  }
  ~MosquittoBroker() {
    Stop();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  bool Running() const { return pid_ > 0; }
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
  // The TLS listener's, when there is one.
  int TlsPort() const { return tlsPort_; }
  std::string TlsUrl() const { return "mqtts://127.0.0.1:" + std::to_string(tlsPort_); }
  const std::filesystem::path& Folder() const { return folder_; }

  // Starts the broker (again) on the same port and store; true once it listens.
  bool Start() {
    if (pid_ > 0) return true;
    const std::string log = (folder_ / "stderr.log").string();
    // It dies with the test, should the test be killed outright.
    testing_process::ChildSetup setup;
    setup.in = "/dev/null";
    setup.out = log;
    setup.err = log;
    setup.append = true;
    const pid_t pid = testing_process::StartChild(
        {kMosquitto, "-c", (folder_ / "mosquitto.conf").string()}, setup);
    if (pid < 0) return false;
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Listening(port_) || (options_.tls && !Listening(tlsPort_))) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
        if (waitpid(pid_, &status, WNOHANG) == 0) {
          kill(pid_, SIGKILL);
          waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;  // the port was taken, or the broker refused its configuration
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Ends the broker as a service manager would (SIGTERM: it saves its store),
  // or at once with SIGKILL (what it had not saved is lost).
  void Stop(int signal = SIGTERM) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // What the broker wrote to its log.
  std::string Log() const {
    std::ifstream in(folder_ / "stderr.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  bool WriteConfig() {
    // A broker started as root drops to the user named here; the store in
    // our folder must stay writable for it, so it stays who we are.
    const passwd* me = getpwuid(getuid());
    std::ostringstream conf;
    conf << "user " << (me != nullptr ? me->pw_name : "root") << "\n"
         << "persistence true\n"
         << "persistence_location " << folder_.string()
         << "/\n"
         // The store is written after every change, so a broker killed
         // outright loses as little as it can.
         << "autosave_on_changes true\n"
         << "autosave_interval 1\n"
         << "log_dest stderr\n"
         << "log_type error\nlog_type warning\nlog_type notice\n"
         << "connection_messages true\n"
         << "max_queued_messages 10000\n"
         // Small packets go out at once, as on a tuned home broker; the
         // benches measure against this broker's own round trip.
         << "set_tcp_nodelay true\n";
    if (options_.users.empty()) {
      conf << "allow_anonymous true\n";
    } else {
      conf << "allow_anonymous false\n"
           << "password_file " << (folder_ / "passwords").string() << "\n";
      // Clear text first, then hashed in place by mosquitto_passwd -U, so no
      // password stands in an argument list.
      {
        std::ofstream passwords(folder_ / "passwords");
        for (const auto& [user, password] : options_.users)
          passwords << user << ":" << password << "\n";
      }
      std::filesystem::permissions(folder_ / "passwords", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);
      const std::string command = std::string(kMosquittoPasswd) + " -U " +
                                  (folder_ / "passwords").string() + " 2>/dev/null";
      if (std::system(command.c_str()) != 0) return false;
    }
    settings_ = conf.str();
    return true;
  }

  void WriteListener() {
    std::ofstream conf(folder_ / "mosquitto.conf");
    conf << "listener " << port_ << " 127.0.0.1\n" << settings_;
    if (const std::optional<TlsListener>& tls = options_.tls) {
      // What follows a listener line is that listener's own.
      conf << "listener " << tlsPort_ << " 127.0.0.1\n"
           << "cafile " << tls->caFile << "\n"
           << "certfile " << tls->certFile << "\n"
           << "keyfile " << tls->keyFile << "\n"
           << "require_certificate " << (tls->requireCertificate ? "true" : "false") << "\n";
    }
  }

  BrokerOptions options_;
  std::string settings_;  // everything but the listener
  std::filesystem::path folder_;
  int port_ = 0;
  int tlsPort_ = 0;
  pid_t pid_ = -1;
};

}  // namespace kova::testing_mqtt
