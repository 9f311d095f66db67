// The real clock tick: counted since local midnight, timed by CLOCK_MONOTONIC.
#pragma once

#include <cstdint>
#include <functional>

#include "link/tick_clock.h"

namespace kova::link {

// The count is anchored once, at construction, to the local wall time, and
// from then on follows the monotonic clock: setting the system time or a
// daylight-saving change does not make a wait jump. Waits sleep with
// clock_nanosleep on an absolute monotonic deadline, never spin.
class MonotonicTickClock : public TickClock {
 public:
  // The count starts at the local time of day now. Both constructors set the
  // process's timer slack to its least, so that waits wake on time.
  MonotonicTickClock();
  // The count starts `nsSinceMidnight` nanoseconds into the day.
  explicit MonotonicTickClock(int64_t nsSinceMidnight);

  int32_t Ticks() override;
  void SleepUntilTick(int32_t target) override;
  double ExactTicks() override;

  // CLOCK_MONOTONIC now, in nanoseconds.
  static int64_t MonotonicNs();
  // Ticks since the anchoring midnight at monotonic time `monotonicNs`,
  // without the wrap at the end of the day.
  int64_t TicksAt(int64_t monotonicNs) const;
  // The same with the part of the tick that has passed, and wrapped at the
  // end of the day as the count is.
  double ExactTicksAt(int64_t monotonicNs) const;
  // The monotonic time at which tick `tick` (counted as TicksAt counts) begins.
  int64_t TickStartNs(int64_t tick) const;

  // How a wait sleeps: until CLOCK_MONOTONIC reaches the time given, in
  // nanoseconds. Returning early only costs another call for what is left.
  // Unset: clock_nanosleep. The program's sleeps read the terminal meanwhile,
  // so that input keeps the time it came at while a key is being sent.
  std::function<void(int64_t monotonicNs)> sleepUntil;

 private:
  int64_t midnightNs_ = 0;  // CLOCK_MONOTONIC at the anchoring midnight; may be negative
};

}  // namespace kova::link
