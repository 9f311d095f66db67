/*
 * Paints character cells through ncurses and counts the bytes it writes, so that another terminal
 * writer can be compared with it. The two free functions each open a pseudo-terminal, start
 * ncurses on its slave side, draw into stdscr and read the byte counts off the recorder thread on
 * the master side. The class instead keeps one ncurses screen alive over a pipe, or over a given
 * descriptor, and is emptied by hand between refreshes. Cells take their colours from pairs set up
 * beforehand, so the pair formula used for drawing must stay the same as the one used for set-up.
 * ncurses keeps its current screen in globals, hence the set_term call before any drawing.
 */
#include "curses_painter.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <mutex>
#include <thread>

#include "forms/cp437.h"
#include "forms/term/vt_writer.h"

namespace bench {

namespace {

// Text-mode colour numbers (1 blue, 4 red) to ANSI ones (1 red, 4 blue): the
// blue and red bits change places, brightness stays.
int AnsiOf(int colour) { return (colour & 0b1010) | ((colour & 1) << 2) | ((colour >> 2) & 1); }

// A pseudo-terminal of 80 x 25 in raw mode, so that what is read on the
// master side is exactly what ncurses wrote; a thread keeps reading it, as a
// terminal would.
class PtyRecorder {
 public:
  // A failure before the slave is open leaves slave_ negative, which is what Open tests, and
  // starts no thread. The size is set here because ncurses asks the slave for it when it starts.
  PtyRecorder() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0) return;
    winsize ws{};
    ws.ws_row = forms::kScreenRows;
    ws.ws_col = forms::kScreenColumns;
    ioctl(master_, TIOCSWINSZ, &ws);
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    reader_ = std::thread([this] {
      char buffer[65536];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        // The 10 ms time-out lets the loop look at stop_ again when no output comes; a plain
        // blocking read could keep the destructor's join waiting for ever.
        if (poll(&p, 1, 10) <= 0) continue;
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_.append(buffer, static_cast<size_t>(n));
      }
    });
  }
  // The thread is joined before the descriptors are closed, since it polls and reads master_ until
  // then.
  ~PtyRecorder() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  PtyRecorder(const PtyRecorder&) = delete;
  PtyRecorder& operator=(const PtyRecorder&) = delete;

  bool Open() const { return slave_ >= 0; }
  int Slave() const { return slave_; }

  // Everything read so far, once nothing more is on its way: nothing queued
  // on either side and nothing new read over a few rounds of the reader.
  std::string Drained() {
    // No real size equals this value, so the first round cannot count as quiet. With no output at
    // all the loop runs four rounds, 80 ms or more: one to note the size and three to find it
    // unchanged.
    size_t last = static_cast<size_t>(-1);
    int quiet = 0;
    while (quiet < 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      int queuedOut = 0;
      int queuedIn = 0;
      ioctl(slave_, TIOCOUTQ, &queuedOut);
      ioctl(master_, FIONREAD, &queuedIn);
      size_t now;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        now = bytes_.size();
      }
      // Empty queues alone prove little: the reader may have taken bytes from the master and not
      // yet appended them. One sign of activity sets the count back to zero.
      quiet = (queuedOut == 0 && queuedIn == 0 && now == last) ? quiet + 1 : 0;
      last = now;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string bytes_;
  std::thread reader_;
};

}  // namespace

CursesFrame PaintWithCurses(const forms::Screen& screen, const std::string& termType,
                            bool trueColour) {
  CursesFrame frame;
  PtyRecorder pty;
  if (!pty.Open()) {
    frame.error = "no pseudo-terminal";
    return frame;
  }
  // Each stream gets a duplicate of its own, so that fclose leaves the recorder's slave descriptor
  // open. That descriptor also keeps the master from seeing a hang-up.
  FILE* out = fdopen(dup(pty.Slave()), "w");
  FILE* in = fdopen(dup(pty.Slave()), "r");
  if (out == nullptr || in == nullptr) {
    frame.error = "fdopen failed";
    if (out != nullptr) fclose(out);
    if (in != nullptr) fclose(in);
    return frame;
  }
  // ncursesw writes UTF-8 only under a UTF-8 locale.
  const std::string oldLocale = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C.UTF-8");

  SCREEN* curses = newterm(termType.c_str(), out, in);
  if (curses == nullptr) {
    frame.error = "ncurses does not know " + termType;
  } else {
    set_term(curses);
    // start_color must run before COLORS and COLOR_PAIRS are read, because it sets them. The
    // highest pair used is 1 + 15 * 16 + 15 = 256, and pair 0 exists as well, so more than 256 are
    // needed.
    const bool colours = has_colors() && start_color() == OK &&
                         COLORS >= (trueColour ? 0x1000000 : 16) && COLOR_PAIRS > 256;
    if (LINES != forms::kScreenRows || COLS != forms::kScreenColumns) {
      frame.error = "ncurses sees " + std::to_string(COLS) + " x " + std::to_string(LINES);
    } else if (!colours) {
      frame.error = termType + " has too few colours (" + std::to_string(COLORS) + ")";
    } else {
      // One pair for each fore and back colour: 1 + fg * 16 + bg.
      for (int fg = 0; fg < 16; ++fg) {
        for (int bg = 0; bg < 16; ++bg) {
          const int pair = 1 + fg * 16 + bg;
          if (trueColour) {
            // The 24-bit value serves directly as the colour number. It does not fit the short
            // that init_pair takes, hence the extended call.
            init_extended_pair(pair, static_cast<int>(forms::term::VgaRgb(fg)),
                               static_cast<int>(forms::term::VgaRgb(bg)));
          } else {
            // Blue on brown, colours 1 and 6, becomes ANSI 4 on 3.
            init_extended_pair(pair, AnsiOf(fg), AnsiOf(bg));
          }
        }
      }
      for (int r = 0; r < forms::kScreenRows; ++r) {
        for (int c = 0; c < forms::kScreenColumns; ++c) {
          const forms::Cell& cell = screen.At(r, c);
          const wchar_t text[2] = {
              cell.desktop ? L' ' : static_cast<wchar_t>(forms::Cp437ToUnicode(cell.ch)), L'\0'};
          // Pair 0 is the terminal's default colours, which is why the numbering of the others
          // starts at 1. Yellow on blue, 14 on 1, gives 1 + 224 + 1 = 226.
          const int pair = cell.desktop ? 0 : 1 + (cell.fg & 15) * 16 + (cell.bg & 15);
          cchar_t cc;
          // The pair goes in through the last argument, an ncurses extension that takes an int;
          // the short argument before it is then ignored.
          setcchar(&cc, text, A_NORMAL, 0, &pair);
          // The bottom-right cell is stored although the cursor cannot
          // move past it: the error that reports this means nothing here.
          mvwadd_wch(stdscr, r, c, &cc);
        }
      }
      // Draining before the refresh draws the line between start-up bytes and refresh bytes. The
      // recorder never forgets anything, so the later output still contains these and they are
      // subtracted.
      frame.startBytes = static_cast<int64_t>(pty.Drained().size());
      refresh();
      frame.output = pty.Drained();
      frame.refreshBytes = static_cast<int64_t>(frame.output.size()) - frame.startBytes;
      // The first refresh clears the screen before it paints.
      const char* clearCap = tigetstr("clear");
      // tigetstr returns null for a capability the terminal lacks and -1 for a name that is not a
      // string capability; neither may be read as text.
      const std::string clear =
          clearCap != nullptr && clearCap != reinterpret_cast<char*>(-1) ? clearCap : "";
      const size_t at = clear.empty()
                            ? std::string::npos
                            : frame.output.find(clear, static_cast<size_t>(frame.startBytes));
      // If startBytes is 40 and the clear is found at 100, 60 bytes of the refresh were start-up.
      // Without a match the field stays 0.
      if (at != std::string::npos) {
        frame.refreshStartBytes = static_cast<int64_t>(at) - frame.startBytes;
      }
      frame.ok = true;
    }
    // ncurses still writes to the streams here, so they are closed only afterwards. The frame's
    // output was copied earlier and does not include these bytes.
    endwin();
    delscreen(curses);
  }
  std::setlocale(LC_CTYPE, oldLocale.c_str());
  fclose(out);
  fclose(in);
  return frame;
}

CursesBurst BurstWithCurses(const forms::Screen& start, const std::vector<CellPatch>& moves,
                            const std::string& termType) {
  CursesBurst burst;
  PtyRecorder pty;
  if (!pty.Open()) {
    burst.error = "no pseudo-terminal";
    return burst;
  }
  FILE* out = fdopen(dup(pty.Slave()), "w");
  FILE* in = fdopen(dup(pty.Slave()), "r");
  if (out == nullptr || in == nullptr) {
    burst.error = "fdopen failed";
    if (out != nullptr) fclose(out);
    if (in != nullptr) fclose(in);
    return burst;
  }
  // Copied into a string, because the next setlocale call may overwrite the text the pointer
  // refers to.
  const std::string oldLocale = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  SCREEN* curses = newterm(termType.c_str(), out, in);
  if (curses == nullptr) {
    burst.error = "ncurses does not know " + termType;
  } else {
    set_term(curses);
    if (!(has_colors() && start_color() == OK && COLORS >= 16 && COLOR_PAIRS > 256)) {
      burst.error = termType + " has too few colours";
    } else {
      for (int fg = 0; fg < 16; ++fg) {
        for (int bg = 0; bg < 16; ++bg)
          init_extended_pair(1 + fg * 16 + bg, AnsiOf(fg), AnsiOf(bg));
      }
      auto put = [](int r, int c, const forms::Cell& cell) {
        const wchar_t text[2] = {
            cell.desktop ? L' ' : static_cast<wchar_t>(forms::Cp437ToUnicode(cell.ch)), L'\0'};
        const int pair = cell.desktop ? 0 : 1 + (cell.fg & 15) * 16 + (cell.bg & 15);
        cchar_t cc;
        setcchar(&cc, text, A_NORMAL, 0, &pair);
        mvwadd_wch(stdscr, r, c, &cc);
      };
      for (int r = 0; r < forms::kScreenRows; ++r) {
        for (int c = 0; c < forms::kScreenColumns; ++c) put(r, c, start.At(r, c));
      }
      refresh();
      // Waits until the first paint has been read completely, so that neither its bytes nor its
      // transfer falls into the measured part.
      const size_t before = pty.Drained().size();
      const int inFd = fileno(in);
      const auto t0 = std::chrono::steady_clock::now();
      for (const CellPatch& move : moves) {
        // Runs through the patch row by row, so move.cells must hold at least width * height
        // cells.
        size_t i = 0;
        for (int r = move.area.top; r < move.area.top + move.area.height; ++r) {
          for (int c = move.area.left; c < move.area.left + move.area.width; ++c) {
            put(r, c, move.cells[i++]);
          }
        }
        pollfd p{inFd, POLLIN, 0};
        // A time-out of 0 only looks and never waits; the answer is not used, the call is there
        // for its cost.
        poll(&p, 1, 0);
      }
      refresh();
      // The clock stops before the drain below, whose sleeps would otherwise dominate the time.
      burst.ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      burst.bytes = static_cast<int64_t>(pty.Drained().size() - before);
      burst.ok = true;
    }
    endwin();
    delscreen(curses);
  }
  std::setlocale(LC_CTYPE, oldLocale.c_str());
  fclose(out);
  fclose(in);
  return burst;
}

// Each early return leaves ok_ false and error_ set. The object still counts as constructed, so
// the destructor releases whatever had been opened.
CursesScreen::CursesScreen(CursesColours colours, int outFd) : colours_(colours) {
  if (pipe2(out_, O_CLOEXEC) != 0 || pipe2(in_, O_CLOEXEC) != 0) {
    error_ = "no pipe";
    return;
  }
  // Room for a batch of refreshes without a reader.
  fcntl(out_[1], F_SETPIPE_SZ, 1 << 20);
  // Drain relies on this: the write end stays open, so a blocking read of the empty pipe would
  // never return.
  fcntl(out_[0], F_SETFL, O_NONBLOCK);
  outFile_ = fdopen(dup(outFd >= 0 ? outFd : out_[1]), "w");
  inFile_ = fdopen(dup(in_[0]), "r");
  if (outFile_ == nullptr || inFile_ == nullptr) {
    error_ = "fdopen failed";
    return;
  }
  const char* termType = colours_ == CursesColours::k8    ? "xterm"
                         : colours_ == CursesColours::k16 ? "xterm-256color"
                                                          : "xterm-direct";
  // A pipe has no window size: ncurses takes it from LINES and COLUMNS.
  const std::string oldLocale = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  setenv("LINES", std::to_string(forms::kScreenRows).c_str(), 1);
  setenv("COLUMNS", std::to_string(forms::kScreenColumns).c_str(), 1);
  SCREEN* curses = newterm(termType, outFile_, inFile_);
  // Removed at once, or a later newterm in this process would take its size from them instead of
  // from its own terminal.
  unsetenv("LINES");
  unsetenv("COLUMNS");
  if (curses == nullptr) {
    error_ = std::string("ncurses does not know ") + termType;
    std::setlocale(LC_CTYPE, oldLocale.c_str());
    return;
  }
  // Stored before the colour and size checks, so that the destructor also shuts ncurses down when
  // one of them fails.
  screen_ = curses;
  set_term(curses);
  const int wanted = colours_ == CursesColours::k8    ? 8
                     : colours_ == CursesColours::k16 ? 16
                                                      : 0x1000000;
  const int pairs = colours_ == CursesColours::k8 ? 64 : 256;
  if (!(has_colors() && start_color() == OK && COLORS >= wanted && COLOR_PAIRS >= pairs)) {
    error_ = std::string(termType) + " has too few colours (" + std::to_string(COLORS) + ")";
  } else if (LINES != forms::kScreenRows || COLS != forms::kScreenColumns) {
    error_ = "ncurses sees " + std::to_string(COLS) + " x " + std::to_string(LINES);
  } else {
    for (int fg = 0; fg < 16; ++fg) {
      for (int bg = 0; bg < 16; ++bg) {
        if (colours_ == CursesColours::k8) {
          if (fg < 8 && bg < 8) init_extended_pair(1 + fg * 8 + bg, AnsiOf(fg), AnsiOf(bg));
        } else if (colours_ == CursesColours::k16) {
          init_extended_pair(1 + fg * 16 + bg, AnsiOf(fg), AnsiOf(bg));
        } else {
          init_extended_pair(1 + fg * 16 + bg, static_cast<int>(forms::term::VgaRgb(fg)),
                             static_cast<int>(forms::term::VgaRgb(bg)));
        }
      }
    }
    ok_ = true;
  }
  std::setlocale(LC_CTYPE, oldLocale.c_str());
}

// endwin acts on the current screen, so this one is selected first; the streams must outlive both
// ncurses calls.
CursesScreen::~CursesScreen() {
  if (screen_ != nullptr) {
    set_term(static_cast<SCREEN*>(screen_));
    endwin();
    delscreen(static_cast<SCREEN*>(screen_));
  }
  if (outFile_ != nullptr) fclose(outFile_);
  if (inFile_ != nullptr) fclose(inFile_);
  for (int fd : {out_[0], out_[1], in_[0], in_[1]}) {
    if (fd >= 0) close(fd);
  }
}

void CursesScreen::PutCell(int row, int col, const forms::Cell& cell) {
  const wchar_t text[2] = {
      cell.desktop ? L' ' : static_cast<wchar_t>(forms::Cp437ToUnicode(cell.ch)), L'\0'};
  int pair = 0;
  attr_t attr = A_NORMAL;
  if (!cell.desktop) {
    if (colours_ == CursesColours::k8) {
      // Reduces the 16 colours to eight, with bold carrying what the pair cannot. The formula
      // below must match the constructor's for this mode.
      const forms::term::EightColours c =
          forms::term::ToEightColours(forms::term::ColourMode::k8, cell.fg & 15, cell.bg & 15);
      pair = 1 + c.fg * 8 + c.bg;
      if (c.bold) attr = A_BOLD;
    } else {
      pair = 1 + (cell.fg & 15) * 16 + (cell.bg & 15);
    }
  }
  cchar_t cc;
  setcchar(&cc, text, attr, 0, &pair);
  // The bottom-right cell is stored although the cursor cannot move past
  // it: the error that reports this means nothing here.
  mvwadd_wch(stdscr, row, col, &cc);
}

void CursesScreen::Put(const forms::Screen& screen) {
  for (int r = 0; r < forms::kScreenRows; ++r) PutRow(screen, r);
}

// Selecting the screen also switches stdscr, which PutCell draws into, so several objects can be
// used in turns. Call it only when Ok() is true.
void CursesScreen::PutRow(const forms::Screen& screen, int row) {
  set_term(static_cast<SCREEN*>(screen_));
  for (int c = 0; c < forms::kScreenColumns; ++c) PutCell(row, c, screen.At(row, c));
}

void CursesScreen::Refresh() {
  set_term(static_cast<SCREEN*>(screen_));
  refresh();
}

void CursesScreen::FullRefresh() {
  set_term(static_cast<SCREEN*>(screen_));
  // The flag on curscr makes the next refresh repaint everything, whatever changed, and is cleared
  // by it, so later refreshes send only differences again.
  clearok(curscr, TRUE);
  refresh();
}

int64_t CursesScreen::Drain() {
  int64_t total = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(out_[0], buffer, sizeof buffer);
    // Normally ends with the error a non-blocking read gives on an empty pipe, which is also why
    // the result is 0 when the output goes to another descriptor.
    if (n <= 0) break;
    total += n;
  }
  return total;
}

}  // namespace bench
