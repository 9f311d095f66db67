// How the real clock tick behaves: how late each wake-up of a wait comes after
// its tick boundary, and how little CPU a key sequence takes while it waits.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/settings_record.h"
#include "link/fake_serial_driver.h"
#include "link/monotonic_tick_clock.h"
#include "link/remote_link.h"
#include "link/status_texts.h"

namespace {

using kova::link::MonotonicTickClock;

constexpr int kWakeUps = 40;
constexpr int kKeys = 3;

int64_t ProcessCpuNs() {
  struct timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Each of kWakeUps waits of one tick, measured from the moment its target
// tick began to the moment the wait returned.
void BM_WaitTicksWakeUpLateness(benchmark::State& state) {
  MonotonicTickClock clock;
  std::vector<double> lateUs;
  for (auto _ : state) {
    for (int i = 0; i < kWakeUps; ++i) {
      kova::link::WaitTicks(clock, 1);
      int64_t now = MonotonicTickClock::MonotonicNs();
      int64_t late = now - clock.TickStartNs(clock.TicksAt(now));
      lateUs.push_back(static_cast<double>(late) / 1000.0);
    }
  }
  std::sort(lateUs.begin(), lateUs.end());
  auto at = [&](double fraction) {
    return lateUs[std::min(lateUs.size() - 1, static_cast<size_t>(fraction * lateUs.size()))];
  };
  state.counters["wakeups"] = static_cast<double>(lateUs.size());
  state.counters["late_median_us"] = at(0.5);
  state.counters["late_p99_us"] = at(0.99);
  state.counters["late_max_us"] = lateUs.back();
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

}  // namespace

BENCHMARK_MAIN();
