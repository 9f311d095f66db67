// What presents cost on the program's own windows: a burst of queued arrows
// on the main window against incremental drawing of the same moves (a
// curses-style refresh after every key), and presents per second with the
// help window open over the whole program's main window against without it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/painter.h"
#include "help/help_engine.h"
#include "null_terminal.h"
#include "program_on_screen.h"
#include "ui/main_window.h"

namespace {

constexpr int kArrows = 1000;

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The main window at the top left with a long command list in focus.
struct MainWindow {
  bench::NullTerminal terminal;
  forms::Application app{terminal};
  kova::Kovamain main{app};
  MainWindow() {
    main.Move(0, 0);
    for (int i = 0; i < kArrows + 50; ++i) main.lstCommand->AddItem("Command " + std::to_string(i));
    main.Show();
    main.lstCommand->SetFocus();
    main.lstCommand->SetListIndex(0);
    app.DoEvents();
  }
};

void BM_ArrowBurstOnTheMainWindow(benchmark::State& state) {
  double kovaMs = 0;
  double incrementalMs = 0;
  int presents = 0;
  int64_t kovaBytes = 0;
  int64_t incrementalBytes = 0;
  for (auto _ : state) {
    {
      MainWindow w;
      const int presents0 = w.terminal.Presents();
      const int64_t bytes0 = w.terminal.Bytes();
      for (int i = 0; i < kArrows; ++i) {
        w.terminal.Push(forms::InputEvent::Key(forms::key::kDown));
      }
      const auto t0 = std::chrono::steady_clock::now();
      w.app.DoEvents();
      kovaMs += Ms(std::chrono::steady_clock::now() - t0);
      presents += w.terminal.Presents() - presents0;
      kovaBytes += w.terminal.Bytes() - bytes0;
      if (w.main.lstCommand->ListIndex() != kArrows) state.SkipWithError("the arrows were lost");
    }
    {
      // The reference: each move draws only the list's own cells into the
      // picture kept (as a curses window would) and refreshes the terminal.
      MainWindow w;
      forms::ListBox& list = *w.main.lstCommand;
      forms::Screen screen = w.app.Compose();
      const forms::Rect r = list.ScreenRect();
      const int64_t bytes0 = w.terminal.Bytes();
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 1; i <= kArrows; ++i) {
        list.SetListIndex(i);
        forms::Painter p(screen, r.top, r.left, r);
        list.Draw(p);
        w.terminal.Present(screen);
      }
      incrementalMs += Ms(std::chrono::steady_clock::now() - t0);
      incrementalBytes += w.terminal.Bytes() - bytes0;
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["kova_ms"] = kovaMs / runs;
  state.counters["incremental_ms"] = incrementalMs / runs;
  state.counters["ratio"] = kovaMs / incrementalMs;
  state.counters["kova_presents"] = presents / runs;
  state.counters["kova_bytes"] = static_cast<double>(kovaBytes) / runs;
  state.counters["incremental_bytes"] = static_cast<double>(incrementalBytes) / runs;
}
BENCHMARK(BM_ArrowBurstOnTheMainWindow)->Iterations(5)->Unit(benchmark::kMillisecond);

// A status line of the real main window changes and is presented, over and
// over, with the real help window open at Contents over the main window (the
// status line shows at its left edge, the rest is under the help window) and
// without it; the program is the whole of kova on the VT writer. The goal is
// within 10 % of each other. The two take turns, so that whatever else the
// machine does falls on both alike, and each figure is the median run.
void BM_PresentsPerSecondWithTheHelpWindow(benchmark::State& state) {
  constexpr int kPresents = 2000;
  // Presents per second of each run; the figures are the runs' medians.
  std::vector<double> withRates;
  std::vector<double> withoutRates;
  int64_t withBytes = 0;
  int64_t withoutBytes = 0;
  for (auto _ : state) {
    for (const bool help : {false, true}) {
      bench::ProgramOnScreen<bench::NullTerminal> kova;
      if (help) {
        auto* engine = dynamic_cast<kova::help::HelpEngine*>(kova.program.help.get());
        if (!kova.OpenHelp() || engine == nullptr || engine->Window() == nullptr ||
            !engine->Window()->Visible()) {
          state.SkipWithError("the help window did not open");
          return;
        }
      }
      forms::Label& status = *kova.Main().lblStatus2;
      const int64_t bytes0 = kova.display.Bytes();
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < kPresents; ++i) {
        status.SetCaption(i % 2 ? "OK" : "Pressing: TV");
        kova.app.Refresh();
      }
      const double ms = Ms(std::chrono::steady_clock::now() - t0);
      (help ? withRates : withoutRates).push_back(kPresents * 1000.0 / ms);
      (help ? withBytes : withoutBytes) += kova.display.Bytes() - bytes0;
    }
  }
  const double presents = static_cast<double>(kPresents) * static_cast<double>(state.iterations());
  const double with = Median(withRates);
  const double without = Median(withoutRates);
  state.counters["presents_per_s_without"] = without;
  state.counters["presents_per_s_with_help"] = with;
  state.counters["with_to_without"] = with / without;
  state.counters["bytes_per_present_without"] = static_cast<double>(withoutBytes) / presents;
  state.counters["bytes_per_present_with_help"] = static_cast<double>(withBytes) / presents;
}
BENCHMARK(BM_PresentsPerSecondWithTheHelpWindow)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
