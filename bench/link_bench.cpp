// How the real clock tick behaves: how late each wake-up of a wait comes after
// its tick boundary, and how little CPU a key sequence takes while it waits.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/settings_record.h"
#include "forms/application.h"
#include "forms/controls.h"
#include "forms/form.h"
#include "forms/term/vt_terminal.h"
#include "link/fake_serial_driver.h"
#include "link/monotonic_tick_clock.h"
#include "link/remote_link.h"
#include "link/status_texts.h"
#include "null_terminal.h"
#include "pty_sink.h"
#include "verdict.h"

namespace {

using kova::link::MonotonicTickClock;

constexpr int kWakeUps = 60;
constexpr int kKeys = 3;
// Enough keys for a steady median: a single key's CPU time swings with
// whatever else the machine does during its waits.
constexpr int kKeysOnScreen = 20;

int64_t ProcessCpuNs() {
  struct timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The true tick grid, read apart from the clock under test: the local time of
// day from CLOCK_REALTIME (taken between two CLOCK_MONOTONIC readings), and
// how far into its tick that moment is.
__extension__ typedef __int128 Wide;

struct TrueGrid {
  static constexpr int64_t kTickNum = 65536LL * 1000000000LL;
  static constexpr int64_t kTickDen = 1193182;

  // Nanoseconds since the current tick began, by the wall clock.
  static int64_t IntoTickNs() {
    struct timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    struct tm local;
    localtime_r(&wall.tv_sec, &local);
    const Wide ns = static_cast<Wide>(local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec) *
                        1000000000LL +
                    wall.tv_nsec;
    const Wide tick = ns * kTickDen / kTickNum;
    const Wide start = (tick * kTickNum + kTickDen - 1) / kTickDen;
    return static_cast<int64_t>(ns - start);
  }
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Lateness {
  std::vector<double> us;
  void Add(int64_t ns) { us.push_back(static_cast<double>(ns) / 1000.0); }
  double At(double fraction) {
    std::sort(us.begin(), us.end());
    return us[std::min(us.size() - 1, static_cast<size_t>(fraction * us.size()))];
  }
};

// kWakeUps waits (three of one tick, then one of four, over and over) through
// the program's own sleeper, wired as main.cpp wires it: the screen is
// presented before each wait and the sleep is VtTerminal::TakeInputUntil on
// a pseudo-terminal. Each is measured from the moment its target tick began
// to the moment the wait returned, against the clock's own grid and against
// the true grid, and taken in turns with a bare clock_nanosleep loop that
// sleeps the same number of ticks to the true boundaries. Goals: the median
// at most 1.2 times the bare loop's, the 90th percentile under 1 ms.
void BM_WaitTicksWakeUpLateness(benchmark::State& state) {
  bench::PtySink pty;
  std::unique_ptr<forms::term::VtTerminal> terminal = bench::OpenOnPty(pty);
  forms::Application app(*terminal);
  MonotonicTickClock clock;
  clock.beforeWait = [&app] { app.Refresh(); };
  clock.sleepUntil = [&terminal](int64_t monotonicNs) { terminal->TakeInputUntil(monotonicNs); };
  Lateness own, truth, bare;
  for (auto _ : state) {
    // The two take turns, so that whatever else the machine does falls on
    // both alike.
    for (int i = 0; i < kWakeUps; ++i) {
      const int ticks = i % 4 == 3 ? 4 : 1;
      kova::link::WaitTicks(clock, ticks);
      const int64_t now = MonotonicTickClock::MonotonicNs();
      truth.Add(TrueGrid::IntoTickNs());
      own.Add(now - clock.TickStartNs(clock.TicksAt(now)));

      // The true boundary `ticks` ahead, as a monotonic deadline.
      const int64_t into = TrueGrid::IntoTickNs();
      const int64_t tickNs = TrueGrid::kTickNum / TrueGrid::kTickDen;
      const int64_t wake = MonotonicTickClock::MonotonicNs() + (tickNs - into) + (ticks - 1) * tickNs;
      struct timespec deadline = {static_cast<time_t>(wake / 1000000000LL),
                                  static_cast<long>(wake % 1000000000LL)};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
      bare.Add(TrueGrid::IntoTickNs());
    }
  }
  state.counters["wakeups"] = static_cast<double>(own.us.size());
  state.counters["own_grid_median_us"] = own.At(0.5);
  state.counters["own_grid_p90_us"] = own.At(0.9);
  state.counters["true_grid_median_us"] = truth.At(0.5);
  state.counters["true_grid_p90_us"] = truth.At(0.9);
  state.counters["bare_loop_median_us"] = bare.At(0.5);
  state.counters["bare_loop_p90_us"] = bare.At(0.9);
  state.counters["median_vs_bare"] = truth.At(0.5) / bare.At(0.5);
  bench::AtMost("tick wait lateness, median / bare clock_nanosleep", truth.At(0.5) / bare.At(0.5),
                1.2, "x");
  bench::AtMost("tick wait lateness, 90th percentile", truth.At(0.9), 1000, "us");
}
BENCHMARK(BM_WaitTicksWakeUpLateness)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A key sent with the real clock through a driver that costs nothing: what
// is left is the protocol's own CPU time against the wall time of its waits.
void BM_KeySequenceCpuTime(benchmark::State& state) {
  MonotonicTickClock clock;
  kova::link::FakeSerialDriver driver(clock);
  kova::SettingsRecord settings;
  settings.CommPort = 1;
  settings.Model = 6;
  kova::link::RemoteLink remote(driver, clock, settings);
  // What the status lines would be given, kept as the window would keep it.
  std::string status;
  auto report = [&status, &settings](kova::link::SendStage stage) {
    const kova::link::StatusLines lines = kova::link::StageStatus(stage, settings.CommPort);
    if (lines.line2) status = *lines.line2;
  };
  remote.OpenRemotePort(report);

  int64_t cpuNs = 0;
  int64_t wallNs = 0;
  for (auto _ : state) {
    int64_t cpu0 = ProcessCpuNs();
    int64_t wall0 = MonotonicTickClock::MonotonicNs();
    remote.SendKeyCode(14, report);
    wallNs += MonotonicTickClock::MonotonicNs() - wall0;
    cpuNs += ProcessCpuNs() - cpu0;
  }
  double keys = static_cast<double>(state.iterations());
  state.counters["wall_ms_per_key"] = static_cast<double>(wallNs) / 1e6 / keys;
  state.counters["cpu_us_per_key"] = static_cast<double>(cpuNs) / 1e3 / keys;
  state.counters["cpu_share_pct"] =
      100.0 * static_cast<double>(cpuNs) / static_cast<double>(wallNs);
  state.counters["bytes_sent"] = static_cast<double>(driver.Written().size());
}
BENCHMARK(BM_KeySequenceCpuTime)->Iterations(kKeys)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same key with the screen: the real Application presenting through the
// VT writer (into /dev/null) before every wait, the status lines changed as
// the window changes them. The reference, the bare sender of the same line
// changes and bytes above, runs key for key beside it; the goal is at most
// 1.5 times its CPU, taken as the median key of each.
void BM_KeySequenceCpuTimeOnScreen(benchmark::State& state) {
  kova::SettingsRecord settings;
  settings.CommPort = 1;
  settings.Model = 6;

  MonotonicTickClock bareClock;
  kova::link::FakeSerialDriver bareDriver(bareClock);
  kova::link::RemoteLink bare(bareDriver, bareClock, settings);
  std::string bareStatus;
  auto bareReport = [&](kova::link::SendStage stage) {
    const kova::link::StatusLines lines = kova::link::StageStatus(stage, settings.CommPort);
    if (lines.line2) bareStatus = *lines.line2;
  };
  bare.OpenRemotePort(bareReport);

  bench::NullTerminal terminal;
  forms::Application app(terminal);
  forms::Form window(app, "window");
  window.SetBounds(0, 0, forms::kScreenRows, forms::kScreenColumns);
  window.SetCaption("KOVA");
  auto& status1 = window.Add<forms::Label>("lblStatus1", nullptr, 6, 1, 1, 29);
  auto& status2 = window.Add<forms::Label>("lblStatus2", nullptr, 7, 1, 1, 29);
  for (int i = 0; i < 40; ++i) {
    auto& key = window.Add<forms::KeyButton>("Button", nullptr, 1 + 2 * (i / 4), 33 + 11 * (i % 4),
                                             2, 10, i);
    key.SetCaption("KEY " + std::to_string(i));
    key.SetBackColor(i % 7 + 1);
  }
  window.Show();
  app.DoEvents();
  MonotonicTickClock clock;
  clock.beforeWait = [&app] { app.Refresh(); };
  kova::link::FakeSerialDriver driver(clock);
  kova::link::RemoteLink remote(driver, clock, settings);
  auto report = [&](kova::link::SendStage stage) {
    const kova::link::StatusLines lines = kova::link::StageStatus(stage, settings.CommPort);
    if (lines.line1) status1.SetCaption(*lines.line1);
    if (lines.line2) status2.SetCaption(*lines.line2);
  };
  remote.OpenRemotePort(report);
  const int presents0 = terminal.Presents();
  const int64_t bytes0 = terminal.Bytes();

  // Each key's CPU time on its own, so that the median can be taken; the
  // two take turns at going first.
  std::vector<double> cpuUs;
  std::vector<double> refCpuUs;
  for (auto _ : state) {
    const bool screenFirst = cpuUs.size() % 2 == 1;
    for (int turn = 0; turn < 2; ++turn) {
      const int64_t cpu0 = ProcessCpuNs();
      if ((turn == 0) == screenFirst) {
        remote.SendKeyCode(14, report);
        app.DoEvents();
        cpuUs.push_back(static_cast<double>(ProcessCpuNs() - cpu0) / 1e3);
      } else {
        bare.SendKeyCode(14, bareReport);
        refCpuUs.push_back(static_cast<double>(ProcessCpuNs() - cpu0) / 1e3);
      }
    }
  }
  double cpuSum = 0;
  double refCpuSum = 0;
  for (double us : cpuUs) cpuSum += us;
  for (double us : refCpuUs) refCpuSum += us;
  const double keys = static_cast<double>(state.iterations());
  state.counters["cpu_us_per_key_median"] = Median(cpuUs);
  state.counters["ref_cpu_us_per_key_median"] = Median(refCpuUs);
  state.counters["ratio_of_medians"] = Median(cpuUs) / Median(refCpuUs);
  state.counters["cpu_us_per_key_mean"] = cpuSum / keys;
  state.counters["ref_cpu_us_per_key_mean"] = refCpuSum / keys;
  state.counters["ratio_of_means"] = cpuSum / refCpuSum;
  state.counters["presents_per_key"] = static_cast<double>(terminal.Presents() - presents0) / keys;
  state.counters["bytes_written_per_key"] = static_cast<double>(terminal.Bytes() - bytes0) / keys;
  state.counters["bytes_sent"] = static_cast<double>(driver.Written().size());
  state.counters["ref_bytes_sent"] = static_cast<double>(bareDriver.Written().size());
}
BENCHMARK(BM_KeySequenceCpuTimeOnScreen)
    ->Iterations(kKeysOnScreen)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

KOVA_BENCH_MAIN();
