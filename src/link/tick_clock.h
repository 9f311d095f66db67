// The PC clock tick: 1,193,182 / 65,536 Hz, counted since local midnight.
#pragma once

#include <cstdint>
#include <functional>

namespace link {

inline constexpr int32_t kTicksPerDay = 1573040;
inline constexpr double kTickSeconds = 65536.0 / 1193182.0;

class TickClock {
 public:
  virtual ~TickClock() = default;
  // Ticks since local midnight, 0 to kTicksPerDay - 1.
  virtual int32_t Ticks() = 0;
  // Blocks until the tick count equals `target` (taken modulo a day).
  virtual void SleepUntilTick(int32_t target) = 0;

  // Called before every blocking wait, so that the screen is presented first
  // and status texts show during the wait.
  std::function<void()> beforeWait;
};

// Returns at once for n = 0; otherwise waits for the next tick boundary and
// then n further ticks: at least n and at most n + 1 tick periods.
void WaitTicks(TickClock& clock, int n);

}  // namespace link
