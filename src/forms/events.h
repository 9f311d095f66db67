// Input events from the terminal, and the key codes handlers see.
#pragma once

#include <cctype>
#include <cstdint>

namespace forms {

// Key codes (the classic virtual-key numbering the program's handlers use).
namespace key {
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kEnter = 13;
inline constexpr int kEscape = 27;
inline constexpr int kSpace = 32;
inline constexpr int kPageUp = 33;
inline constexpr int kPageDown = 34;
inline constexpr int kEnd = 35;
inline constexpr int kHome = 36;
inline constexpr int kLeft = 37;
inline constexpr int kUp = 38;
inline constexpr int kRight = 39;
inline constexpr int kDown = 40;
inline constexpr int kInsert = 45;
inline constexpr int kDelete = 46;
inline constexpr int k0 = 48;    // '0'..'9' are 48..57
inline constexpr int kA = 65;    // 'A'..'Z' are 65..90, with or without Shift
inline constexpr int kF1 = 112;  // F1..F12 are 112..123
}  // namespace key

// Shift-state bits of key and mouse events.
namespace shift {
inline constexpr int kShift = 1;
inline constexpr int kCtrl = 2;
inline constexpr int kAlt = 4;
}  // namespace shift

// Mouse buttons.
namespace mouse {
inline constexpr int kLeft = 1;
inline constexpr int kRight = 2;
inline constexpr int kMiddle = 4;
}  // namespace mouse

struct InputEvent {
  enum class Kind {
    kNone,    // nothing happened before the wait timed out
    kKey,     // a key was pressed (terminals report presses only)
    kMouse,   // a mouse button, motion or wheel
    kResize,  // the terminal changed size; the platform repaints by itself
    kClosed,  // the terminal went away (hang-up, end of input, fatal signal)
  };
  enum class MouseAction { kPress, kRelease, kDrag, kMove, kWheelUp, kWheelDown };

  Kind kind = Kind::kNone;
  // Monotonic milliseconds when the event arrived (double-click timing).
  int64_t timeMs = 0;

  // kKey: keyCode is one of key::* (0 when the key has no code of its own),
  // ch is the code page 437 character it types (0 for none), shift the bits.
  int keyCode = 0;
  uint8_t ch = 0;
  int shiftState = 0;

  // kMouse: screen column and row, counted from 0.
  MouseAction action = MouseAction::kPress;
  int button = 0;
  int col = 0;
  int row = 0;

  static InputEvent Key(int code, uint8_t character = 0, int shiftBits = 0) {
    InputEvent e;
    e.kind = Kind::kKey;
    e.keyCode = code;
    e.ch = character;
    e.shiftState = shiftBits;
    return e;
  }
  static InputEvent Mouse(MouseAction act, int btn, int c, int r, int shiftBits = 0) {
    InputEvent e;
    e.kind = Kind::kMouse;
    e.action = act;
    e.button = btn;
    e.col = c;
    e.row = r;
    e.shiftState = shiftBits;
    return e;
  }
};

// Ctrl+C, which a terminal in raw mode sends as a key instead of a signal.
inline bool IsInterruptKey(const InputEvent& event) {
  return event.kind == InputEvent::Kind::kKey && event.keyCode == key::kA + 2 &&
         event.shiftState == shift::kCtrl;
}

// The letter or digit a key stands for as an access key (Alt+letter, a menu
// item's letter), upper case; 0 for none.
inline char AccessLetter(const InputEvent& event) {
  const int code = event.keyCode;
  if ((code >= key::kA && code <= key::kA + 25) || (code >= key::k0 && code <= key::k0 + 9)) {
    return static_cast<char>(code);
  }
  if (event.ch > ' ' && event.ch < 0x7F) return static_cast<char>(std::toupper(event.ch));
  return 0;
}

}  // namespace forms
