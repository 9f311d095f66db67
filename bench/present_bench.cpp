// What presents cost on the program's own windows: a burst of queued arrows
// on the main window against incremental drawing of the same moves (a
// curses-style refresh after every key), and presents per second with the
// help window open against without it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/painter.h"
#include "null_terminal.h"
#include "ui/main_window.h"

namespace {

constexpr int kArrows = 1000;

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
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

// A status line changes and is presented, over and over: with a second
// window open over part of the main window (as the help window lies) and
// without; the goal is within 10 % of each other.
void BM_PresentsPerSecondWithAWindowOver(benchmark::State& state) {
  constexpr int kPresents = 2000;
  double withMs = 0;
  double withoutMs = 0;
  for (auto _ : state) {
    for (const bool over : {false, true}) {
      MainWindow w;
      forms::Form help(w.app, "help");
      help.SetBounds(3, 10, 18, 60);
      help.SetCaption("Help");
      auto& text = help.Add<forms::PictureBox>("picText", nullptr, 0, 0, 14, 58);
      for (int row = 0; row < 14; ++row) {
        text.Print(row, 0, "A line of help text to read, with a link or two.", 0);
      }
      if (over) help.Show();
      w.app.DoEvents();
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < kPresents; ++i) {
        w.main.lblStatus2->SetCaption(i % 2 ? "OK" : "Pressing: TV");
        w.app.Refresh();
      }
      (over ? withMs : withoutMs) += Ms(std::chrono::steady_clock::now() - t0);
    }
  }
  state.counters["presents_per_s_without"] = kPresents * 1000.0 * state.iterations() / withoutMs;
  state.counters["presents_per_s_with"] = kPresents * 1000.0 * state.iterations() / withMs;
  state.counters["with_to_without"] = withoutMs / withMs;
}
BENCHMARK(BM_PresentsPerSecondWithAWindowOver)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
