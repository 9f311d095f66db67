#include "link/tick_clock.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "link/monotonic_tick_clock.h"
#include "link/virtual_tick_clock.h"

namespace kova::link {
namespace {

constexpr int64_t kSub = VirtualTickClock::kSubticks;

struct WaitCase {
  const char* name;
  int32_t startTick;
  int64_t phase;  // subticks into the start tick
  int n;
  int32_t endTick;
  int64_t lengthSubticks;
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class WaitTicksTest : public testing::TestWithParam<WaitCase> {};

TEST_P(WaitTicksTest, WaitsForTheNextBoundaryAndThenNTicks) {
  const WaitCase& c = GetParam();
  VirtualTickClock clock(c.startTick, c.phase);
  std::vector<size_t> sleepsSeenBeforeWait;
  clock.beforeWait = [&] { sleepsSeenBeforeWait.push_back(clock.Sleeps().size()); };

  // A wait that ends on its boundary is not late at all.
  EXPECT_EQ(WaitTicks(clock, c.n), 0.0);

  EXPECT_EQ(clock.Ticks(), c.endTick);
  EXPECT_EQ(clock.Phase(), 0);
  ASSERT_EQ(clock.Sleeps().size(), 1u);
  EXPECT_EQ(clock.Sleeps()[0].lengthSubticks, c.lengthSubticks);
  // The screen is presented once, before the sleep.
  EXPECT_EQ(sleepsSeenBeforeWait, std::vector<size_t>{0});
  EXPECT_GE(c.lengthSubticks, c.n * kSub);
  EXPECT_LE(c.lengthSubticks, (c.n + 1) * kSub);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaitTicksTest,
    testing::Values(
        WaitCase{"OneTickJustAfterABoundaryLastsAlmostTwo", 100, 1, 1, 102, 2 * kSub - 1},
        WaitCase{"OneTickJustBeforeABoundaryLastsJustOverOne", 100, kSub - 1, 1, 102, kSub + 1},
        WaitCase{"TwoTicksFromMidTick", 100, kSub / 2, 2, 103, 2 * kSub + kSub / 2},
        WaitCase{"SixTicksFromABoundary", 100, 0, 6, 107, 7 * kSub},
        WaitCase{"FourTicksAtMidnight", kTicksPerDay - 1, 0, 4, 4, 5 * kSub},
        WaitCase{"OneTickInTheLastTickOfTheDay", kTicksPerDay - 1, kSub / 2, 1, 1, kSub + kSub / 2},
        WaitCase{"SixTicksAcrossMidnight", kTicksPerDay - 2, 200, 6, 5, 7 * kSub - 200}),
    [](const testing::TestParamInfo<WaitCase>& p) { return std::string(p.param.name); });

struct LateCase {
  const char* name;
  int32_t startTick;
  int64_t phase;
  int n;
  int64_t beforeSleep;  // subticks that pass while the screen is presented
  int64_t lateWake;     // subticks the sleep ends after its target
  double late;          // what the wait says, in ticks
};

void PrintTo(const LateCase& c, std::ostream* out) { *out << c.name; }

class LateWaitTest : public testing::TestWithParam<LateCase> {};

TEST_P(LateWaitTest, SaysHowLateTheWaitEnded) {
  const LateCase& c = GetParam();
  VirtualTickClock clock(c.startTick, c.phase);
  clock.beforeWait = [&] { clock.Advance(c.beforeSleep); };
  clock.WakeLate(0, c.lateWake);
  EXPECT_NEAR(WaitTicks(clock, c.n), c.late, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LateWaitTest,
    testing::Values(LateCase{"WokenLate", 100, 300, 2, 0, 600, 0.6},
                    LateCase{"WokenLateAfterMidnight", kTicksPerDay - 1, 500, 1, 0, 250, 0.25},
                    LateCase{"StoppedForSeconds", 100, 0, 1, 0, 40 * kSub, 40.0},
                    // The target had passed before the sleep began.
                    LateCase{"SlowBeforeTheSleep", 100, 0, 1, 3 * kSub + 100, 0, 1.1},
                    LateCase{"SlowBeforeTheSleepAtMidnight", kTicksPerDay - 2, 0, 1, 3 * kSub, 0,
                             1.0}),
    [](const testing::TestParamInfo<LateCase>& p) { return std::string(p.param.name); });

TEST(WaitTicks, ZeroReturnsAtOnceWithoutPresenting) {
  VirtualTickClock clock(500, 300);
  int presented = 0;
  clock.beforeWait = [&] { ++presented; };
  EXPECT_EQ(WaitTicks(clock, 0), 0.0);
  EXPECT_EQ(clock.Now(), 500 * kSub + 300);
  EXPECT_TRUE(clock.Sleeps().empty());
  EXPECT_EQ(presented, 0);
}

TEST(TickCount, DistancesFollowTheCountAcrossMidnight) {
  EXPECT_EQ(TicksAhead(10, 15), 5);
  EXPECT_EQ(TicksAhead(kTicksPerDay - 2, 3), 5);
  EXPECT_EQ(TicksAhead(15, 10), kTicksPerDay - 5);
  EXPECT_TRUE(TickStillAhead(kTicksPerDay - 2, 3));
  EXPECT_FALSE(TickStillAhead(7, 7));
  // A target a little behind has been passed, not put off to tomorrow.
  EXPECT_FALSE(TickStillAhead(3, kTicksPerDay - 2));
}

TEST(VirtualTickClock, SleepForAPassedTargetReturnsAtOnce) {
  VirtualTickClock clock(200, 10);
  clock.SleepUntilTick(198);
  EXPECT_EQ(clock.Now(), 200 * kSub + 10);
  ASSERT_EQ(clock.Sleeps().size(), 1u);
  EXPECT_EQ(clock.Sleeps()[0].lengthSubticks, 0);
}

// The real clock: the arithmetic of its tick boundaries first, then a few
// real waits of a tick or two (they check what a wait does, not how fast).

TEST(MonotonicTickClock, TickBoundariesAreExact) {
  MonotonicTickClock clock(0);
  for (int64_t tick : {int64_t{1}, int64_t{18}, int64_t{65543}, int64_t{kTicksPerDay - 1},
                       int64_t{kTicksPerDay}, int64_t{40} * kTicksPerDay + 12345}) {
    int64_t start = clock.TickStartNs(tick);
    EXPECT_EQ(clock.TicksAt(start), tick) << tick;
    EXPECT_EQ(clock.TicksAt(start - 1), tick - 1) << tick;
  }
  // One tick is 65536 / 1193182 s.
  EXPECT_NEAR(static_cast<double>(clock.TickStartNs(1193182) - clock.TickStartNs(0)), 65536e9, 1.0);
}

TEST(MonotonicTickClock, ExactTicksCountThePartOfTheTickAndWrapAtMidnight) {
  MonotonicTickClock clock(0);
  const int64_t half = (clock.TickStartNs(1) - clock.TickStartNs(0)) / 2;
  EXPECT_NEAR(clock.ExactTicksAt(clock.TickStartNs(18)), 18.0, 1e-6);
  EXPECT_NEAR(clock.ExactTicksAt(clock.TickStartNs(18) + half), 18.5, 1e-6);
  EXPECT_NEAR(clock.ExactTicksAt(clock.TickStartNs(kTicksPerDay - 1) + half), kTicksPerDay - 0.5,
              1e-6);
  EXPECT_NEAR(clock.ExactTicksAt(clock.TickStartNs(kTicksPerDay + 7) + half), 7.5, 1e-6);
}

// Starved between reading the count and going to sleep: the target has
// passed by the time the sleep begins, and the wait must say it ended late.
TEST(MonotonicTickClock, WaitThatEndsLateSaysSo) {
  MonotonicTickClock clock;
  clock.beforeWait = [] {
    struct timespec threeTicks = {0, static_cast<long>(3 * kTickSeconds * 1e9)};
    while (nanosleep(&threeTicks, &threeTicks) != 0) {
    }
  };
  // The target is at most two periods ahead of the start.
  EXPECT_GE(WaitTicks(clock, 1), 0.99);
}

TEST(MonotonicTickClock, CountsFromTheGivenTimeOfDay) {
  MonotonicTickClock oneOClock(3600LL * 1000000000LL);
  int32_t ticks = oneOClock.Ticks();
  // 3600 s is 65543.6 ticks; allow for a slow start of the test.
  EXPECT_GE(ticks, 65543);
  EXPECT_LE(ticks, 65560);

  MonotonicTickClock now;
  EXPECT_GE(now.Ticks(), 0);
  EXPECT_LT(now.Ticks(), kTicksPerDay);
}

TEST(MonotonicTickClock, WaitNeverEndsEarly) {
  MonotonicTickClock clock;
  int presented = 0;
  clock.beforeWait = [&] { ++presented; };
  int64_t startNs = MonotonicTickClock::MonotonicNs();
  int64_t startTick = clock.TicksAt(startNs);
  WaitTicks(clock, 1);
  int64_t endNs = MonotonicTickClock::MonotonicNs();
  EXPECT_GE(clock.TicksAt(endNs), startTick + 2);
  EXPECT_GE(endNs, clock.TickStartNs(startTick + 2));
  EXPECT_EQ(presented, 1);
}

TEST(MonotonicTickClock, WaitAcrossMidnightWrapsTheTarget) {
  // Half a tick before the end of the day.
  MonotonicTickClock probe(0);
  int64_t lastTickStart = probe.TickStartNs(kTicksPerDay - 1) - probe.TickStartNs(0);
  int64_t halfTick = (probe.TickStartNs(1) - probe.TickStartNs(0)) / 2;
  MonotonicTickClock clock(lastTickStart + halfTick);
  ASSERT_EQ(clock.Ticks(), kTicksPerDay - 1);
  WaitTicks(clock, 1);
  // Tick 1 of the next day: a wait for the wrapped target, not one for a
  // count that never comes.
  int32_t after = clock.Ticks();
  EXPECT_GE(after, 1);
  EXPECT_LT(after, 20);
}

TEST(MonotonicTickClock, SleepForAPassedTargetReturnsAtOnce) {
  MonotonicTickClock clock;
  int32_t now = clock.Ticks();
  int64_t startNs = MonotonicTickClock::MonotonicNs();
  clock.SleepUntilTick((now + kTicksPerDay - 3) % kTicksPerDay);
  // Not a day, nor even a tick.
  EXPECT_LT(MonotonicTickClock::MonotonicNs() - startNs, 1000000000LL);
}

// A signal whose handler does not ask for SA_RESTART interrupts the sleep
// under the wait. The wait must still last its ticks: the remote takes a
// short wait between the preamble and the code as a broken sequence.
void NoteSignal(int) {}

struct SignalCase {
  const char* name;
  // How the clock sleeps: unset for its own sleep, else one nanosleep that
  // gives up at the signal as a caller's sleep may.
  bool ownSleep;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalDuringWait : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalDuringWait, TheWaitStillLastsItsTicks) {
  struct sigaction action {};
  struct sigaction saved {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);

  MonotonicTickClock clock;
  int sleeps = 0;
  std::vector<int64_t> deadlines;
  if (!GetParam().ownSleep) {
    clock.sleepUntil = [&](int64_t monotonicNs) {
      ++sleeps;
      deadlines.push_back(monotonicNs);
      const int64_t left = monotonicNs - MonotonicTickClock::MonotonicNs();
      if (left <= 0) return;
      struct timespec ts = {static_cast<time_t>(left / 1000000000),
                            static_cast<long>(left % 1000000000)};
      nanosleep(&ts, nullptr);  // an interrupted sleep just returns
    };
  }
  const pthread_t waiter = pthread_self();
  std::atomic<bool> sent{false};
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // about two ticks in
    pthread_kill(waiter, SIGUSR1);
    sent = true;
  });
  const int64_t startTick = clock.TicksAt(MonotonicTickClock::MonotonicNs());
  WaitTicks(clock, 5);
  const int64_t endNs = MonotonicTickClock::MonotonicNs();
  signaller.join();
  sigaction(SIGUSR1, &saved, nullptr);

  ASSERT_TRUE(sent);
  EXPECT_GE(endNs, clock.TickStartNs(startTick + 6));
  if (!GetParam().ownSleep) {
    // Woken early by the signal, the clock slept again for what was left,
    // up to the same boundary.
    EXPECT_GE(sleeps, 2);
    ASSERT_FALSE(deadlines.empty());
    EXPECT_EQ(deadlines.front(), deadlines.back());
    // The boundary five ticks after the next (one more if a tick began
    // between the test's look at the count and the wait's).
    const int64_t target = clock.TicksAt(deadlines.back());
    EXPECT_TRUE(target == startTick + 6 || target == startTick + 7) << target - startTick;
    EXPECT_EQ(deadlines.back(), clock.TickStartNs(target));
  }
}

INSTANTIATE_TEST_SUITE_P(Sleeps, SignalDuringWait,
                         testing::Values(SignalCase{"OwnSleep", true},
                                         SignalCase{"CallersSleep", false}),
                         [](const testing::TestParamInfo<SignalCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace kova::link
