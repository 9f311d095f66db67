// What presents cost on the program's own windows: a burst of queued arrows
// on the main window against an ncurses program taking the same burst, and
// presents per second with the help window open over the whole program's
// main window against without it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/painter.h"
#include "help/help_engine.h"
#include "curses_painter.h"
#include "null_terminal.h"
#include "program_on_screen.h"
#include "ui/main_window.h"
#include "stats.h"
#include "verdict.h"

namespace {

using bench::Median;
using bench::Ms;

constexpr int kArrows = 1000;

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

// kArrows arrows queued on the main window's command list, as a user holding
// the key down leaves them: kova takes them all and presents after, against
// an ncurses program handling the same burst the way ncurses programs do
// (each move drawn into its window, the typeahead check, one refresh at the
// end) with the same cells. Goals: at most 1.5 times the ncurses program's
// time and at most 1.1 times its bytes.
void BM_ArrowBurstOnTheMainWindow(benchmark::State& state) {
  std::vector<double> kovaMs;
  std::vector<double> cursesMs;
  int presents = 0;
  int64_t kovaBytes = 0;
  int64_t cursesBytes = 0;
  // The moves' cells, as the list draws them, and the screen before them.
  forms::Screen start;
  std::vector<bench::CellPatch> moves;
  {
    MainWindow w;
    forms::ListBox& list = *w.main.lstCommand;
    forms::Screen screen = w.app.Compose();
    start = screen;
    const forms::Rect r = list.ScreenRect();
    for (int i = 1; i <= kArrows; ++i) {
      list.SetListIndex(i);
      forms::Painter p(screen, r.top, r.left, r);
      list.Draw(p);
      bench::CellPatch move{r, {}};
      for (int row = r.top; row < r.top + r.height; ++row) {
        for (int col = r.left; col < r.left + r.width; ++col) move.cells.push_back(screen.At(row, col));
      }
      moves.push_back(std::move(move));
    }
  }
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
      kovaMs.push_back(Ms(std::chrono::steady_clock::now() - t0));
      presents = w.terminal.Presents() - presents0;
      kovaBytes = w.terminal.Bytes() - bytes0;
      if (w.main.lstCommand->ListIndex() != kArrows) state.SkipWithError("the arrows were lost");
    }
    const bench::CursesBurst curses = bench::BurstWithCurses(start, moves, "xterm-256color");
    if (!curses.ok) {
      state.SkipWithError(("no ncurses reference: " + curses.error).c_str());
      bench::Failed("a burst of arrows", "no ncurses reference: " + curses.error);
      return;
    }
    cursesMs.push_back(curses.ms);
    cursesBytes = curses.bytes;
  }
  state.counters["kova_ms"] = Median(kovaMs);
  state.counters["curses_ms"] = Median(cursesMs);
  state.counters["ratio"] = Median(kovaMs) / Median(cursesMs);
  state.counters["kova_presents"] = presents;
  state.counters["kova_bytes"] = static_cast<double>(kovaBytes);
  state.counters["curses_bytes"] = static_cast<double>(cursesBytes);
  bench::AtMost("a burst of 1,000 arrows / an ncurses program's burst, time",
                Median(kovaMs) / Median(cursesMs), 1.5, "x");
  bench::AtMost("a burst of 1,000 arrows / an ncurses program's burst, bytes",
                static_cast<double>(kovaBytes) / static_cast<double>(cursesBytes), 1.1, "x");
}
BENCHMARK(BM_ArrowBurstOnTheMainWindow)->Iterations(9)->Unit(benchmark::kMillisecond);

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
  bench::AtLeast("presents per second with the help window open / without", with / without, 0.9,
                 "x");
}
BENCHMARK(BM_PresentsPerSecondWithTheHelpWindow)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

KOVA_BENCH_MAIN();
