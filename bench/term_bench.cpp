// The terminal platform's costs: bytes and time to present a screen, and the
// time to decode what a terminal sends; and the bytes of the main window's
// first frame against what ncurses writes for the same cells.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "curses_painter.h"
#include "forms/cell.h"
#include "forms/term/headless_terminal.h"
#include "forms/term/vt_input.h"
#include "forms/term/vt_terminal.h"
#include "forms/term/vt_writer.h"
#include "program_on_screen.h"
#include "pty_sink.h"
#include "verdict.h"

namespace {

using forms::Cell;
using forms::Screen;
using forms::term::ColourMode;

// A screen like the program's main window: frames, labels, buttons in a few
// colours, box-drawing and block characters.
Screen Busy(uint8_t salt) {
  Screen s;
  for (int r = 0; r < forms::kScreenRows; ++r) {
    for (int c = 0; c < forms::kScreenColumns; ++c) {
      const bool frame = r == 0 || r == forms::kScreenRows - 1 || c == 0 || c == 79;
      const bool button = r % 4 == 2 && c % 10 > 1 && c % 10 < 9;
      Cell cell{static_cast<uint8_t>('A' + (r * 7 + c + salt) % 26), 0, 7, false};
      if (frame) cell = Cell{0xCD, 15, 1, false};
      if (button) cell = Cell{static_cast<uint8_t>((c + salt) % 3 ? 0xDC : 'K'), 0, 2, false};
      if (r == 12 && c > 20 && c < 60) cell.fg = 4;
      s.At(r, c) = cell;
    }
  }
  return s;
}

void WriteLabel(Screen& s, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    s.At(3, 10 + static_cast<int>(i)) = Cell{static_cast<uint8_t>(text[i]), 0, 7, false};
  }
}

void BM_WriterFullRepaint(benchmark::State& state) {
  const auto mode = static_cast<ColourMode>(state.range(0));
  const Screen s = Busy(0);
  forms::term::VtWriter writer(mode);
  std::string out;
  for (auto _ : state) {
    writer.Invalidate();
    out.clear();
    writer.Render(s, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriterFullRepaint)
    ->ArgName("mode")
    ->Arg(static_cast<int>(ColourMode::k8))
    ->Arg(static_cast<int>(ColourMode::k16))
    ->Arg(static_cast<int>(ColourMode::kTrueColour));

void BM_WriterLabelChange(benchmark::State& state) {
  const auto mode = static_cast<ColourMode>(state.range(0));
  Screen a = Busy(0);
  Screen b = a;
  WriteLabel(a, "Pressing: Volume up ");
  WriteLabel(b, "Sending KeyCode  OK ");
  forms::term::VtWriter writer(mode);
  writer.Render(a);
  std::string out;
  size_t bytes = 0;
  bool flip = false;
  for (auto _ : state) {
    out.clear();
    writer.Render(flip ? a : b, out);
    flip = !flip;
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  // The same change as an ncurses program writes it: the screen painted
  // once, the label's row drawn anew, one refresh. Goal: at most 1.1 times
  // its bytes.
  if (mode == ColourMode::k16) {
    forms::term::VtWriter once(mode);
    once.Render(a);
    const size_t kovaBytes = once.Render(b).size();
    bench::CellPatch row{forms::Rect{3, 0, 1, forms::kScreenColumns}, {}};
    for (int c = 0; c < forms::kScreenColumns; ++c) row.cells.push_back(b.At(3, c));
    const bench::CursesBurst curses = bench::BurstWithCurses(a, {row}, "xterm-256color");
    if (!curses.ok) {
      bench::Failed("a label's change", "no ncurses reference: " + curses.error);
    } else {
      state.counters["curses_bytes"] = static_cast<double>(curses.bytes);
      bench::AtMost("a label's change, bytes / an ncurses program's",
                    static_cast<double>(kovaBytes) / static_cast<double>(curses.bytes), 1.1, "x");
    }
  }
}
BENCHMARK(BM_WriterLabelChange)
    ->ArgName("mode")
    ->Arg(static_cast<int>(ColourMode::k16))
    ->Arg(static_cast<int>(ColourMode::kTrueColour));

// Present through the real terminal on a pseudo-terminal, write calls
// included; a thread reads the other side away.
using bench::OpenOnPty;
using bench::PtySink;

void BM_PresentFullRepaintToPty(benchmark::State& state) {
  PtySink pty;
  auto term = OpenOnPty(pty);
  const Screen a = Busy(0);
  const Screen b = Busy(1);  // every cell differs from a
  bool flip = false;
  for (auto _ : state) {
    term->Present(flip ? a : b);
    flip = !flip;
  }
  forms::term::VtWriter probe(ColourMode::k16);
  probe.Render(a);
  state.counters["bytes"] = static_cast<double>(probe.Render(b).size());
}
BENCHMARK(BM_PresentFullRepaintToPty);

void BM_PresentLabelChangeToPty(benchmark::State& state) {
  PtySink pty;
  auto term = OpenOnPty(pty);
  Screen a = Busy(0);
  Screen b = a;
  WriteLabel(a, "Pressing: Volume up ");
  WriteLabel(b, "Sending KeyCode  OK ");
  bool flip = false;
  for (auto _ : state) {
    term->Present(flip ? a : b);
    flip = !flip;
  }
}
BENCHMARK(BM_PresentLabelChangeToPty);

// The main window's first frame, as the program composes it right after
// start-up on the headless display: the bytes the VT writer sends for it
// against the bytes ncurses sends to paint the same cells (its first refresh,
// whose clear and start-up sequences are counted apart as well), in the same
// colours. The goal is to stay below ncurses.
void BM_FirstFrameAgainstCurses(benchmark::State& state) {
  const auto mode = static_cast<ColourMode>(state.range(0));
  const bool trueColour = mode == ColourMode::kTrueColour;
  const std::string termType = trueColour ? "xterm-direct" : "xterm-256color";
  forms::Screen frame;
  {
    bench::ProgramOnScreen<forms::term::HeadlessTerminal> kova;
    if (!kova.Main().Visible()) state.SkipWithError("start-up did not show the main window");
    frame = kova.app.Compose();
  }
  int desktopCells = 0;
  for (int r = 0; r < forms::kScreenRows; ++r) {
    for (int c = 0; c < forms::kScreenColumns; ++c) desktopCells += frame.At(r, c).desktop;
  }
  size_t kovaBytes = 0;
  for (auto _ : state) {
    forms::term::VtWriter writer(mode);
    kovaBytes = writer.Render(frame).size();
  }
  const bench::CursesFrame curses = bench::PaintWithCurses(frame, termType, trueColour);
  if (!curses.ok) {
    std::printf("first frame, %s: KOVA %zu bytes; no ncurses figure: %s\n",
                trueColour ? "true colour" : "16 colours", kovaBytes, curses.error.c_str());
    state.SkipWithError(("no ncurses reference: " + curses.error).c_str());
    bench::Failed("the main window's first frame", "no ncurses reference: " + curses.error);
    return;
  }
  const int64_t cellBytes = curses.refreshBytes - curses.refreshStartBytes;
  std::printf(
      "first frame, %s (%d desktop cells): KOVA %zu bytes; ncurses (%s) first refresh %lld "
      "bytes, of them %lld start-up sequences and %lld clear and cells (%lld more before "
      "it); KOVA / ncurses %.3f (against the clear and cells alone %.3f)\n",
      trueColour ? "true colour" : "16 colours", desktopCells, kovaBytes, termType.c_str(),
      static_cast<long long>(curses.refreshBytes), static_cast<long long>(curses.refreshStartBytes),
      static_cast<long long>(cellBytes), static_cast<long long>(curses.startBytes),
      static_cast<double>(kovaBytes) / static_cast<double>(curses.refreshBytes),
      static_cast<double>(kovaBytes) / static_cast<double>(cellBytes));
  state.counters["kova_bytes"] = static_cast<double>(kovaBytes);
  state.counters["curses_bytes"] = static_cast<double>(curses.refreshBytes);
  state.counters["curses_cell_bytes"] = static_cast<double>(cellBytes);
  state.counters["ratio"] =
      static_cast<double>(kovaBytes) / static_cast<double>(curses.refreshBytes);
  bench::AtMost(std::string("the main window's first frame, bytes / ncurses's, ") +
                    (trueColour ? "true colour" : "16 colours"),
                static_cast<double>(kovaBytes) / static_cast<double>(curses.refreshBytes), 1.0, "x");
}
BENCHMARK(BM_FirstFrameAgainstCurses)
    ->ArgName("mode")
    ->Arg(static_cast<int>(ColourMode::k16))
    ->Arg(static_cast<int>(ColourMode::kTrueColour))
    ->Iterations(1);

// A stream like a busy session: typing, arrows and function keys in several
// forms, mouse drags, UTF-8 text, a paste, some noise.
std::string InputStream(size_t size) {
  const std::string pieces[] = {
      "hello world ",
      "\x1b[A\x1b[B\x1bOC\x1b[1;5D",
      "\x1bOP\x1b[15~\x1b[24;2~\x1b[[A",
      "\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<32;12;6M\x1b[<0;12;6m",
      "\x1b[<64;40;12M",
      "\xc3\xa9t\xc3\xa9 \xe2\x96\x88\xe2\x96\x88",
      "\x1b[97;5u\x1b[27;5;98~",
      "\x1b[200~pasted text\x1b[201~",
      "\x1b[99X\xff\r\t\x7f",
  };
  std::string s;
  for (size_t i = 0; s.size() < size; ++i) s += pieces[i % std::size(pieces)];
  return s;
}

void BM_DecodeStream(benchmark::State& state) {
  const std::string stream = InputStream(1 << 20);
  int64_t events = 0;
  for (auto _ : state) {
    forms::term::VtInputDecoder decoder;
    for (size_t i = 0; i < stream.size(); i += 4096) {
      decoder.Feed(std::string_view(stream).substr(i, 4096), 0);
      while (decoder.HasEvent()) {
        benchmark::DoNotOptimize(decoder.NextEvent());
        ++events;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeStream)->Unit(benchmark::kMillisecond);

}  // namespace

KOVA_BENCH_MAIN();
