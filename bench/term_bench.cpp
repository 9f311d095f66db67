// The terminal platform's costs, each beside the same work done another way
// in the same run: the writer's bytes and time for a full repaint and for a
// label's change against an ncurses program's refreshes of the same cells;
// presents through the real terminal on a pseudo-terminal against a bare
// writer of the same bytes to the same pty; decoding what a terminal sends
// against a bare decoder of the same stream; and the bytes of the main
// window's first frame against what ncurses writes for the same cells.
#include <benchmark/benchmark.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bare_decoder.h"
#include "curses_painter.h"
#include "forms/cell.h"
#include "forms/term/headless_terminal.h"
#include "forms/term/vt_input.h"
#include "forms/term/vt_terminal.h"
#include "forms/term/vt_terminfo.h"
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

// The label's row: the only one a label's change can touch, as the program
// tells the writer.
constexpr int kLabelRow = 3;
constexpr forms::RowSet kLabelRows = forms::RowSet{1} << kLabelRow;

void WriteLabel(Screen& s, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    s.At(kLabelRow, 10 + static_cast<int>(i)) = Cell{static_cast<uint8_t>(text[i]), 0, 7, false};
  }
}

// Two ways of doing the same work, timed in turns. Each round runs a batch
// of the program's operations and a batch of the reference's, the program's
// first in even rounds and the reference's first in odd ones, so that
// whatever else the machine does falls on both alike. Each operation is
// timed on its own, with what has to be made ready for it (an ncurses
// program drawing into its window, say) outside the clock; a round's figure
// is its batch's median, and the figures are the medians over the rounds.
class Turns {
 public:
  // `prepare(i)` and `run(i)` for operation i of a batch, for each side;
  // `after` empties what the batch filled, off the clock.
  template <class KovaPrepare, class KovaRun, class RefPrepare, class RefRun, class After>
  void Round(int batch, KovaPrepare kovaPrepare, KovaRun kovaRun, RefPrepare refPrepare,
             RefRun refRun, After after) {
    const bool kovaFirst = rounds_ % 2 == 0;
    double kova = 0;
    double ref = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == kovaFirst) {
        kova = Batch(batch, kovaPrepare, kovaRun);
      } else {
        ref = Batch(batch, refPrepare, refRun);
      }
      after();
    }
    kova_.push_back(kova);
    ref_.push_back(ref);
    ratios_.push_back(kova / ref);
    ++rounds_;
  }

  double KovaNs() const { return Median(kova_); }
  double ReferenceNs() const { return Median(ref_); }
  double Ratio() const { return Median(ratios_); }

 private:
  template <class Prepare, class Run>
  static double Batch(int batch, Prepare prepare, Run run) {
    std::vector<double> ns;
    ns.reserve(static_cast<size_t>(batch));
    for (int i = 0; i < batch; ++i) {
      prepare(i);
      const auto t0 = std::chrono::steady_clock::now();
      run(i);
      ns.push_back(
          std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
    }
    return Median(ns);
  }
  static double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  int rounds_ = 0;
  std::vector<double> kova_;
  std::vector<double> ref_;
  std::vector<double> ratios_;
};

// Where the writer's bytes go when no terminal takes them: a pipe big
// enough for a batch, emptied between batches, as the ncurses program's
// output is (see CursesScreen).
class PipeSink {
 public:
  PipeSink() {
    if (pipe2(fds_, O_CLOEXEC) != 0) return;
    fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~PipeSink() {
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  PipeSink(const PipeSink&) = delete;
  PipeSink& operator=(const PipeSink&) = delete;

  void Write(const std::string& bytes) const {
    if (write(fds_[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      std::fprintf(stderr, "term_bench: the pipe took less than a batch\n");
      std::abort();
    }
  }
  void Drain() const {
    char buffer[65536];
    while (read(fds_[0], buffer, sizeof buffer) > 0) {
    }
  }

 private:
  int fds_[2] = {-1, -1};
};

constexpr int kRounds = 15;

bench::CursesColours CursesColoursOf(ColourMode mode) {
  switch (mode) {
    case ColourMode::k8:
      return bench::CursesColours::k8;
    case ColourMode::kTrueColour:
      return bench::CursesColours::kTrueColour;
    default:
      return bench::CursesColours::k16;
  }
}

std::string ModeName(ColourMode mode) {
  switch (mode) {
    case ColourMode::k8:
      return "8 colours";
    case ColourMode::kTrueColour:
      return "true colour";
    default:
      return "16 colours";
  }
}

// Whether the ncurses reference could be set up; when not, the bench is
// skipped and its figure `what` fails.
bool CursesReady(benchmark::State& state, const std::string& what,
                 const bench::CursesScreen& curses) {
  if (curses.Ok()) return true;
  state.SkipWithError(("no ncurses reference: " + curses.Error()).c_str());
  bench::Failed(what, "no ncurses reference: " + curses.Error());
  return false;
}

// The whole screen painted anew (after a stop and continue, or a resize):
// the writer forgets what the terminal shows and sends every cell, against
// an ncurses program's full refresh of the same cells in the same colours
// (clear, then every cell, as after Ctrl+L). Both hand their bytes to a
// pipe. Goals: at most 1.5 times the ncurses program's time and 1.1 times
// its bytes.
void BM_WriterFullRepaint(benchmark::State& state) {
  const auto mode = static_cast<ColourMode>(state.range(0));
  const std::string what = "a full repaint, " + ModeName(mode);
  const Screen s = Busy(0);
  forms::term::VtWriter writer(mode);
  std::string out;
  PipeSink sink;
  bench::CursesScreen curses(CursesColoursOf(mode));
  if (!CursesReady(state, what, curses)) return;
  curses.Put(s);
  curses.Refresh();
  curses.Drain();
  writer.Invalidate();
  const size_t kovaBytes = writer.Render(s).size();
  curses.FullRefresh();
  const int64_t cursesBytes = curses.Drain();

  Turns turns;
  for (auto _ : state) {
    turns.Round(
        50, [](int) {},
        [&](int) {
          writer.Invalidate();
          out.clear();
          writer.Render(s, out);
          sink.Write(out);
        },
        [](int) {}, [&](int) { curses.FullRefresh(); },
        [&] {
          sink.Drain();
          curses.Drain();
        });
  }
  state.counters["kova_ns"] = turns.KovaNs();
  state.counters["curses_ns"] = turns.ReferenceNs();
  state.counters["kova_bytes"] = static_cast<double>(kovaBytes);
  state.counters["curses_bytes"] = static_cast<double>(cursesBytes);
  bench::AtMost(what + ", time / an ncurses program's full refresh", turns.Ratio(), 1.5, "x");
  bench::AtMost(what + ", bytes / an ncurses program's full refresh",
                static_cast<double>(kovaBytes) / static_cast<double>(cursesBytes), 1.1, "x");
}
BENCHMARK(BM_WriterFullRepaint)
    ->ArgName("mode")
    ->Arg(static_cast<int>(ColourMode::k8))
    ->Arg(static_cast<int>(ColourMode::k16))
    ->Arg(static_cast<int>(ColourMode::kTrueColour))
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

// A status label's text changes, back and forth, against an ncurses program
// making the same change the way ncurses programs do: the label's row drawn
// into its window anew (off the clock, as the program's composing is), one
// refresh. The writer is told the row that can differ, as the program tells
// it. Both hand their bytes to a pipe. Goals: at most 1.5 times the ncurses
// program's time and 1.1 times its bytes.
void BM_WriterLabelChange(benchmark::State& state) {
  const auto mode = static_cast<ColourMode>(state.range(0));
  const std::string what = "a label's change, " + ModeName(mode);
  Screen a = Busy(0);
  Screen b = a;
  WriteLabel(a, "Pressing: Volume up ");
  WriteLabel(b, "Sending KeyCode  OK ");
  forms::term::VtWriter writer(mode);
  writer.Render(a);
  std::string out;
  PipeSink sink;
  bench::CursesScreen curses(CursesColoursOf(mode));
  if (!CursesReady(state, what, curses)) return;
  curses.Put(a);
  curses.Refresh();
  curses.Drain();
  // The bytes of one change each way.
  std::string once;
  writer.Render(b, once, kLabelRows);
  writer.Render(a, once, kLabelRows);
  const size_t kovaBytes = once.size();
  curses.PutRow(b, kLabelRow);
  curses.Refresh();
  curses.PutRow(a, kLabelRow);
  curses.Refresh();
  const int64_t cursesBytes = curses.Drain();

  // Operation i shows b when i is even, a when it is odd: each batch ends
  // on a, where the next begins.
  Turns turns;
  for (auto _ : state) {
    turns.Round(
        1000, [](int) {},
        [&](int i) {
          out.clear();
          writer.Render(i % 2 ? a : b, out, kLabelRows);
          sink.Write(out);
        },
        [&](int i) { curses.PutRow(i % 2 ? a : b, kLabelRow); }, [&](int) { curses.Refresh(); },
        [&] {
          sink.Drain();
          curses.Drain();
        });
  }
  state.counters["kova_ns"] = turns.KovaNs();
  state.counters["curses_ns"] = turns.ReferenceNs();
  state.counters["kova_bytes"] = static_cast<double>(kovaBytes) / 2;
  state.counters["curses_bytes"] = static_cast<double>(cursesBytes) / 2;
  bench::AtMost(what + ", time / an ncurses program's refresh", turns.Ratio(), 1.5, "x");
  bench::AtMost(what + ", bytes / an ncurses program's refresh",
                static_cast<double>(kovaBytes) / static_cast<double>(cursesBytes), 1.1, "x");
}
BENCHMARK(BM_WriterLabelChange)
    ->ArgName("mode")
    ->Arg(static_cast<int>(ColourMode::k16))
    ->Arg(static_cast<int>(ColourMode::kTrueColour))
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

// Present through the real terminal on a pseudo-terminal, write calls
// included; a thread reads the other side away.
using bench::OpenOnPty;
using bench::PtySink;

// What the real terminal writes to show `second` after `first`, and then
// `first` again: recorded on a pty of its own.
std::pair<std::string, std::string> PresentBytes(const Screen& first, const Screen& second,
                                                 forms::RowSet changed) {
  PtySink recorder(true);
  auto term = OpenOnPty(recorder);
  auto take = [&recorder] {
    std::string all;
    for (const std::string& piece : recorder.Recorded()) all += piece;
    return all;
  };
  term->Present(first);
  take();  // the set-up and the first frame
  term->Present(second, changed);
  std::string there = take();
  term->Present(first, changed);
  std::string back = take();
  return {std::move(there), std::move(back)};
}

// The bare writer: the bytes to the terminal, with a wait when it is full.
void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      return;
    }
  }
}

// Presents of two screens in turn through the real terminal, told which rows
// can differ as the program tells it, against a bare writer of the bytes it
// sends for them to the same pty. Goal: at most 1.5 times the bare writer's
// time.
void PresentsAgainstBareWriter(benchmark::State& state, const Screen& a, const Screen& b,
                               forms::RowSet changed, int batch, const std::string& what) {
  const auto [toB, toA] = PresentBytes(a, b, changed);
  if (toB.empty() || toA.empty()) {
    state.SkipWithError("nothing recorded from the terminal");
    bench::Failed(what, "nothing recorded from the terminal");
    return;
  }
  PtySink pty;
  auto term = OpenOnPty(pty);
  term->Present(a);
  // Operation i shows b when i is even, a when it is odd.
  Turns turns;
  for (auto _ : state) {
    turns.Round(
        batch, [](int) {}, [&](int i) { term->Present(i % 2 ? a : b, changed); }, [](int) {},
        [&](int i) { WriteAll(pty.Slave(), i % 2 ? toA : toB); }, [] {});
  }
  state.counters["kova_ns"] = turns.KovaNs();
  state.counters["bare_ns"] = turns.ReferenceNs();
  state.counters["bytes"] = static_cast<double>(toB.size() + toA.size()) / 2;
  bench::AtMost(what + ", time / a bare writer of the same bytes to the same pty", turns.Ratio(),
                1.5, "x");
}

// A screen where every cell but the frame's changes, through the real
// terminal on a pty, against an ncurses program making the same change on a
// pty of its own: the cells drawn into its window (off the clock, as the
// program's composing is), one refresh. A bare writer of the bytes is no
// reference here: working out what to send for 2,000 changed cells is the
// work. Goal: at most 1.5 times the ncurses program's time.
void BM_PresentFullRepaintToPty(benchmark::State& state) {
  const std::string what = "a present of a changed screen through the terminal";
  const Screen a = Busy(0);
  const Screen b = Busy(1);
  PtySink pty;
  auto term = OpenOnPty(pty);
  term->Present(a);
  PtySink cursesPty;
  bench::CursesScreen curses(bench::CursesColours::k16, cursesPty.Slave());
  if (!CursesReady(state, what, curses)) return;
  curses.Put(a);
  curses.Refresh();
  const int64_t kovaBytes0 = pty.Bytes();
  const int64_t cursesBytes0 = cursesPty.Bytes();
  // Operation i shows b when i is even, a when it is odd.
  Turns turns;
  for (auto _ : state) {
    turns.Round(
        200, [](int) {}, [&](int i) { term->Present(i % 2 ? a : b); },
        [&](int i) { curses.Put(i % 2 ? a : b); }, [&](int) { curses.Refresh(); }, [] {});
  }
  state.counters["kova_ns"] = turns.KovaNs();
  state.counters["curses_ns"] = turns.ReferenceNs();
  // Both must have shown every change: the readers take what they wrote.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  state.counters["kova_pty_bytes"] = static_cast<double>(pty.Bytes() - kovaBytes0);
  state.counters["curses_pty_bytes"] = static_cast<double>(cursesPty.Bytes() - cursesBytes0);
  if (pty.Bytes() == kovaBytes0 || cursesPty.Bytes() == cursesBytes0) {
    bench::Failed(what, "nothing reached a pty");
    return;
  }
  bench::AtMost(what + ", time / an ncurses program's refresh of the same change on a pty",
                turns.Ratio(), 1.5, "x");
}
BENCHMARK(BM_PresentFullRepaintToPty)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_PresentLabelChangeToPty(benchmark::State& state) {
  Screen a = Busy(0);
  Screen b = a;
  WriteLabel(a, "Pressing: Volume up ");
  WriteLabel(b, "Sending KeyCode  OK ");
  PresentsAgainstBareWriter(state, a, b, kLabelRows, 1000,
                            "a present of a label's change through the terminal");
}
BENCHMARK(BM_PresentLabelChangeToPty)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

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
                static_cast<double>(kovaBytes) / static_cast<double>(curses.refreshBytes), 1.0,
                "x");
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

bool SameEvent(const forms::InputEvent& x, const forms::InputEvent& y) {
  return x.kind == y.kind && x.keyCode == y.keyCode && x.ch == y.ch &&
         x.shiftState == y.shiftState && x.action == y.action && x.button == y.button &&
         x.col == y.col && x.row == y.row;
}

constexpr size_t kReadBytes = 4096;

// The stream decoded by the program's decoder, set up as the terminal sets
// it up for xterm (its terminfo key strings added), in reads of kReadBytes,
// each read's events taken before the next read; `take` gets each event.
template <class Take>
void DecodeWithKova(const std::vector<forms::term::TerminfoKey>& keys, const std::string& stream,
                    Take take) {
  forms::term::VtInputDecoder decoder;
  for (const forms::term::TerminfoKey& k : keys) {
    decoder.AddKeySequence(k.sequence, k.keyCode, k.shiftState);
  }
  for (size_t i = 0; i < stream.size(); i += kReadBytes) {
    decoder.Feed(std::string_view(stream).substr(i, kReadBytes), 0);
    while (decoder.HasEvent()) take(decoder.NextEvent());
  }
}

template <class Take>
void DecodeBare(const std::string& stream, std::vector<forms::InputEvent>& events, Take take) {
  bench::BareDecoder decoder;
  events.resize(kReadBytes + bench::BareDecoder::kMaxCarried);
  for (size_t i = 0; i < stream.size(); i += kReadBytes) {
    const size_t n = decoder.Feed(std::string_view(stream).substr(i, kReadBytes), events.data());
    for (size_t k = 0; k < n; ++k) take(events[k]);
  }
}

// A megabyte of a busy session's input decoded, in reads of 4 KiB, by the
// decoder as the terminal sets it up for xterm, against
// a bare byte loop decoding the same stream into the same events (checked
// event by event first). Goal: at most 1.5 times the bare decoder's time.
void BM_DecodeStream(benchmark::State& state) {
  const std::string what = "decoding a busy session's input";
  const std::string stream = InputStream(1 << 20);
  const forms::term::TerminfoInfo xterm = forms::term::ReadTerminfo("xterm");
  if (!xterm.found || xterm.keys.empty()) {
    state.SkipWithError("no terminfo description of xterm");
    bench::Failed(what, "no terminfo description of xterm");
    return;
  }
  std::vector<forms::InputEvent> kovaEvents;
  std::vector<forms::InputEvent> bareEvents;
  std::vector<forms::InputEvent> scratch;
  DecodeWithKova(xterm.keys, stream, [&](const forms::InputEvent& e) { kovaEvents.push_back(e); });
  DecodeBare(stream, scratch, [&](const forms::InputEvent& e) { bareEvents.push_back(e); });
  const size_t common = std::min(kovaEvents.size(), bareEvents.size());
  size_t same = 0;
  while (same < common && SameEvent(kovaEvents[same], bareEvents[same])) ++same;
  if (same != kovaEvents.size() || same != bareEvents.size()) {
    const std::string why = "the bare decoder's events differ from event " + std::to_string(same) +
                            " of " + std::to_string(kovaEvents.size());
    state.SkipWithError(why.c_str());
    bench::Failed(what, why);
    return;
  }
  // Each event taken is read, as the program's event loop reads it: a sum
  // of its fields, which must come out the same for both.
  uint64_t kovaSum = 0;
  uint64_t bareSum = 0;
  auto read = [](uint64_t& sum, const forms::InputEvent& e) {
    sum = sum * 31 + static_cast<uint64_t>(e.kind) * 1000003 +
          static_cast<uint64_t>(e.keyCode) * 257 + e.ch + static_cast<uint64_t>(e.shiftState) * 7 +
          static_cast<uint64_t>(e.action) * 11 + static_cast<uint64_t>(e.button) * 13 +
          static_cast<uint64_t>(e.col) * 17 + static_cast<uint64_t>(e.row) * 19;
  };
  Turns turns;
  for (auto _ : state) {
    turns.Round(
        1, [](int) {},
        [&](int) {
          DecodeWithKova(xterm.keys, stream, [&](const forms::InputEvent& e) { read(kovaSum, e); });
          benchmark::DoNotOptimize(kovaSum);
        },
        [](int) {},
        [&](int) {
          DecodeBare(stream, scratch, [&](const forms::InputEvent& e) { read(bareSum, e); });
          benchmark::DoNotOptimize(bareSum);
        },
        [] {});
  }
  if (kovaSum != bareSum) state.SkipWithError("the two decoders' events read differently");
  state.counters["events"] = static_cast<double>(kovaEvents.size());
  state.counters["kova_ms"] = turns.KovaNs() / 1e6;
  state.counters["bare_ms"] = turns.ReferenceNs() / 1e6;
  bench::AtMost(what + ", time / a bare decoder of the same stream", turns.Ratio(), 1.5, "x");
}
BENCHMARK(BM_DecodeStream)->Iterations(3 * kRounds)->Unit(benchmark::kMillisecond);

}  // namespace

KOVA_BENCH_MAIN();
