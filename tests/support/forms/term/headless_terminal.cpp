/*
 * Keeps a program's screen, input and clock in memory, so that a test can drive it without a
 * terminal. Pushed events go into one queue that WaitEvent empties from the front, and Present
 * copies the program's picture to shown_, which the test reads back. Time is a plain counter that
 * moves when events are pushed, not while the program waits. Sounds, pointer shapes, clears and
 * waits are only recorded or counted.
 */
#include "forms/term/headless_terminal.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace forms::term {

void HeadlessTerminal::Present(const Screen& screen, RowSet changed) {
  // A row left out of `changed` must be the row shown already: a present
  // that says otherwise would leave a real terminal showing stale cells.
  if (rowsKnown_) {
    for (int row = 0; row < kScreenRows; ++row) {
      // Bit number `row` stands for that row, and the shift binds tighter than the &. With
      // `changed` at binary 101, rows 0 and 2 are passed over and row 1 is compared.
      if (changed >> row & 1) continue;
      for (int col = 0; col < kScreenColumns; ++col) {
        if (screen.At(row, col) == shown_.At(row, col)) continue;
        std::fprintf(stderr,
                     "headless terminal: row %d changed but was not named as changed\n"
                     "shown:   %s\npresent: %s\n",
                     row, shown_.RowText(row).c_str(), screen.RowText(row).c_str());
        std::abort();
      }
    }
  }
  shown_ = screen;
  rowsKnown_ = true;
  ++presents_;
}

InputEvent HeadlessTerminal::WaitEvent(int timeoutMs) {
  ++waits_;
  if (timeoutMs > 0) ++timedWaits_;
  // The handler may push events, so emptiness is tested again below. A timeout of 0 is a mere
  // poll: it neither calls the handler nor counts as a timed wait.
  if (queue_.empty() && timeoutMs < 0 && idle_) idle_();
  if (queue_.empty()) {
    InputEvent e;
    e.kind = timeoutMs < 0 ? InputEvent::Kind::kClosed : InputEvent::Kind::kNone;
    e.timeMs = nowMs_;
    return e;
  }
  InputEvent e = queue_.front();
  queue_.pop_front();
  return e;
}

void HeadlessTerminal::ClearScreen() {
  shown_ = Screen();
  // shown_ is now blank without a present having said so, so the next Present must skip its
  // comparison or it could abort on rows that are right.
  rowsKnown_ = false;
  ++clears_;
}

void HeadlessTerminal::Tone(int frequencyHz, int durationMs) {
  tones_.emplace_back(frequencyHz, durationMs);
}

void HeadlessTerminal::SetPointerShape(int shape) { pointers_.push_back(shape); }

void HeadlessTerminal::PushEvent(InputEvent event) {
  // The clock moves even when the event brings its own time. A timeMs of 0 means unset: the first
  // event pushed at 1000000 gets 1000600.
  nowMs_ += 600;
  if (event.timeMs == 0) event.timeMs = nowMs_;
  queue_.push_back(event);
}

void HeadlessTerminal::PushKey(int keyCode, uint8_t ch, int shiftState) {
  PushEvent(InputEvent::Key(keyCode, ch, shiftState));
}

void HeadlessTerminal::PushText(const std::string& text) {
  for (char c : text) {
    // The <cctype> functions are undefined for negative values, which a plain char above 0x7F may
    // be.
    const auto b = static_cast<uint8_t>(c);
    if (std::isalpha(b)) {
      PushKey(key::kA + (std::toupper(b) - 'A'), b, std::isupper(b) ? shift::kShift : 0);
    } else if (std::isdigit(b)) {
      PushKey(key::k0 + (b - '0'), b);
    } else if (b == ' ') {
      PushKey(key::kSpace, b);
    } else if (b == '\r' || b == '\n') {
      PushKey(key::kEnter, '\r');
    } else {
      // Other characters have no key code here and arrive as code 0 with the character alone.
      PushKey(0, b);
    }
  }
}

void HeadlessTerminal::PushClick(int col, int row, int button, int shiftState) {
  PushEvent(InputEvent::Mouse(InputEvent::MouseAction::kPress, button, col, row, shiftState));
  PushEvent(InputEvent::Mouse(InputEvent::MouseAction::kRelease, button, col, row, shiftState));
}

void HeadlessTerminal::PushDoubleClick(int col, int row) {
  using Action = InputEvent::MouseAction;
  // These events go straight to the queue, since PushEvent would add 600 ms to each and spoil the
  // double click. The presses are at t and t + 100, the releases at t + 30 and t + 130, and the
  // clock ends at t + 200, after them all.
  nowMs_ += 200;
  const int64_t t = nowMs_;
  for (int i = 0; i < 2; ++i) {
    InputEvent press = InputEvent::Mouse(Action::kPress, mouse::kLeft, col, row);
    press.timeMs = t + i * 100;
    InputEvent release = InputEvent::Mouse(Action::kRelease, mouse::kLeft, col, row);
    release.timeMs = t + i * 100 + 30;
    queue_.push_back(press);
    queue_.push_back(release);
  }
  nowMs_ = t + 200;
}

std::string HeadlessTerminal::TextAt(int row, int col, int width) const {
  return shown_.RowText(row).substr(col, width);
}

}  // namespace forms::term
