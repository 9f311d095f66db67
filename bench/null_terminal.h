// A terminal for the benchmarks: the real VT writer's output goes to
// /dev/null (so what is measured is composing, diffing and writing), and
// input comes from a queue the benchmark fills.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "forms/term/vt_writer.h"
#include "forms/terminal.h"
#include "link/monotonic_tick_clock.h"

namespace bench {

// Lets a benchmark drive an application without a real screen or keyboard: events go in through
// Push, come out of WaitEvent in the same order, and each Present adds to two running totals. The
// totals are never reset, so a caller measuring one stretch reads them before and after and
// subtracts.
class NullTerminal : public forms::Terminal {
 public:
  explicit NullTerminal(forms::term::ColourMode mode = forms::term::ColourMode::k16)
      : writer_(mode), fd_(open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
  ~NullTerminal() override {
    if (fd_ >= 0) close(fd_);
  }
  // The destructor closes fd_, so a copy would close the same descriptor twice.
  NullTerminal(const NullTerminal&) = delete;
  NullTerminal& operator=(const NullTerminal&) = delete;

  using forms::Terminal::Present;
  void Present(const forms::Screen& screen, forms::RowSet changed) override {
    out_.clear();
    writer_.Render(screen, out_, changed);
    // Counts what was composed, not what write accepted, so the total holds even if /dev/null did
    // not open.
    bytes_ += static_cast<int64_t>(out_.size());
    // Counts a present that produced no bytes too.
    ++presents_;
    if (fd_ >= 0 && !out_.empty()) {
      [[maybe_unused]] const ssize_t n = write(fd_, out_.data(), out_.size());
    }
  }
  // The timeout is ignored: an empty queue gives a default event at once, so a benchmark never
  // sleeps here.
  forms::InputEvent WaitEvent(int) override {
    if (queue_.empty()) {
      forms::InputEvent none;
      return none;
    }
    forms::InputEvent e = queue_.front();
    queue_.pop_front();
    return e;
  }
  void ClearScreen() override {}
  void Tone(int, int) override {}
  void SetPointerShape(int) override {}
  int64_t NowMs() override { return kova::link::MonotonicTickClock::MonotonicNs() / 1000000; }

  void Push(const forms::InputEvent& e) { queue_.push_back(e); }
  int64_t Bytes() const { return bytes_; }
  int Presents() const { return presents_; }

 private:
  forms::term::VtWriter writer_;
  int fd_;
  std::string out_;
  std::deque<forms::InputEvent> queue_;
  int64_t bytes_ = 0;
  int presents_ = 0;
};

}  // namespace bench
