// How the real clock tick behaves: how late each wake-up of a wait comes after
// its tick boundary, and how little CPU a key sequence takes while it waits.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>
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
#include "app/program.h"
#include "null_terminal.h"
#include "program_on_screen.h"
#include "pty_sink.h"
#include "stats.h"
#include "verdict.h"

namespace {

using bench::Median;

using kova::link::MonotonicTickClock;

constexpr int kWakeUps = 60;
constexpr int kKeys = 3;
// Enough keys for a steady median: a single key's CPU time swings with
// whatever else the machine does during its waits (with 20 a side, the
// ratio of the medians moved by 5 % from one run to the next).
constexpr int kKeysOnScreen = 40;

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
  std::unique_ptr<forms::term::VtTerminal> terminal = bench::OpenOnPty(pty, true);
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
  // The protocol sleeps through its waits: its own CPU is next to nothing.
  bench::AtMost("protocol CPU while a key is sent, share of its wall time",
                100.0 * static_cast<double>(cpuNs) / static_cast<double>(wallNs), 1, "%");
}
BENCHMARK(BM_KeySequenceCpuTime)->Iterations(kKeys)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same key with the screen, as kova sends it: the whole program (the
// real main window, its status lines) on the real terminal on a
// pseudo-terminal, the clock wired as main.cpp wires it, a driver that costs
// nothing. The reference is bare: the same protocol's line changes through
// the same driver and clock_nanosleep to the same ticks, writing before each
// wait, with one write() each, the very bytes kova wrote at that point (taken
// from the pseudo-terminal during a first key), to the same
// pseudo-terminal. The two take turns key for key; each figure is the median
// key of each, CPU time of the sending thread. The system calls of a key are
// counted apart, by a tracer process, in a run of their own. Goals: at most
// 1.2 times the reference's CPU, at most 25 system calls a key.
struct ScreenKeys {
  bench::PtySink pty{true};
  std::unique_ptr<forms::term::VtTerminal> terminal = bench::OpenOnPty(pty, true);
  forms::Application app{*terminal};
  MonotonicTickClock clock;
  kova::link::FakeSerialDriver driver{clock};
  std::string folder = bench::MakeScratchFolder();
  std::unique_ptr<kova::Program> program;

  kova::SettingsRecord bareSettings;
  MonotonicTickClock bareClock;
  kova::link::FakeSerialDriver bareDriver{bareClock};
  std::unique_ptr<kova::link::RemoteLink> bare;
  // What kova wrote for one key, one piece per present that sent anything.
  std::vector<std::string> pieces;
  size_t nextPiece = 0;

  ScreenKeys() {
    std::ofstream(folder + "/KOVA.INI", std::ios::binary) << "WARNING=NO\r\n";
    clock.beforeWait = [this] { app.Refresh(); };
    clock.sleepUntil = [this](int64_t ns) { terminal->TakeInputUntil(ns); };
    program = std::make_unique<kova::Program>(app, driver, clock);
    program->workDir = folder;
    program->shippedHelpFiles.clear();
    program->main->Load();
    app.DoEvents();
    app.Refresh();
    bareSettings = program->Settings;
    bare = std::make_unique<kova::link::RemoteLink>(bareDriver, bareClock, bareSettings);
    bareClock.beforeWait = [this] { WritePiece(); };
    bare->OpenRemotePort([](kova::link::SendStage) {});
  }
  ~ScreenKeys() {
    program.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  void WritePiece() {
    if (nextPiece >= pieces.size()) return;
    const std::string& piece = pieces[nextPiece++];
    [[maybe_unused]] const ssize_t n = write(pty.Slave(), piece.data(), piece.size());
  }
  void KovaKey() {
    program->keys->SendKey(14);
    app.DoEvents();
    app.Refresh();
  }
  void BareKey() {
    nextPiece = 0;
    bare->SendKeyCode(14, [](kova::link::SendStage) {});
    while (nextPiece < pieces.size()) WritePiece();
  }
  // One key of kova's, its output cut into the pieces that came apart (the
  // presents before the waits are a tick or more apart).
  bool Record() {
    pty.Recorded();
    KovaKey();
    pieces = pty.Recorded();
    return !pieces.empty();
  }
};

int64_t ThreadCpuNs() {
  struct timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

#if defined(__x86_64__)
// Marks where the traced thread's system calls start to count for kova (1),
// for the reference (2) or for neither (0): getppid is called for nothing
// else, and its first argument carries the mark.
void Mark(long what) { syscall(SYS_getppid, what); }

// Runs `keys` keys of each in a child process traced from here and returns
// the system calls per key of kova and of the reference; -1 on failure.
std::pair<double, double> CountSystemCalls(int keys) {
  const pid_t child = fork();
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    ScreenKeys s;
    if (!s.Record()) _exit(1);
    for (int i = 0; i < keys; ++i) {
      Mark(1);
      s.KovaKey();
      Mark(2);
      s.BareKey();
      Mark(0);
    }
    _exit(0);
  }
  if (child < 0) return {-1, -1};
  int status = 0;
  waitpid(child, &status, 0);
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  long counts[3] = {0, 0, 0};
  long segment = 0;
  bool entering = true;
  int signal = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal))) != 0) break;
    signal = 0;
    if (waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);
      continue;
    }
    if (entering) {
      user_regs_struct regs{};
      ptrace(PTRACE_GETREGS, child, nullptr, &regs);
      if (static_cast<long>(regs.orig_rax) == SYS_getppid) {
        segment = static_cast<long>(regs.rdi) & 3;
      } else {
        ++counts[segment];
      }
    }
    entering = !entering;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, -1};
  return {static_cast<double>(counts[1]) / keys, static_cast<double>(counts[2]) / keys};
}
#endif

// Kova's keys and the reference's, taking turns key for key: the CPU time
// of each key into `cpuUs` and `refCpuUs`. False when kova wrote nothing.
bool TimeKeys(benchmark::State& state, std::vector<double>& cpuUs, std::vector<double>& refCpuUs) {
  ScreenKeys s;
  if (!s.Record()) return false;
  const int64_t bytes0 = s.pty.Bytes();
  for (auto _ : state) {
    const bool kovaFirst = cpuUs.size() % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool kova = (turn == 0) == kovaFirst;
      const int64_t cpu0 = ThreadCpuNs();
      if (kova) {
        s.KovaKey();
      } else {
        s.BareKey();
      }
      (kova ? cpuUs : refCpuUs).push_back(static_cast<double>(ThreadCpuNs() - cpu0) / 1e3);
    }
  }
  const double keys = static_cast<double>(state.iterations());
  size_t pieceBytes = 0;
  for (const std::string& piece : s.pieces) pieceBytes += piece.size();
  state.counters["writes_per_key"] = static_cast<double>(s.pieces.size());
  state.counters["bytes_per_key"] = static_cast<double>(pieceBytes);
  state.counters["pty_bytes_per_key_both"] = static_cast<double>(s.pty.Bytes() - bytes0) / keys;
  return true;
}

void BM_KeySequenceCpuTimeOnScreen(benchmark::State& state) {
  std::vector<double> cpuUs;
  std::vector<double> refCpuUs;
  if (!TimeKeys(state, cpuUs, refCpuUs)) {
    state.SkipWithError("kova wrote nothing for a key");
    bench::Failed("CPU per key on screen", "kova wrote nothing for a key");
    return;
  }
  state.counters["cpu_us_per_key_median"] = Median(cpuUs);
  state.counters["ref_cpu_us_per_key_median"] = Median(refCpuUs);
  state.counters["ratio_of_medians"] = Median(cpuUs) / Median(refCpuUs);
  bench::AtMost("CPU per key on screen / bare writer of the same bytes", Median(cpuUs) / Median(refCpuUs),
                1.2, "x");
#if defined(__x86_64__)
  // Counted once the terminal above is gone: the traced process has one of
  // its own, and a process handles the signals of one terminal only.
  const auto [calls, refCalls] = CountSystemCalls(4);
  if (calls < 0) {
    bench::Failed("system calls per key on screen", "the traced run failed");
  } else {
    state.counters["syscalls_per_key"] = calls;
    state.counters["ref_syscalls_per_key"] = refCalls;
    bench::AtMost("system calls per key on screen", calls, 25, "");
  }
#endif
}
BENCHMARK(BM_KeySequenceCpuTimeOnScreen)
    ->Iterations(kKeysOnScreen)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

KOVA_BENCH_MAIN();
