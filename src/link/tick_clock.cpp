#include "link/tick_clock.h"

namespace kova::link {

[[gnu::hot]] int32_t TicksAhead(int32_t from, int32_t to) {
  int32_t ahead = (to - from) % kTicksPerDay;
  return ahead < 0 ? ahead + kTicksPerDay : ahead;
}

[[gnu::hot]] bool TickStillAhead(int32_t from, int32_t to) {
  int32_t ahead = TicksAhead(from, to);
  return ahead != 0 && ahead < kTicksPerDay / 2;
}

[[gnu::hot]] double WaitTicks(TickClock& clock, int n) {
  if (n <= 0) return 0;
  // The count is read once: the next boundary is start + 1, and n ticks after
  // it the wait is over. Whatever part of the current tick is left comes on
  // top, hence between n and n + 1 periods.
  int32_t start = clock.Ticks();
  int32_t target = static_cast<int32_t>((static_cast<int64_t>(start) + 1 + n) % kTicksPerDay);
  if (clock.beforeWait) clock.beforeWait();
  clock.SleepUntilTick(target);
  // Across midnight the count starts again at 0: the difference is taken the
  // short way round the day.
  double late = clock.ExactTicks() - target;
  if (late > kTicksPerDay / 2.0) late -= kTicksPerDay;
  if (late < -kTicksPerDay / 2.0) late += kTicksPerDay;
  return late > 0 ? late : 0;
}

}  // namespace kova::link
