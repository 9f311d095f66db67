// A clock for tests: time stands still until someone sleeps or advances it,
// and every sleep is recorded.
#pragma once

#include <cstdint>
#include <map>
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
  // Jumps forward to the first moment of tick `target`, or later as WakeLate
  // says.
  void SleepUntilTick(int32_t target) override;
  double ExactTicks() override;

  // Sleep number `nth` from now (0: the next one) ends `subticks` after the
  // moment it waits for, as when the process is stopped or not run in time.
  void WakeLate(int nth, int64_t subticks) { lateWakes_[sleepCount_ + nth] = subticks; }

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
  int64_t sleepCount_ = 0;                // sleeps since the start, cleared or not
  std::map<int64_t, int64_t> lateWakes_;  // by sleep number: subticks late
};

}  // namespace kova::link
