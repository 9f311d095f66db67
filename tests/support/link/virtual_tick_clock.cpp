/*
 * One subtick total that runs on past midnight drives the clock: readings reduce it to the day's
 * count, sleeps push it forward.
 */
#include "link/virtual_tick_clock.h"

namespace kova::link {

VirtualTickClock::VirtualTickClock(int32_t startTick, int64_t phase)
    : now_(static_cast<int64_t>(startTick) * kSubticks + phase) {}

int32_t VirtualTickClock::Ticks() {
  return static_cast<int32_t>((now_ / kSubticks) % kTicksPerDay);
}

double VirtualTickClock::ExactTicks() {
  return static_cast<double>(now_ % (static_cast<int64_t>(kTicksPerDay) * kSubticks)) / kSubticks;
}

void VirtualTickClock::SleepUntilTick(int32_t target) {
  int32_t from = Ticks();
  int64_t start = now_;
  if (TickStillAhead(from, target)) {
    // Dividing first drops the phase: from 1000400, three ticks ahead gives 1003000, a sleep of
    // 2600 subticks.
    now_ = (now_ / kSubticks + TicksAhead(from, target)) * kSubticks;
  }
  // Looked up before the count goes up, so WakeLate(0) hits the next sleep, even one whose target
  // has passed.
  if (auto late = lateWakes_.find(sleepCount_); late != lateWakes_.end()) {
    now_ += late->second;
    lateWakes_.erase(late);
  }
  ++sleepCount_;
  sleeps_.push_back({from, target, now_ - start});
}

}  // namespace kova::link
