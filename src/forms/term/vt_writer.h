// The output side of the VT terminal: turns screens of cells into the bytes
// that make a terminal show them, sending only what changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "forms/cell.h"

namespace forms::term {

// How colours reach the terminal.
enum class ColourMode {
  k8,           // SGR 30-37/40-47; bright fore colours as bold
  k16,          // SGR 30-37/90-97 and 40-47/100-107
  kTrueColour,  // SGR 38;2 and 48;2 with the exact VGA palette
  // The Linux console: SGR 30-37/40-47, bold shows the bright fore colour
  // (the kernel takes 90-97 as bold too, and 100-107 as 40-47). Bright
  // backgrounds are only reachable through the blink bit, which VGA text
  // mode really blinks, so backgrounds keep to 8.
  kLinuxConsole,
};

// The mode for a terminal: COLORTERM truecolor or 24bit gives true colour;
// otherwise fewer than 16 colours in terminfo (`terminfoColours` >= -1, the
// value of tigetnum) gives 8 (the Linux console's own mode for a terminal
// type "linux..."), anything else (no terminfo entry: -2) 16.
ColourMode ChooseColourMode(const char* colorterm, int terminfoColours,
                            const std::string& termType = "");

// What an 8-colour mode sends for a 16-colour pair: ANSI-ordered colours
// 0-7 (text-mode numbering) and bold. Where the design's two colours would
// show as one (dark grey on black, light blue on blue), the fore colour
// becomes grey or black, whichever stands out, so that nothing vanishes.
struct EightColours {
  int fg = 0;
  int bg = 0;
  bool bold = false;
};
EightColours ToEightColours(ColourMode mode, int fg, int bg);

// The 24-bit colour of a text-mode colour number 0-15 (0xRRGGBB).
uint32_t VgaRgb(int colour);

// Cells in, bytes out. The writer remembers what the terminal shows, so that
// each Render sends only the cells that changed, with the fewest cursor moves
// and SGR changes it can find. It assumes autowrap is off (the terminal is
// set up that way) and moves the cursor only inside the 80 x 25 area.
//
// Desktop cells (Cell::desktop) are the terminal's own picture from before
// the program started: the writer leaves them alone unless it painted the
// cell itself, and then turns it back into a blank in default colours.
class VtWriter {
 public:
  explicit VtWriter(ColourMode mode, std::string programName = "This program");

  ColourMode Mode() const { return mode_; }

  // The terminal's size. A terminal smaller than 80 x 25 is shown a notice
  // with both sizes instead of the screen, until it grows again; then the
  // whole screen is painted afresh.
  void SetTerminalSize(int rows, int cols);
  // 80 x 24 is big enough: the screen's last row only holds bottom borders
  // and shadows, and it is left out there.
  static constexpr int kMinRows = kScreenRows - 1;
  bool TooSmall() const { return rows_ < kMinRows || cols_ < kScreenColumns; }
  int VisibleRows() const { return rows_ < kScreenRows ? kMinRows : kScreenRows; }

  // Appends to `out` the bytes that make the terminal show `screen`. Rows
  // outside `changed` are the screen of the last render's: they are not
  // looked at unless the terminal may show them wrong.
  void Render(const Screen& screen, std::string& out, RowSet changed = kAllRows);
  std::string Render(const Screen& screen) {
    std::string out;
    Render(screen, out);
    return out;
  }

  // The screen of the renders so far: each row as the last render that
  // named it changed was given it, including rows the terminal had no room
  // for. It starts as the desktop, and ForgetPicture makes it that again.
  const Screen& Picture() const { return lastInput_; }
  void ForgetPicture() {
    lastInput_ = Screen();
    ForgetRows();
  }

  // What the terminal shows is not known any more (after a stop and continue,
  // or a resize): the next Render paints every cell the program owns, and
  // every desktop cell it has painted before, again.
  void Invalidate();

  // The bytes that clear the whole terminal to blanks in default colours with
  // the cursor at the top left, and the note that this happened.
  static constexpr std::string_view kClearSequence = "\x1b[0m\x1b[2J\x1b[H";
  void Cleared();

  // Whether the terminal shows anything the program painted since the last
  // clear (then the cursor should go below the picture before exit).
  bool Dirty() const { return dirty_; }

 private:
  // What one cell of the terminal shows.
  enum class Shown : uint8_t {
    kOriginal,  // never painted: the terminal's own picture
    kUnknown,   // painted once, but the terminal may have lost it
    kBlank,     // a blank in default colours
    kCell,      // the character and colours beside it
  };
  // A cell of the terminal: its state, and for kCell what it shows. One
  // array of these, so that a cell's check reads one place.
  struct ShownCell {
    uint8_t ch = 0;
    uint8_t fg = 0;
    uint8_t bg = 0;
    Shown state = Shown::kOriginal;
  };
  static_assert(sizeof(ShownCell) == 4 && std::has_unique_object_representations_v<ShownCell>);
  void SetStates(Shown state) {
    for (ShownCell& s : shown_) s.state = state;
  }
  // Colours of the current SGR state; -1 is the terminal's default.
  struct Attr {
    int fg = -1;
    int bg = -1;
    friend bool operator==(const Attr&, const Attr&) = default;
  };

  void RenderNotice(std::string& out);
  // Takes `rows` of `screen` into the picture.
  void KeepRows(const Screen& screen, RowSet rows);
  // Nothing the terminal shows may be taken for the last render's rows.
  void ForgetRows() { rowsInSync_ = 0; }
  // Moves the cursor to (row, col), cheaply. The cells between the cursor and
  // the target on the same row may be written again instead when that costs
  // fewer bytes than a cursor move.
  // Most cells follow the one before in the same colours: those checks are
  // inline, the work is not.
  void MoveTo(int row, int col, std::string& out) {
    if (cursorKnown_ && row == cursorRow_ && col == cursorCol_) return;
    MoveCursor(row, col, out);
  }
  void SetAttr(Attr attr, std::string& out) {
    if (attrKnown_ && attr == attr_) return;
    ChangeAttr(attr, out);
  }
  void MoveCursor(int row, int col, std::string& out);
  void ChangeAttr(Attr attr, std::string& out);
  class ShortBytes;
  void AppendColour(int colour, bool background, ShortBytes& out) const;
  // Bytes of the glyph a cell shows now when it could be written again with
  // the current attributes; empty when it cannot.
  std::string_view Rewritable(int index) const;

  ColourMode mode_;
  std::string programName_;
  int rows_ = kScreenRows;
  int cols_ = kScreenColumns;
  bool noticeShown_ = false;
  bool dirty_ = false;

  std::array<ShownCell, kScreenRows * kScreenColumns> shown_{};
  // The picture (see Picture), and for each row whether the terminal still
  // shows that row of it exactly: an unchanged row is then skipped whole,
  // without looking at its cells one by one.
  Screen lastInput_;
  RowSet rowsInSync_ = 0;

  bool cursorKnown_ = false;
  int cursorRow_ = 0;
  int cursorCol_ = 0;
  bool attrKnown_ = false;
  Attr attr_;
};

}  // namespace forms::term
