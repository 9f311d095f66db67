// The display for tests: no terminal at all. A test queues key and mouse
// events, lets the program run, and reads back every cell it presented.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "forms/terminal.h"

namespace forms::term {

class HeadlessTerminal : public Terminal {
 public:
  // --- Terminal ---
  using Terminal::Present;
  void Present(const Screen& screen, RowSet changed) override;
  // Returns the next queued event. With none queued: a wait without limit
  // first calls the idle handler (which may queue more); when still nothing is
  // queued the input counts as gone and a kClosed event is returned. A wait
  // with a limit returns kNone.
  InputEvent WaitEvent(int timeoutMs) override;
  void ClearScreen() override;
  void Tone(int frequencyHz, int durationMs) override;
  void SetPointerShape(int shape) override;
  int64_t NowMs() override { return nowMs_; }
  int VisibleRows() const override { return visibleRows_; }
  bool PictureHidden() const override { return pictureHidden_; }

  // --- for tests ---
  // Queues a key press: key code, the character it types, the shift bits.
  void PushKey(int keyCode, uint8_t ch = 0, int shiftState = 0);
  // Queues the key presses that type `text` (letters, digits, Space, Enter).
  void PushText(const std::string& text);
  // Queues a press and release of `button` at screen column `col`, row `row`.
  void PushClick(int col, int row, int button = 1, int shiftState = 0);
  // Two clicks 100 ms apart.
  void PushDoubleClick(int col, int row);
  void PushEvent(InputEvent event);
  // Moves the clock on; every queued event also moves it on by 600 ms, so
  // two separate clicks never make a double click (500 ms).
  void AdvanceTime(int64_t ms) { nowMs_ += ms; }
  bool QueueEmpty() const { return queue_.empty(); }
  // An 80 x 24 terminal shows 24 (push a kResize event after changing it).
  void SetVisibleRows(int rows) { visibleRows_ = rows; }
  // A terminal too small for the screen shows a notice instead (push a
  // kResize event after changing it, as the real terminal sends one).
  void SetPictureHidden(bool hidden) { pictureHidden_ = hidden; }

  // Called when the program waits for input with nothing queued.
  void SetIdleHandler(std::function<void()> handler) { idle_ = std::move(handler); }

  // What was presented last (desktop cells as blanks 7 on 0).
  const Screen& Shown() const { return shown_; }
  const Cell& At(int row, int col) const { return shown_.At(row, col); }
  std::string RowText(int row) const { return shown_.RowText(row); }
  // The text of `width` cells of `row` from `col`.
  std::string TextAt(int row, int col, int width) const;
  std::string Dump() const { return shown_.Dump(); }

  int PresentCount() const { return presents_; }
  // Waits the program asked for, and how many of them had a time limit (a
  // program that is idle waits without one: nothing wakes it).
  int WaitCount() const { return waits_; }
  int TimedWaitCount() const { return timedWaits_; }
  int ClearCount() const { return clears_; }
  const std::vector<std::pair<int, int>>& Tones() const { return tones_; }  // Hz, ms
  const std::vector<int>& PointerShapes() const { return pointers_; }

 private:
  Screen shown_;
  // Whether shown_ is what the last present showed (not after a clear).
  bool rowsKnown_ = false;
  std::deque<InputEvent> queue_;
  std::function<void()> idle_;
  int64_t nowMs_ = 1000000;
  int visibleRows_ = kScreenRows;
  bool pictureHidden_ = false;
  int presents_ = 0;
  int waits_ = 0;
  int timedWaits_ = 0;
  int clears_ = 0;
  std::vector<std::pair<int, int>> tones_;
  std::vector<int> pointers_;
};

}  // namespace forms::term
