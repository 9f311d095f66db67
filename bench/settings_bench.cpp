// What a large KOVA.INI costs at start-up: the whole program started (as
// kova starts, on a display that costs nothing) in a folder whose KOVA.INI
// holds 38,000 CODE lines, less the same start with a KOVA.INI of one line,
// against the floor of reading the file and splitting it into lines. The
// three take turns; each figure is the median run. Goal: the added cost at
// most 2 times the floor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "null_terminal.h"
#include "program_on_screen.h"
#include "stats.h"
#include "verdict.h"

namespace {

using bench::Median;

using Clock = std::chrono::steady_clock;

constexpr int kCodeLines = 38000;

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::string LargeSettings() {
  std::string text = "WARNING=NO\r\nModel=12\r\n";
  const char* devices[] = {"TV", "VCR", "CABLE", "AUX", "CD", "AMP"};
  for (int i = 0; i < kCodeLines; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "CODE=%s,%d,Room %05d\r\n", devices[i % 6], i % 100, i);
    text += line;
  }
  return text;
}

// The floor: the file read in one go and cut into lines at each LF.
size_t ReadAndSplit(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string all;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(n));
  close(fd);
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t end; (end = all.find('\n', from)) != std::string::npos; from = end + 1) {
    lines.emplace_back(all, from, end - from);
  }
  return lines.size();
}

void BM_LargeSettingsFileAtStart(benchmark::State& state) {
  const std::string large = LargeSettings();
  const std::string floorFolder = bench::MakeScratchFolder();
  const std::string floorPath = floorFolder + "/KOVA.INI";
  std::ofstream(floorPath, std::ios::binary) << large;
  std::vector<double> withMs, withoutMs, floorMs;
  int items = 0;
  for (auto _ : state) {
    // Start-up only: the program is taken down after the clock stops. Each
    // of the three starts from a heap given back to the system, as a new
    // process's is.
    malloc_trim(0);
    auto t0 = Clock::now();
    auto with = std::make_unique<bench::ProgramOnScreen<bench::NullTerminal>>(large);
    withMs.push_back(MsSince(t0));
    items = with->Main().lstCommand->ListCount();
    with.reset();
    malloc_trim(0);
    t0 = Clock::now();
    auto without =
        std::make_unique<bench::ProgramOnScreen<bench::NullTerminal>>("WARNING=NO\r\nModel=12\r\n");
    withoutMs.push_back(MsSince(t0));
    without.reset();
    malloc_trim(0);
    t0 = Clock::now();
    benchmark::DoNotOptimize(ReadAndSplit(floorPath));
    floorMs.push_back(MsSince(t0));
  }
  std::error_code ignored;
  std::filesystem::remove_all(floorFolder, ignored);
  if (items != kCodeLines) {
    state.SkipWithError("the CODE lines did not reach the command list");
    bench::Failed("a large KOVA.INI", "its CODE lines did not reach the command list");
    return;
  }
  const double added = Median(withMs) - Median(withoutMs);
  const double floor = Median(floorMs);
  state.counters["start_with_ms"] = Median(withMs);
  state.counters["start_without_ms"] = Median(withoutMs);
  state.counters["added_ms"] = added;
  state.counters["floor_ms"] = floor;
  bench::AtMost("38,000 CODE lines added to start / read+split", added / floor, 2, "x");
}
BENCHMARK(BM_LargeSettingsFileAtStart)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

KOVA_BENCH_MAIN();
