#include "link/monotonic_tick_clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#include <limits>

namespace kova::link {
namespace {

// One tick is kTickNs / kTickRate nanoseconds; kept as a fraction so the tick
// boundaries stay exact however long the program runs.
constexpr int64_t kTickNs = 65536LL * 1000000000LL;
constexpr int64_t kTickRate = 1193182;
constexpr int64_t kNsPerSecond = 1000000000LL;

__extension__ typedef __int128 Wide;

int64_t ReadClock(clockid_t id, struct timespec* ts) {
  clock_gettime(id, ts);
  return static_cast<int64_t>(ts->tv_sec) * kNsPerSecond + ts->tv_nsec;
}

// The wall clock and the monotonic clock at one moment: the wall reading
// taken between two monotonic ones, the tightest pair of a few tries, its
// monotonic time the middle of the two.
struct ClockPair {
  int64_t monotonicNs;
  struct timespec wall;
};

ClockPair ReadClocksTogether() {
  constexpr int kTries = 4;
  ClockPair best{};
  int64_t bestGap = std::numeric_limits<int64_t>::max();
  for (int i = 0; i < kTries; ++i) {
    struct timespec before, wall, after;
    const int64_t m0 = ReadClock(CLOCK_MONOTONIC, &before);
    ReadClock(CLOCK_REALTIME, &wall);
    const int64_t m1 = ReadClock(CLOCK_MONOTONIC, &after);
    if (m1 - m0 < bestGap) {
      bestGap = m1 - m0;
      best = {m0 + (m1 - m0) / 2, wall};
    }
  }
  return best;
}

// The local time of day of a wall-clock reading, in nanoseconds. The first
// localtime_r loads the time zone, which takes a while: it comes after both
// clocks are read, so it cannot shift the grid.
int64_t LocalNsSinceMidnight(const struct timespec& wall) {
  struct tm local;
  localtime_r(&wall.tv_sec, &local);
  int64_t seconds = local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
  return seconds * kNsPerSecond + wall.tv_nsec;
}

// Waits are tick-exact only if the kernel wakes the process at its deadline:
// the default slack of 50 us would be added to every wake-up.
void AskForExactWakeUps() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

}  // namespace

MonotonicTickClock::MonotonicTickClock() {
  AskForExactWakeUps();
  const ClockPair now = ReadClocksTogether();
  midnightNs_ = now.monotonicNs - LocalNsSinceMidnight(now.wall);
}

MonotonicTickClock::MonotonicTickClock(int64_t nsSinceMidnight)
    : midnightNs_(MonotonicNs() - nsSinceMidnight) {
  AskForExactWakeUps();
}

int64_t MonotonicTickClock::MonotonicNs() {
  struct timespec ts;
  return ReadClock(CLOCK_MONOTONIC, &ts);
}

int64_t MonotonicTickClock::TicksAt(int64_t monotonicNs) const {
  Wide since = static_cast<Wide>(monotonicNs) - midnightNs_;
  if (since < 0) return 0;
  return static_cast<int64_t>(since * kTickRate / kTickNs);
}

double MonotonicTickClock::ExactTicksAt(int64_t monotonicNs) const {
  Wide since = static_cast<Wide>(monotonicNs) - midnightNs_;
  if (since < 0) return 0;
  Wide scaled = since * kTickRate;
  auto whole = static_cast<int64_t>(scaled / kTickNs);
  double part = static_cast<double>(static_cast<int64_t>(scaled % kTickNs)) / kTickNs;
  return static_cast<double>(whole % kTicksPerDay) + part;
}

int64_t MonotonicTickClock::TickStartNs(int64_t tick) const {
  // Rounded up, so that the tick has really begun at the time returned.
  Wide offset = (static_cast<Wide>(tick) * kTickNs + kTickRate - 1) / kTickRate;
  return midnightNs_ + static_cast<int64_t>(offset);
}

[[gnu::hot]] int32_t MonotonicTickClock::Ticks() {
  return static_cast<int32_t>(TicksAt(MonotonicNs()) % kTicksPerDay);
}

[[gnu::hot]] double MonotonicTickClock::ExactTicks() { return ExactTicksAt(MonotonicNs()); }

[[gnu::hot]] void MonotonicTickClock::SleepUntilTick(int32_t target) {
  for (;;) {
    int64_t now = TicksAt(MonotonicNs());
    auto count = static_cast<int32_t>(now % kTicksPerDay);
    if (!TickStillAhead(count, target)) return;
    int64_t wake = TickStartNs(now + TicksAhead(count, target));
    if (sleepUntil) {
      sleepUntil(wake);
      continue;
    }
    struct timespec deadline;
    deadline.tv_sec = static_cast<time_t>(wake / kNsPerSecond);
    deadline.tv_nsec = static_cast<long>(wake % kNsPerSecond);
    int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    // A signal only interrupts the sleep; the loop sleeps again for what is
    // left. Any other failure would make the loop spin, so give up the wait.
    if (rc != 0 && rc != EINTR) return;
  }
}

}  // namespace kova::link
