// A pseudo-terminal for the benches: the program side (slave) is what a
// VtTerminal runs on, and a thread reads the other side away, as a terminal
// emulator would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "forms/term/vt_terminal.h"

namespace bench {

class PtySink {
 public:
  // `record`: keep what is read, cut where the output paused (see Recorded).
  explicit PtySink(bool record = false) : record_(record) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master_);
    unlockpt(master_);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &ws);
    reader_ = std::thread([this] {
      // Named, so that a profile tells it from the program's own thread.
      pthread_setname_np(pthread_self(), "pty-reader");
      char buffer[65536];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes_ += n;
        if (record_) {
          const auto now = std::chrono::steady_clock::now();
          std::lock_guard<std::mutex> lock(mutex_);
          if (pieces_.empty() || now - last_ > std::chrono::milliseconds(5)) pieces_.emplace_back();
          pieces_.back().append(buffer, static_cast<size_t>(n));
          last_ = now;
        }
      }
    });
  }
  ~PtySink() {
    stop_ = true;
    reader_.join();
    close(slave_);
    close(master_);
  }
  PtySink(const PtySink&) = delete;
  PtySink& operator=(const PtySink&) = delete;

  int Slave() const { return slave_; }
  int Master() const { return master_; }
  bool Ok() const { return master_ >= 0 && slave_ >= 0; }
  // Bytes the program side wrote and the reader took so far.
  int64_t Bytes() const { return bytes_; }
  // What was read since the last call, once the output has paused for a
  // while, in the pieces that came 5 ms or more apart.
  std::vector<std::string> Recorded() {
    int64_t seen = -1;
    while (seen != bytes_) {
      seen = bytes_;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> pieces;
    pieces.swap(pieces_);
    return pieces;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> bytes_{0};
  bool record_ = false;
  std::mutex mutex_;
  std::vector<std::string> pieces_;
  std::chrono::steady_clock::time_point last_{};
  std::thread reader_;
};

// The real terminal on the pty, in 16 colours as xterm; with `handleSignals`,
// its signals handled as the program has them (one such terminal in a
// process at most).
inline std::unique_ptr<forms::term::VtTerminal> OpenOnPty(const PtySink& pty,
                                                          bool handleSignals = false) {
  forms::term::VtOptions options;
  options.handleSignals = handleSignals;
  options.colourMode = forms::term::ColourMode::k16;
  options.termType = "xterm";
  return forms::term::VtTerminal::OpenOn(pty.Slave(), pty.Slave(), options);
}

}  // namespace bench
