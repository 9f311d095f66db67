// The PC clock tick: 1,193,182 / 65,536 Hz, counted since local midnight.
#pragma once

#include <cstdint>
#include <functional>

namespace kova::link {

inline constexpr int32_t kTicksPerDay = 1573040;
inline constexpr double kTickSeconds = 65536.0 / 1193182.0;

class TickClock {
 public:
  virtual ~TickClock() = default;
  // Ticks since local midnight, 0 to kTicksPerDay - 1.
  virtual int32_t Ticks() = 0;
  // Blocks until the tick count equals `target` (taken modulo a day). A target
  // that lies up to half a day behind the count has been reached already: a
  // wake-up that came late must not turn into a wait for the next day.
  virtual void SleepUntilTick(int32_t target) = 0;
  // Ticks since local midnight with the part of the current tick that has
  // passed, 0 up to kTicksPerDay. A clock that counts whole ticks only says
  // Ticks(), and then cannot tell a wake-up late by less than a tick.
  virtual double ExactTicks() { return Ticks(); }

  // Called by WaitTicks before every blocking wait, so that the screen is
  // presented first and status texts show during the wait.
  std::function<void()> beforeWait;
};

// Returns at once for n = 0; otherwise waits for the next tick boundary and
// then n further ticks: at least n and at most n + 1 tick periods. The target
// count wraps at midnight. Returns how late the wait ended, in ticks after the
// boundary it waited for: next to nothing, unless the process was stopped or
// not given the processor in time. 0 for n = 0.
double WaitTicks(TickClock& clock, int n);

// How many ticks lie ahead from count `from` to count `to`, across midnight:
// 0 to kTicksPerDay - 1.
int32_t TicksAhead(int32_t from, int32_t to);

// Whether count `to` is still ahead of count `from` (less than half a day
// ahead); a target at or behind the count has been reached.
bool TickStillAhead(int32_t from, int32_t to);

}  // namespace kova::link
