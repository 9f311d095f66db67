// The platform under the toolkit: where cells are shown and events come from.
// The VT terminal (term/vt_terminal.h) is the real one; the headless display
// (tests/support/forms/term/headless_terminal.h) is the test one.
#pragma once

#include "forms/cell.h"
#include "forms/events.h"

namespace forms {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Shows `screen`. Only what differs from what is shown already is sent.
  void Present(const Screen& screen) { Present(screen, kAllRows); }
  // The same, where only the rows in `changed` can differ from the screen of
  // the previous present: the others are taken as they were, unread.
  virtual void Present(const Screen& screen, RowSet changed) = 0;

  // Waits for the next input event, at most `timeoutMs` (-1: no limit).
  // Returns an event of kind kNone when the time ran out.
  virtual InputEvent WaitEvent(int timeoutMs) = 0;

  // Clears the whole screen (the program's last picture at exit).
  virtual void ClearScreen() = 0;
  // The program has drawn its last: the terminal may start putting itself
  // back while the program takes itself down. Nothing is drawn afterwards.
  virtual void Leave() {}

  // Sounds the speaker. Does not block.
  virtual void Tone(int frequencyHz, int durationMs) = 0;

  // Mouse-pointer shape: 0 default, 11 hourglass.
  virtual void SetPointerShape(int shape) = 0;

  // Monotonic milliseconds, the clock of InputEvent::timeMs.
  virtual int64_t NowMs() = 0;

  // How many rows of the screen the user sees: all of them, or one fewer on
  // an 80 x 24 terminal, which shows the screen with its last row (bottom
  // borders and shadows only) cut off.
  virtual int VisibleRows() const { return kScreenRows; }

  // Whether a notice stands in for the screen (the terminal is too small to
  // show it): the user sees none of the windows, so no key or click may act
  // on them.
  virtual bool PictureHidden() const { return false; }
};

}  // namespace forms
