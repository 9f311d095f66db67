#include "link/virtual_tick_clock.h"

namespace kova::link {

VirtualTickClock::VirtualTickClock(int32_t startTick, int64_t phase)
    : now_(static_cast<int64_t>(startTick) * kSubticks + phase) {}

int32_t VirtualTickClock::Ticks() {
  return static_cast<int32_t>((now_ / kSubticks) % kTicksPerDay);
}

void VirtualTickClock::SleepUntilTick(int32_t target) {
  int32_t from = Ticks();
  int64_t start = now_;
  if (TickStillAhead(from, target)) {
    now_ = (now_ / kSubticks + TicksAhead(from, target)) * kSubticks;
  }
  sleeps_.push_back({from, target, now_ - start});
}

}  // namespace kova::link
