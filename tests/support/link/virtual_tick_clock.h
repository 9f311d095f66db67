// A clock for tests: time stands still until someone sleeps or advances it,
// and every sleep is recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "link/tick_clock.h"

namespace kova::link {

class VirtualTickClock : public TickClock {
 public:
  // Time is kept in subticks so that a test can start part way into a tick.
  static constexpr int64_t kSubticks = 1000;

  struct Sleep {
    int32_t fromTick;        // the count when the sleep began
    int32_t target;          // the count asked for
    int64_t lengthSubticks;  // how long the sleep lasted
  };

  // Starts at count `startTick`, `phase` subticks into that tick.
  explicit VirtualTickClock(int32_t startTick = 0, int64_t phase = 0);

  int32_t Ticks() override;
  // Jumps forward to the first moment of tick `target`.
  void SleepUntilTick(int32_t target) override;

  // Lets time pass outside a sleep.
  void Advance(int64_t subticks) { now_ += subticks; }
  // Subticks since midnight of the first day; does not wrap.
  int64_t Now() const { return now_; }
  // Subticks into the current tick.
  int64_t Phase() const { return now_ % kSubticks; }

  const std::vector<Sleep>& Sleeps() const { return sleeps_; }
  void ClearSleeps() { sleeps_.clear(); }

 private:
  int64_t now_;
  std::vector<Sleep> sleeps_;
};

}  // namespace kova::link
