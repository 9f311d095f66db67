// The reference for the terminal writer's bytes: an ncurses program that
// paints the same cells on a pseudo-terminal of 80 x 25 and refreshes once.
// Kept apart from the benchmarks, since curses.h defines macros (move,
// clear, refresh, ...) that clash with ordinary C++ names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "forms/cell.h"
#include "forms/control.h"

namespace bench {

struct CursesFrame {
  // False when the terminal type is unknown here (then `error` says why).
  bool ok = false;
  std::string error;
  // What newterm and the colour set-up wrote before the first refresh (most
  // of ncurses's start-up only goes out with the first refresh: see below).
  int64_t startBytes = 0;
  // What the first refresh wrote: the screen's clear, the cells, and the
  // start-up sequences ncurses had kept back until then.
  int64_t refreshBytes = 0;
  // Of refreshBytes, the start-up sequences alone (enter the alternate
  // screen, keypad mode, ...), found as the bytes in front of the clear.
  int64_t refreshStartBytes = 0;
  std::string output;  // every byte, for a look at what was sent
};

// Paints `screen` with ncurses as terminal type `termType` (xterm-256color
// for 16 colours: the colours are ANSI 0-15; xterm-direct for true colour:
// the VGA palette's 24-bit values) and returns the bytes it wrote. Desktop
// cells are painted as blanks in the terminal's default colours, which the
// first refresh's clear already gives them.
CursesFrame PaintWithCurses(const forms::Screen& screen, const std::string& termType,
                            bool trueColour);

// A burst of moves as an ncurses program handles it: each move's cells are
// drawn into its window, the input is looked at for more keys waiting (the
// typeahead check ncurses makes before it writes), and the one refresh after
// the last move writes the lot.
struct CellPatch {
  forms::Rect area;
  std::vector<forms::Cell> cells;  // row by row
};

struct CursesBurst {
  bool ok = false;
  std::string error;
  double ms = 0;      // the moves and the refresh, not the first paint
  int64_t bytes = 0;  // what the refresh wrote
};

// Paints `start` and refreshes (not counted), then takes the moves.
CursesBurst BurstWithCurses(const forms::Screen& start, const std::vector<CellPatch>& moves,
                            const std::string& termType);

// The colours an ncurses program paints in, as the writer's modes do: 8
// (bright fore colours as bold, "xterm"), 16 ("xterm-256color") or the VGA
// palette's 24-bit values ("xterm-direct").
enum class CursesColours { k8, k16, kTrueColour };

// An ncurses program kept open between calls, so that a bench can time its
// refreshes in turns with the program's own runs of the same work. It
// writes into a pipe big enough for a batch of refreshes, which Drain
// empties between batches (no reader thread beside it on the clock); its
// input is a pipe nobody writes, so the typeahead check ncurses makes finds
// nothing waiting, as on an idle terminal.
class CursesScreen {
 public:
  // Writes to a pipe of its own, or to `outFd` (a terminal) when it is given.
  explicit CursesScreen(CursesColours colours, int outFd = -1);
  ~CursesScreen();
  CursesScreen(const CursesScreen&) = delete;
  CursesScreen& operator=(const CursesScreen&) = delete;

  // False when ncurses could not start (then Error says why).
  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }

  // Draws the cells of `screen` into the window: all of them, or one row.
  void Put(const forms::Screen& screen);
  void PutRow(const forms::Screen& screen, int row);
  // Writes what changed in the window since the last refresh.
  void Refresh();
  // Paints the whole screen anew, as after Ctrl+L: clear, then every cell.
  void FullRefresh();
  // The bytes written since the last call (the pipe is emptied); 0 when it
  // writes to a terminal.
  int64_t Drain();

 private:
  void PutCell(int row, int col, const forms::Cell& cell);

  CursesColours colours_;
  bool ok_ = false;
  std::string error_;
  int out_[2] = {-1, -1};
  int in_[2] = {-1, -1};
  std::FILE* outFile_ = nullptr;
  std::FILE* inFile_ = nullptr;
  void* screen_ = nullptr;  // SCREEN*, kept out of this header with curses.h
};

}  // namespace bench
