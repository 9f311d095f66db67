#include "forms/term/vt_input.h"

#include <algorithm>
#include <array>
#include <utility>

#include "forms/cell.h"
#include "forms/cp437.h"

namespace forms::term {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kPasteEnd = "\x1b[201~";

// The code page 437 byte of a character typed as UTF-8; 0 when it has none.
uint8_t ToCp437(char32_t c) { return UnicodeToCp437(c, 0); }

bool IsAltOrCtrl(int shift) { return (shift & (shift::kAlt | shift::kCtrl)) != 0; }

// A key without a code of its own is only its character: one typed with Alt
// or Ctrl (Alt with a keypad key behind ESC ESC, say) is nothing a handler
// could act on, and would reach it as a key with no name.
bool WithinContract(const InputEvent& e) {
  if (e.kind != InputEvent::Kind::kKey || e.keyCode != 0) return true;
  return e.ch != 0 && !IsAltOrCtrl(e.shiftState);
}

// Events are written field by field where they go: a whole InputEvent built
// apart and copied over costs more than decoding its bytes did.
void SetKey(InputEvent& e, int code, uint8_t ch, int shift) {
  e.kind = InputEvent::Kind::kKey;
  e.timeMs = 0;
  e.keyCode = code;
  e.ch = ch;
  e.shiftState = shift;
  e.action = InputEvent::MouseAction::kPress;
  e.button = 0;
  e.col = 0;
  e.row = 0;
}

void SetMouse(InputEvent& e, InputEvent::MouseAction action, int button, int col, int row,
              int shift) {
  e.kind = InputEvent::Kind::kMouse;
  e.timeMs = 0;
  e.keyCode = 0;
  e.ch = 0;
  e.shiftState = shift;
  e.action = action;
  e.button = button;
  e.col = col;
  e.row = row;
}

// A key event; keys typed with Ctrl or Alt type no character.
void Key(InputEvent& e, int code, uint8_t ch, int shift) {
  SetKey(e, code, IsAltOrCtrl(shift) ? 0 : ch, shift);
}

// The character a key of its own types when pressed alone.
uint8_t CharOf(int code) {
  switch (code) {
    case key::kBackspace:
    case key::kTab:
    case key::kEscape:
    case key::kSpace:
      return static_cast<uint8_t>(code);
    case key::kEnter:
      return '\r';
    default:
      return 0;
  }
}

void NamedKey(InputEvent& e, int code, int shift) { Key(e, code, CharOf(code), shift); }

// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4. Higher bits (Meta,
// Super, lock keys in the CSI-u form) do not count.
int ShiftFromParam(int param) {
  if (param < 2) return 0;
  const int bits = param - 1;
  int shift = 0;
  if (bits & 1) shift |= shift::kShift;
  if (bits & 2) shift |= shift::kAlt;
  if (bits & 4) shift |= shift::kCtrl;
  return shift;
}

// A key given by its character code (CSI-u and modifyOtherKeys): false when
// the code names nothing the program knows.
bool CodeKey(int code, int shift, InputEvent& event) {
  switch (code) {
    case 8:
    case 127:
      NamedKey(event, key::kBackspace, shift);
      return true;
    case 9:
      NamedKey(event, key::kTab, shift);
      return true;
    case 13:
      NamedKey(event, key::kEnter, shift);
      return true;
    case 27:
      NamedKey(event, key::kEscape, shift);
      return true;
    case 32:
      NamedKey(event, key::kSpace, shift);
      return true;
    default:
      break;
  }
  if (code >= 'a' && code <= 'z') {
    const int upper = code - 'a' + 'A';
    Key(event, upper, static_cast<uint8_t>(shift & shift::kShift ? upper : code), shift);
    return true;
  }
  if (code >= 'A' && code <= 'Z') {
    Key(event, code, static_cast<uint8_t>(code), shift | shift::kShift);
    return true;
  }
  if (code >= '0' && code <= '9') {
    Key(event, code, static_cast<uint8_t>(code), shift);
    return true;
  }
  // Other characters have no key of their own: with Ctrl or Alt they are
  // nothing the program could tell apart.
  if (code < 0x20 || code == 0x7F || code > 0x10FFFF || IsAltOrCtrl(shift)) return false;
  const uint8_t ch = ToCp437(static_cast<char32_t>(code));
  if (ch == 0) return false;
  Key(event, 0, ch, shift);
  return true;
}

// A byte below 0x80 typed alone; false for the few that mean nothing.
bool AsciiKey(uint8_t b, InputEvent& event) {
  switch (b) {
    case 0x00:
      SetKey(event, key::kSpace, 0, shift::kCtrl);
      return true;
    case 0x08:
    case 0x7F:
      NamedKey(event, key::kBackspace, 0);
      return true;
    case 0x09:
      NamedKey(event, key::kTab, 0);
      return true;
    case 0x0D:
      NamedKey(event, key::kEnter, 0);
      return true;
    case 0x1B:
      NamedKey(event, key::kEscape, 0);
      return true;
    default:
      break;
  }
  if (b < 0x1B) {  // Ctrl with a letter
    SetKey(event, key::kA + b - 1, 0, shift::kCtrl);
    return true;
  }
  if (b < 0x20) return false;  // Ctrl with \ ] ^ _
  return CodeKey(b, 0, event);
}

// What each byte below 0x80 but ESC types, worked out once: most input is
// plain typing, and a byte of it is then one look in this table.
struct AsciiMeaning {
  bool hasEvent = false;
  InputEvent event;
};
const std::array<AsciiMeaning, 0x80>& AsciiMeanings() {
  static const auto table = [] {
    std::array<AsciiMeaning, 0x80> t{};
    for (int b = 0; b < 0x80; ++b) {
      AsciiMeaning& m = t[static_cast<size_t>(b)];
      m.hasEvent =
          b != 0x1B && AsciiKey(static_cast<uint8_t>(b), m.event) && WithinContract(m.event);
    }
    return t;
  }();
  return table;
}

// The keys of the VT220 form "CSI n ~" (and rxvt's "CSI n ^", ...).
int TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return key::kHome;
    case 2:
      return key::kInsert;
    case 3:
      return key::kDelete;
    case 4:
    case 8:
      return key::kEnd;
    case 5:
      return key::kPageUp;
    case 6:
      return key::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return key::kF1 + n - 11;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return key::kF1 + 5 + n - 17;
    case 23:
    case 24:
      return key::kF1 + 10 + n - 23;
    default:
      return 0;
  }
}

// The keys of the final bytes shared by CSI and SS3 ("CSI 1;5 A", "SS3 P").
int LetterKey(char final) {
  switch (final) {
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
      return key::kF1 + final - 'P';
    default:
      return 0;
  }
}

// rxvt's arrows with Shift ("CSI a") and with Ctrl ("SS3 a").
int RxvtArrow(char final) {
  switch (final) {
    case 'a':
      return key::kUp;
    case 'b':
      return key::kDown;
    case 'c':
      return key::kRight;
    case 'd':
      return key::kLeft;
    default:
      return 0;
  }
}

// Numeric parameters "1;5:3" as numbers; -1 where one is left out. Only the
// first number of each ':' group counts, except for `sub`, the second of the
// group of parameter 1 (the event type of the CSI-u form).
struct Params {
  static constexpr int kSize = 8;
  std::array<int, kSize> value{-1, -1, -1, -1, -1, -1, -1, -1};
  int count = 0;
  int sub = -1;
  bool huge = false;  // a number no terminal sends: the sequence means nothing
  int At(int i, int fallback) const { return i < count && value[i] >= 0 ? value[i] : fallback; }

  // The bytes one at a time, as a sequence is scanned; then End.
  void Add(char c) {
    ++bytes_;
    const unsigned digit = static_cast<unsigned>(static_cast<uint8_t>(c)) - '0';
    if (digit > 9) {
      if (c == ';') {
        ++index_;
        group_ = 0;
      } else if (c == ':') {
        ++group_;
      }
      return;
    }
    if (index_ >= kSize) return;
    int* target = nullptr;
    if (group_ == 0) {
      target = &value[static_cast<size_t>(index_)];
    } else if (group_ == 1 && index_ == 1) {
      target = &sub;
    } else {
      return;
    }
    const int before = *target;  // -1 while no digit came
    *target = (before < 0 ? 0 : before) * 10 + static_cast<int>(digit);
    if (*target > 65535) {
      *target = 65535;
      huge = true;
    }
  }
  void End() { count = bytes_ == 0 ? 0 : std::min(index_ + 1, kSize); }

 private:
  int bytes_ = 0;
  int index_ = 0;
  int group_ = 0;  // position inside a ':' group
};

Params ParseParams(std::string_view s) {
  Params p;
  for (const char c : s) p.Add(c);
  p.End();
  return p;
}

// An SGR mouse report's parameters and final byte; false when it means
// nothing here.
bool DecodeMouse(const Params& p, char final, InputEvent& event) {
  if (p.huge || p.count != 3 || p.At(0, -1) < 0 || p.At(1, -1) < 1 || p.At(2, -1) < 1) return false;
  const int b = p.At(0, 0);
  int col = p.At(1, 1) - 1;
  int row = p.At(2, 1) - 1;
  int shift = 0;
  if (b & 4) shift |= shift::kShift;
  if (b & 8) shift |= shift::kAlt;
  if (b & 16) shift |= shift::kCtrl;
  const bool inside = Screen::Contains(row, col);
  using Action = InputEvent::MouseAction;

  if (b & 128) return false;  // buttons 8 to 11
  if (b & 64) {
    const int wheel = b & 3;
    if (final != 'M' || wheel > 1 || !inside) return false;
    SetMouse(event, wheel == 0 ? Action::kWheelUp : Action::kWheelDown, 0, col, row, shift);
    return true;
  }
  static constexpr std::array<int, 4> kButtons = {mouse::kLeft, mouse::kMiddle, mouse::kRight, 0};
  const int button = kButtons[b & 3];
  Action action;
  if (b & 32) {
    action = button == 0 ? Action::kMove : Action::kDrag;
    if (button == 0 && !inside) return false;
  } else if (final == 'M') {
    if (button == 0 || !inside) return false;
    action = Action::kPress;
  } else {
    action = Action::kRelease;
  }
  col = std::clamp(col, 0, kScreenColumns - 1);
  row = std::clamp(row, 0, kScreenRows - 1);
  SetMouse(event, action, button, col, row, shift);
  return true;
}

}  // namespace

void VtInputDecoder::AddKeySequence(std::string_view sequence, int keyCode, int shiftState) {
  if (sequence.size() < 2 || sequence[0] != kEsc || sequence.size() > kMaxSequence) return;
  table_[std::string(sequence)] = KeyMeaning{keyCode, shiftState};
  lookupStale_ = true;
}

bool VtInputDecoder::BuiltInReads(const std::string& sequence, KeyMeaning meaning) {
  VtInputDecoder builtIn;  // no key strings: the built-in forms alone
  InputEvent e;
  const Step step = builtIn.DecodeOne(sequence, false, e);
  if (step.used != sequence.size() || builtIn.inPaste_ || builtIn.discarding_) return false;
  InputEvent given;
  NamedKey(given, meaning.keyCode, meaning.shift);
  const bool givenShown = WithinContract(given);
  const bool builtInShown = step.hasEvent && WithinContract(e);
  if (givenShown != builtInShown) return false;
  return !givenShown || (e.kind == given.kind && e.keyCode == given.keyCode && e.ch == given.ch &&
                         e.shiftState == given.shiftState);
}

void VtInputDecoder::UpdateLookup() {
  if (!lookupStale_) return;
  lookupStale_ = false;
  lookup_.clear();
  lookupSecond_.fill(false);
  longestEntry_ = 0;
  // Shorter ones first: whether one may be left to the built-in forms
  // depends on the shorter ones looked up.
  std::vector<const std::pair<const std::string, KeyMeaning>*> bySize;
  for (const auto& entry : table_) bySize.push_back(&entry);
  std::stable_sort(bySize.begin(), bySize.end(),
                   [](const auto* a, const auto* b) { return a->first.size() < b->first.size(); });
  for (const auto* entry : bySize) {
    const std::string& sequence = entry->first;
    bool startLookedUp = false;
    for (size_t len = 2; len < sequence.size() && !startLookedUp; ++len) {
      startLookedUp = lookup_.contains(std::string_view(sequence).substr(0, len));
    }
    if (!startLookedUp && BuiltInReads(sequence, entry->second)) continue;
    lookup_.insert(*entry);
    lookupSecond_[static_cast<uint8_t>(sequence[1])] = true;
    longestEntry_ = std::max(longestEntry_, sequence.size());
  }
}

void VtInputDecoder::Feed(std::string_view bytes, int64_t nowMs) {
  UpdateLookup();
  lastByteMs_ = nowMs;
  eventMs_ = nowMs;
  buffer_.append(bytes);
  Process(false);
}

bool VtInputDecoder::ShortWait() const {
  // What a person can type: Esc, Alt+[, Alt+O, Esc twice.
  const std::string_view b = buffer_;
  if (b.size() == 1) return true;
  if (b.size() == 2) return b[1] == '[' || b[1] == 'O' || b[1] == kEsc;
  if (b.size() == 3) return b[1] == kEsc && (b[2] == '[' || b[2] == 'O');
  return false;
}

[[gnu::hot]] int64_t VtInputDecoder::Deadline() const {
  if (!buffer_.empty()) {
    const bool shortWait = !inPaste_ && buffer_[0] == kEsc && ShortWait();
    return lastByteMs_ + (shortWait ? kEscTimeoutMs : kSequenceTimeoutMs);
  }
  if (discarding_) return lastByteMs_ + kSequenceTimeoutMs;
  if (inPaste_) return lastByteMs_ + kPasteTimeoutMs;
  return -1;
}

void VtInputDecoder::Expire(int64_t nowMs) {
  const int64_t deadline = Deadline();
  if (deadline < 0 || nowMs < deadline) return;
  UpdateLookup();
  if (!buffer_.empty()) {
    eventMs_ = lastByteMs_;
    Process(true);
  }
  // An overlong sequence or a paste whose end never came.
  const int64_t rest = Deadline();
  if (rest >= 0 && nowMs >= rest) {
    discarding_ = false;
    inPaste_ = false;
  }
}

void VtInputDecoder::Process(bool expired) {
  const std::string_view all = buffer_;
  const auto& ascii = AsciiMeanings();
  size_t pos = 0;
  while (pos < all.size()) {
    if (!discarding_ && !inPaste_) {
      // Plain typing, a byte a key, straight from the table.
      size_t run = pos;
      for (; run < all.size(); ++run) {
        const auto b = static_cast<uint8_t>(all[run]);
        if (b >= 0x80 || b == 0x1B) break;
        const AsciiMeaning& typed = ascii[b];
        if (typed.hasEvent) events_.emplace_back(typed.event).timeMs = eventMs_;
      }
      if (run != pos) {
        pos = run;
        continue;
      }
    }
    const std::string_view s = all.substr(pos);
    if (discarding_) {
      const auto b = static_cast<uint8_t>(s[0]);
      if (b >= 0x20 && b <= 0x3F) {
        ++pos;
        continue;
      }
      discarding_ = false;
      if (b >= 0x40 && b <= 0x7E) {
        ++pos;
        continue;
      }
    }
    if (inPaste_) {
      // Pasted ASCII text goes in one stretch: it is dropped, and only an
      // ESC or a byte of a longer character needs a closer look.
      size_t run = 0;
      while (run < s.size() && static_cast<uint8_t>(s[run]) < 0x80 && s[run] != kEsc) ++run;
      if (run > 0) {
        pos += run;
        continue;
      }
      size_t used = PasteStep(s, expired);
      if (used == 0) {
        if (!expired) break;
        used = 1;
      }
      pos += used;
      continue;
    }
    // The event, if any, is made in its place in the queue.
    InputEvent& event = events_.emplace_back();
    Step step = DecodeOne(s, expired, event);
    const bool keep = step.used > 0 && step.hasEvent && WithinContract(event);
    if (keep) {
      event.timeMs = eventMs_;
    } else {
      events_.pop_back();
    }
    if (step.used == 0) {
      if (!expired) break;
      step.used = 1;  // never stuck: a byte that cannot wait any more goes
    }
    pos += step.used;
  }
  buffer_.erase(0, pos);
}

size_t VtInputDecoder::PasteStep(std::string_view s, bool expired) {
  if (s[0] == kEsc) {
    if (s.starts_with(kPasteEnd)) {
      inPaste_ = false;
      return kPasteEnd.size();
    }
    if (kPasteEnd.starts_with(s) && !expired) return 0;
    return 1;  // no escape sequence inside a paste does anything
  }
  // Pasted text is dropped: no control takes text, and a pasted blank or
  // letter must not press a key. A character split across reads waits for
  // its other bytes so that none of them is taken for the end marker's ESC.
  InputEvent ignored;
  return DecodeText(s, expired, true, ignored).used;
}

VtInputDecoder::Step VtInputDecoder::DecodeOne(std::string_view s, bool expired,
                                               InputEvent& event) {
  if (s[0] == kEsc) return DecodeEscape(s, expired, event);
  return DecodeText(s, expired, false, event);
}

VtInputDecoder::Step VtInputDecoder::LookUp(std::string_view s, bool& prefix,
                                            InputEvent& event) const {
  Step step;
  prefix = false;
  if (lookup_.empty()) return step;
  if (s.size() < 2) {
    prefix = true;  // every one is longer, and starts with ESC
    return step;
  }
  if (!lookupSecond_[static_cast<uint8_t>(s[1])]) return step;
  for (size_t len = std::min(longestEntry_, s.size()); len >= 2; --len) {
    const auto it = lookup_.find(s.substr(0, len));
    if (it != lookup_.end()) {
      step.used = len;
      step.hasEvent = true;
      NamedKey(event, it->second.keyCode, it->second.shift);
      return step;
    }
  }
  const auto it = lookup_.lower_bound(s);
  prefix = it != lookup_.end() && it->first.size() > s.size() && it->first.starts_with(s);
  return step;
}

VtInputDecoder::Step VtInputDecoder::DecodeEscape(std::string_view s, bool expired,
                                                  InputEvent& event) {
  Step step;
  if (!lookup_.empty()) {
    bool prefix = false;
    step = LookUp(s, prefix, event);
    if (step.used > 0) return step;
    if (prefix && !expired) return step;
  }

  if (s.size() == 1) {
    if (!expired) return step;
    step.used = 1;
    step.hasEvent = AsciiKey(0x1B, event);
    return step;
  }
  if (s[1] == '[') return DecodeCsi(s, expired, event);
  if (s[1] == 'O') return DecodeSs3(s, expired, event);
  if (s[1] == ']' || s[1] == '_' || s[1] == '^') return DecodeString(s, expired);
  if (s[1] == kEsc) {
    // Some terminals send Alt with a special key as ESC and the key's sequence.
    if (s.size() == 2 && !expired) return step;
    if (s.size() > 2 && (s[2] == '[' || s[2] == 'O')) {
      Step inner = DecodeEscape(s.substr(1), expired, event);
      if (inner.used == 0) return inner;
      ++inner.used;
      if (inner.hasEvent && event.kind == InputEvent::Kind::kKey) {
        event.shiftState |= shift::kAlt;
        event.ch = 0;
      }
      return inner;
    }
    step.used = 1;  // Esc, then whatever follows on its own
    step.hasEvent = AsciiKey(0x1B, event);
    return step;
  }
  // Alt with a key: ESC and the key's own bytes.
  Step inner = DecodeText(s.substr(1), expired, false, event);
  if (inner.used == 0) return inner;
  if (!inner.hasEvent) {
    step.used = 1;
    step.hasEvent = AsciiKey(0x1B, event);
    return step;
  }
  ++inner.used;
  if (event.keyCode == 0) {
    inner.hasEvent = false;  // Alt with a character that has no key code
    return inner;
  }
  event.shiftState |= shift::kAlt;
  event.ch = 0;
  return inner;
}

VtInputDecoder::Step VtInputDecoder::DecodeCsi(std::string_view s, bool expired,
                                               InputEvent& event) {
  Step step;
  if (s.size() == 2) {
    if (!expired) return step;
    // Alt+[ typed by hand.
    step.used = 2;
    step.hasEvent = CodeKey('[', shift::kAlt, event);
    return step;
  }
  if (s[2] == '[') {
    // The Linux console's F1-F5: "CSI [ A" to "CSI [ E".
    if (s.size() == 3) {
      if (expired) step.used = 3;
      return step;
    }
    const char f = s[3];
    if (f >= 'A' && f <= 'E') {
      step.used = 4;
      step.hasEvent = true;
      NamedKey(event, key::kF1 + f - 'A', 0);
    } else {
      step.used = f >= 0x40 && f <= 0x7E ? 4 : 3;
    }
    return step;
  }
  if (s[2] == 'M') {
    // A mouse report of the old X10 form: three raw bytes follow. Dropped.
    if (s.size() < 6) {
      if (expired) step.used = s.size();
      return step;
    }
    step.used = 6;
    return step;
  }

  size_t j = 2;
  bool intermediate = false;
  bool digitsOnly = true;
  // The parameters are read as they are scanned, after a private prefix
  // ("<" of the mouse reports) if there is one.
  const size_t bodyStart = s[2] >= 0x3C && s[2] <= 0x3F ? 3 : 2;
  Params p;
  while (j < s.size()) {
    const auto b = static_cast<uint8_t>(s[j]);
    if (b >= 0x30 && b <= 0x3F) {
      if (intermediate) {
        // Parameters after intermediates: broken; skip to the final byte.
        discarding_ = true;
        step.used = j;
        return step;
      }
      digitsOnly = digitsOnly && b <= '9';
      if (j >= bodyStart) p.Add(static_cast<char>(b));
      ++j;
    } else if (b == '$' && j > 2 && digitsOnly) {
      break;  // rxvt ends Shift keys with '$'
    } else if (b >= 0x20 && b <= 0x2F) {
      intermediate = true;
      digitsOnly = false;
      ++j;
    } else {
      break;
    }
    if (j >= kMaxSequence) {
      discarding_ = true;
      step.used = j;
      return step;
    }
  }
  if (j == s.size()) {
    if (expired) step.used = j;
    return step;
  }
  const auto final = static_cast<uint8_t>(s[j]);
  if (final < 0x40 || final > 0x7E) {
    if (final != '$') {
      // Broken off by a byte that belongs to no sequence: drop what came so
      // far and decode that byte afresh.
      step.used = j;
      return step;
    }
  }
  step.used = j + 1;
  if (intermediate) return step;

  p.End();
  const char prefix = j > 2 && bodyStart == 3 ? s[2] : 0;
  if (prefix == '<') {
    if (final == 'M' || final == 'm') {
      step.hasEvent = DecodeMouse(p, static_cast<char>(final), event);
    }
    return step;
  }
  if (prefix != 0) return step;  // replies to queries the program never makes

  if (p.huge) return step;
  int code = 0;
  int shift = 0;
  switch (final) {
    case '~': {
      const int n = p.At(0, 0);
      if (n == 27) {  // modifyOtherKeys: CSI 27 ; mods ; code ~
        step.hasEvent = CodeKey(p.At(2, -1), ShiftFromParam(p.At(1, 1)), event);
        return step;
      }
      if (n == 200) {
        inPaste_ = true;
        return step;
      }
      code = TildeKey(n);
      shift = ShiftFromParam(p.At(1, 1));
      break;
    }
    case '^':
      code = TildeKey(p.At(0, 0));
      shift = shift::kCtrl;
      break;
    case '@':
      code = TildeKey(p.At(0, 0));
      shift = shift::kCtrl | shift::kShift;
      break;
    case '$':
      code = TildeKey(p.At(0, 0));
      shift = shift::kShift;
      break;
    case 'Z':
      code = key::kTab;
      shift = shift::kShift | ShiftFromParam(p.At(1, 1));
      break;
    case 'u': {  // CSI code ; mods u, the event type 3 a release
      if (p.sub == 3) return step;
      step.hasEvent = CodeKey(p.At(0, -1), ShiftFromParam(p.At(1, 1)), event);
      return step;
    }
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      code = RxvtArrow(static_cast<char>(final));
      shift = shift::kShift;
      break;
    default:
      code = LetterKey(static_cast<char>(final));
      shift = ShiftFromParam(p.At(1, 1));
      break;
  }
  if (code != 0) {
    step.hasEvent = true;
    NamedKey(event, code, shift);
  }
  return step;
}

VtInputDecoder::Step VtInputDecoder::DecodeSs3(std::string_view s, bool expired,
                                               InputEvent& event) {
  Step step;
  if (s.size() == 2) {
    if (!expired) return step;
    step.used = 2;  // Alt+Shift+O typed by hand
    step.hasEvent = CodeKey('O', shift::kAlt, event);
    return step;
  }
  // Some terminals put a modifier between: "SS3 5 A", "SS3 1;5 A".
  size_t j = 2;
  while (j < s.size() && j < 8 && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
  if (j == s.size()) {
    if (expired) step.used = j;
    return step;
  }
  const char final = s[j];
  const auto fb = static_cast<uint8_t>(final);
  if (fb < 0x40 || fb > 0x7E) {
    if (j == 2) {
      step.used = 2;
      step.hasEvent = CodeKey('O', shift::kAlt, event);
    } else {
      step.used = j;
    }
    return step;
  }
  step.used = j + 1;
  const std::string_view body = s.substr(2, j - 2);
  const size_t semi = body.rfind(';');
  const Params p = ParseParams(semi == std::string_view::npos ? body : body.substr(semi + 1));
  const int shift = ShiftFromParam(p.At(0, 1));

  int code = LetterKey(final);
  if (code == 0 && RxvtArrow(final) != 0) {
    code = RxvtArrow(final);
    step.hasEvent = true;
    NamedKey(event, code, shift | shift::kCtrl);
    return step;
  }
  if (final == 'M') code = key::kEnter;
  if (code != 0) {
    step.hasEvent = true;
    NamedKey(event, code, shift);
    return step;
  }
  // The keypad in application mode.
  if (final >= 'p' && final <= 'y') {
    step.hasEvent = CodeKey('0' + final - 'p', shift, event);
    return step;
  }
  static constexpr std::string_view kPadKeys = "jklmnoX";
  static constexpr std::string_view kPadChars = "*+,-./=";
  const size_t pad = kPadKeys.find(final);
  if (pad != std::string_view::npos) step.hasEvent = CodeKey(kPadChars[pad], shift, event);
  return step;
}

VtInputDecoder::Step VtInputDecoder::DecodeString(std::string_view s, bool expired) {
  // A control string (a reply some terminal sends, or one passed through a
  // multiplexer) ends at BEL or at ST, ESC and a backslash; its text must
  // not be typed.
  Step step;
  for (size_t i = 2; i < s.size(); ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b == 0x07 || b == 0x18 || b == 0x1A) {  // BEL ends it, CAN and SUB cancel it
      step.used = i + 1;
      return step;
    }
    if (b == 0x1B) {
      if (i + 1 == s.size()) break;
      // ST ends it; an ESC with anything else breaks it off and starts anew.
      step.used = s[i + 1] == '\\' ? i + 2 : i;
      return step;
    }
    if (i >= kMaxString) {
      step.used = i;
      return step;
    }
  }
  // Alt with ']', '_' or '^' typed by hand means nothing; what followed it
  // is decoded on its own.
  if (expired) step.used = 2;
  return step;
}

VtInputDecoder::Step VtInputDecoder::DecodeText(std::string_view s, bool expired, bool paste,
                                                InputEvent& event) {
  Step step;
  const auto b = static_cast<uint8_t>(s[0]);
  if (b < 0x80) {
    step.used = 1;
    if (paste) return step;
    step.hasEvent = AsciiKey(b, event);
    return step;
  }
  size_t need = 0;
  char32_t cp = 0;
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
    step.used = 1;  // not a lead byte
    return step;
  }
  for (size_t k = 1; k < need; ++k) {
    if (k >= s.size()) {
      if (expired) step.used = 1;
      return step;
    }
    const auto c = static_cast<uint8_t>(s[k]);
    bool ok = (c & 0xC0) == 0x80;
    if (k == 1) {
      // Overlong forms, surrogates and code points past U+10FFFF.
      if (b == 0xE0 && c < 0xA0) ok = false;
      if (b == 0xED && c > 0x9F) ok = false;
      if (b == 0xF0 && c < 0x90) ok = false;
      if (b == 0xF4 && c > 0x8F) ok = false;
    }
    if (!ok) {
      step.used = 1;  // drop the lead byte; what follows starts afresh
      return step;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  step.used = need;
  const uint8_t ch = ToCp437(cp);
  if (ch != 0) {
    step.hasEvent = true;
    SetKey(event, 0, ch, 0);
  }
  return step;
}

}  // namespace forms::term
