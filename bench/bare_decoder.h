// The reference for the terminal input decoder's speed: a decoder written
// the way a small C program would write one, a loop over the bytes with
// lookup tables, no queue, no per-sequence objects. It knows what busy
// terminals send (typing, UTF-8, CSI and SS3 keys with xterm modifiers,
// CSI-u and modifyOtherKeys, SGR mouse reports, bracketed pastes, the Linux
// console's F1-F5) and gives the same events for them as the program's
// decoder does: the bench checks that event by event before it times either.
// What it does not know (Alt as an ESC prefix, rxvt's forms, terminfo keys,
// control strings, time-outs) it need not: the benched stream has none.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "forms/cell.h"
#include "forms/cp437.h"
#include "forms/events.h"

namespace bench {

class BareDecoder {
 public:
  BareDecoder() {
    for (int b = 1; b < 256; ++b) {
      const char32_t u = forms::Cp437ToUnicode(static_cast<uint8_t>(b));
      if (u < cp437_.size() && (b < 0x20 || b >= 0x7F)) cp437_[u] = static_cast<uint8_t>(b);
    }
    for (int b = 0x20; b < 0x7F; ++b) cp437_[static_cast<size_t>(b)] = static_cast<uint8_t>(b);
    for (int b = 0; b < 128; ++b) ascii_[static_cast<size_t>(b)] = AsciiEvent(b);
  }

  // Every event takes at least one byte: `out` needs room for this many
  // more than the bytes given.
  static constexpr size_t kMaxCarried = 256;

  // Decodes `bytes` into `out`, an array as a C program would keep, and
  // returns how many events it wrote; an unfinished sequence at the end
  // waits for the next call.
  size_t Feed(std::string_view bytes, forms::InputEvent* out) {
    forms::InputEvent* const first = out;
    const char* p = bytes.data();
    size_t n = bytes.size();
    if (carried_ > 0) {
      // The few bytes left over, and the head of the new ones behind them.
      const size_t old = carried_;
      const size_t take = std::min(n, kHead);
      std::memcpy(work_.data(), carry_.data(), old);
      std::memcpy(work_.data() + old, p, take);
      carried_ = 0;
      const size_t used = Decode(work_.data(), old + take, out);
      if (used < old) {
        if (take == n) {
          Carry(work_.data() + used, old + take - used);
          return static_cast<size_t>(out - first);
        }
        // Longer than any sequence a terminal sends: the old bytes go.
      } else {
        p += used - old;
        n -= used - old;
      }
    }
    const size_t used = Decode(p, n, out);
    Carry(p + used, n - used);
    return static_cast<size_t>(out - first);
  }

 private:
  using Event = forms::InputEvent;
  static constexpr int kShift = forms::shift::kShift;
  static constexpr int kAlt = forms::shift::kAlt;
  static constexpr int kCtrl = forms::shift::kCtrl;

  static Event KeyOf(int code, int ch, int shift) {
    return Event::Key(code, (shift & (kAlt | kCtrl)) ? 0 : static_cast<uint8_t>(ch), shift);
  }

  // A character code with modifiers (CSI-u, modifyOtherKeys, plain typing).
  bool CodeEvent(int code, int shift, Event& e) const {
    namespace key = forms::key;
    switch (code) {
      case 8:
      case 127:
        e = KeyOf(key::kBackspace, 8, shift);
        return true;
      case 9:
        e = KeyOf(key::kTab, 9, shift);
        return true;
      case 13:
        e = KeyOf(key::kEnter, '\r', shift);
        return true;
      case 27:
        e = KeyOf(key::kEscape, 27, shift);
        return true;
      case 32:
        e = KeyOf(key::kSpace, 32, shift);
        return true;
      default:
        break;
    }
    if (code >= 'a' && code <= 'z') {
      e = KeyOf(code - 32, (shift & kShift) ? code - 32 : code, shift);
      return true;
    }
    if (code >= 'A' && code <= 'Z') {
      e = KeyOf(code, code, shift | kShift);
      return true;
    }
    if (code >= '0' && code <= '9') {
      e = KeyOf(code, code, shift);
      return true;
    }
    if (code < 0x20 || code == 0x7F || (shift & (kAlt | kCtrl)) ||
        static_cast<uint32_t>(code) >= cp437_.size() || cp437_[static_cast<size_t>(code)] == 0) {
      return false;
    }
    e = Event::Key(0, cp437_[static_cast<size_t>(code)], shift);
    return true;
  }

  Event AsciiEvent(int b) const {
    Event e;  // kNone: nothing
    if (b == 0) return Event::Key(forms::key::kSpace, 0, kCtrl);
    if (b == 8 || b == 9 || b == 13 || b == 0x7F || b >= 0x20) {
      CodeEvent(b, 0, e);
      return e;
    }
    if (b < 0x1B) return Event::Key(forms::key::kA + b - 1, 0, kCtrl);
    return e;
  }

  static int Shift(int param) {
    if (param < 2) return 0;
    const int bits = param - 1;
    return ((bits & 1) ? kShift : 0) | ((bits & 2) ? kAlt : 0) | ((bits & 4) ? kCtrl : 0);
  }

  // The VT220 numbers of "CSI n ~".
  static int Tilde(int n) {
    namespace key = forms::key;
    if (n >= 11 && n <= 15) return key::kF1 + n - 11;
    if (n >= 17 && n <= 21) return key::kF1 + 5 + n - 17;
    if (n == 23 || n == 24) return key::kF1 + 10 + n - 23;
    static constexpr int kEditing[9] = {0,         key::kHome,   key::kInsert,   key::kDelete,
                                        key::kEnd, key::kPageUp, key::kPageDown, key::kHome,
                                        key::kEnd};
    return n >= 1 && n <= 8 ? kEditing[n] : 0;
  }

  static int Letter(uint8_t f) {
    namespace key = forms::key;
    switch (f) {
      case 'A':
        return key::kUp;
      case 'B':
        return key::kDown;
      case 'C':
        return key::kRight;
      case 'D':
        return key::kLeft;
      case 'H':
        return key::kHome;
      case 'F':
        return key::kEnd;
      case 'P':
      case 'Q':
      case 'R':
      case 'S':
        return key::kF1 + f - 'P';
      default:
        return 0;
    }
  }

  static bool Mouse(const int* v, int count, uint8_t final, Event& e) {
    using Action = Event::MouseAction;
    if (count != 3 || v[0] < 0 || v[1] < 1 || v[2] < 1) return false;
    const int b = v[0];
    int col = v[1] - 1;
    int row = v[2] - 1;
    const int shift = ((b & 4) ? kShift : 0) | ((b & 8) ? kAlt : 0) | ((b & 16) ? kCtrl : 0);
    const bool inside = row < forms::kScreenRows && col < forms::kScreenColumns;
    if (b & 128) return false;
    if (b & 64) {
      if (final != 'M' || (b & 3) > 1 || !inside) return false;
      e = Event::Mouse((b & 3) == 0 ? Action::kWheelUp : Action::kWheelDown, 0, col, row, shift);
      return true;
    }
    static constexpr int kButtons[4] = {forms::mouse::kLeft, forms::mouse::kMiddle,
                                        forms::mouse::kRight, 0};
    const int button = kButtons[b & 3];
    Action action;
    if (b & 32) {
      if (button == 0 && !inside) return false;
      action = button == 0 ? Action::kMove : Action::kDrag;
    } else if (final == 'M') {
      if (button == 0 || !inside) return false;
      action = Action::kPress;
    } else {
      action = Action::kRelease;
    }
    if (col >= forms::kScreenColumns) col = forms::kScreenColumns - 1;
    if (row >= forms::kScreenRows) row = forms::kScreenRows - 1;
    e = Event::Mouse(action, button, col, row, shift);
    return true;
  }

  // Decodes what it can of p[0, n); returns how far it got.
  size_t Decode(const char* p, size_t n, Event*& out) {
    const auto* s = reinterpret_cast<const uint8_t*>(p);
    size_t i = 0;
    while (i < n) {
      if (paste_) {
        // Everything up to the end marker is dropped.
        const void* esc = std::memchr(s + i, 0x1B, n - i);
        if (esc == nullptr) return n;
        i = static_cast<size_t>(static_cast<const uint8_t*>(esc) - s);
        constexpr std::string_view kEnd = "\x1b[201~";
        const size_t have = std::min(n - i, kEnd.size());
        if (std::memcmp(s + i, kEnd.data(), have) != 0) {
          ++i;
        } else if (have < kEnd.size()) {
          return i;
        } else {
          paste_ = false;
          i += kEnd.size();
        }
        continue;
      }
      const uint8_t b = s[i];
      if (b >= 0x80) {
        // UTF-8: a lead byte and its continuation bytes, checked.
        size_t need;
        uint32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
          need = 2;
          cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
          need = 3;
          cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
          need = 4;
          cp = b & 0x07;
        } else {
          ++i;
          continue;
        }
        if (n - i < need) return i;
        bool ok = true;
        for (size_t k = 1; k < need && ok; ++k) {
          const uint8_t c = s[i + k];
          ok = (c & 0xC0) == 0x80;
          cp = (cp << 6) | (c & 0x3F);
        }
        const uint8_t c1 = s[i + 1];
        if ((b == 0xE0 && c1 < 0xA0) || (b == 0xED && c1 > 0x9F) || (b == 0xF0 && c1 < 0x90) ||
            (b == 0xF4 && c1 > 0x8F)) {
          ok = false;
        }
        if (!ok) {
          ++i;
          continue;
        }
        i += need;
        if (cp < cp437_.size() && cp437_[cp] != 0) *out++ = Event::Key(0, cp437_[cp], 0);
        continue;
      }
      if (b != 0x1B) {
        if (ascii_[b].kind != Event::Kind::kNone) *out++ = ascii_[b];
        ++i;
        continue;
      }
      // ESC: the rest of the sequence must be there.
      if (n - i < 3) return i;
      Event e;
      bool have = false;
      if (s[i + 1] == 'O') {
        const int code = Letter(s[i + 2]);
        if (code != 0) {
          CodeKeyNamed(code, 0, e);
          have = true;
        }
        i += 3;
      } else if (s[i + 1] != '[') {
        // Esc on its own, then what follows.
        e = ascii_[0x1B];
        have = true;
        ++i;
      } else if (s[i + 2] == '[') {
        if (n - i < 4) return i;
        const uint8_t f = s[i + 3];
        if (f >= 'A' && f <= 'E') {
          CodeKeyNamed(forms::key::kF1 + f - 'A', 0, e);
          have = true;
        }
        i += 4;
      } else {
        size_t j = i + 2;
        uint8_t prefix = 0;
        if (s[j] >= 0x3C && s[j] <= 0x3F) prefix = s[j++];
        int v[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        int count = 0;
        while (j < n && s[j] >= 0x30 && s[j] <= 0x3F) {
          const uint8_t c = s[j++];
          if (c == ';') {
            ++count;
          } else if (c <= '9' && count < 8) {
            v[count] = (v[count] < 0 ? 0 : v[count]) * 10 + (c - '0');
          }
        }
        if (j >= n) return i;
        const uint8_t final = s[j];
        ++count;
        i = j + 1;
        if (prefix == '<') {
          if (final == 'M' || final == 'm') have = Mouse(v, count, final, e);
        } else if (prefix == 0) {
          const int mods = Shift(count > 1 && v[1] >= 0 ? v[1] : 1);
          if (final == '~') {
            if (v[0] == 27) {
              have = CodeEvent(count > 2 ? v[2] : -1, mods, e);
            } else if (v[0] == 200) {
              paste_ = true;
            } else if (const int code = Tilde(v[0]); code != 0) {
              CodeKeyNamed(code, mods, e);
              have = true;
            }
          } else if (final == 'u') {
            have = CodeEvent(v[0], mods, e);
          } else if (const int code = Letter(final); code != 0) {
            CodeKeyNamed(code, mods, e);
            have = true;
          }
        }
      }
      if (have) *out++ = e;
    }
    return n;
  }

  // A key of its own: the characters Enter, Tab, ... type; others none.
  static void CodeKeyNamed(int code, int shift, Event& e) {
    namespace key = forms::key;
    const int ch = code == key::kEnter ? '\r'
                   : (code == key::kBackspace || code == key::kTab || code == key::kEscape ||
                      code == key::kSpace)
                       ? code
                       : 0;
    e = KeyOf(code, ch, shift);
  }

  void Carry(const char* p, size_t n) {
    if (n > carry_.size()) return;  // no sequence is that long: dropped
    std::memcpy(carry_.data(), p, n);
    carried_ = n;
  }

  std::array<uint8_t, 0x10000> cp437_{};
  std::array<Event, 128> ascii_{};
  bool paste_ = false;
  static constexpr size_t kHead = 256;
  std::array<char, kMaxCarried> carry_{};
  size_t carried_ = 0;
  std::array<char, kMaxCarried + kHead> work_{};
};

}  // namespace bench
