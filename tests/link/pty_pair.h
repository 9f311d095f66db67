// A pseudo-terminal for the serial tests: the master is the far end of the
// "cable", and the test keeps a slave descriptor of its own to look at the
// line settings and to keep the terminal alive.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace kova::link {

class PtyPair {
 public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char name[256];
    if (ptsname_r(master_, name, sizeof name) != 0) return;
    slavePath_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() {
    if (slave_ >= 0) close(slave_);
    CloseMaster();
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool Ok() const { return master_ >= 0 && slave_ >= 0; }
  const std::string& SlavePath() const { return slavePath_; }
  int Master() const { return master_; }
  int Slave() const { return slave_; }

  struct termios Line() const {
    struct termios line {};
    tcgetattr(slave_, &line);
    return line;
  }

  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // Sends `bytes` from the far end and waits until the slave side holds them
  // all (the terminal hands them over asynchronously).
  bool SendToSlave(const std::string& bytes) {
    int before = Waiting();
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      return false;
    }
    return WaitFor([&] { return Waiting() >= before + static_cast<int>(bytes.size()); });
  }

  // Reads from the far end until `count` bytes have come or 5 s have passed.
  std::string ReadAtMaster(size_t count) {
    std::string got;
    WaitFor([&] {
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
      return got.size() >= count;
    });
    return got;
  }

  // Bytes received on the slave side and not yet read.
  int Waiting() const {
    int waiting = 0;
    ioctl(slave_, FIONREAD, &waiting);
    return waiting;
  }

  template <typename Condition>
  static bool WaitFor(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace kova::link
