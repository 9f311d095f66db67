// The input side of the VT terminal: turns the bytes a terminal sends into
// key and mouse events.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "forms/events.h"

namespace forms::term {

// Bytes and their arrival times in, InputEvents out. Understands what xterm,
// VT220, the Linux console, rxvt, tmux and screen send: CSI and SS3 keys with
// xterm modifiers, CSI-u and modifyOtherKeys keys, SGR mouse reports,
// bracketed pastes, Alt as an ESC prefix, and UTF-8 text, which becomes code
// page 437 characters. A bracketed paste gives no events at all: no control
// of the program takes text, and pasted characters must not press keys. Sequences it does not know
// are dropped whole, control strings (OSC, APC, PM) up to their terminator included; bytes that are
// not UTF-8 are dropped one at a time, so the stream never loses step.
//
// Key events carry the key code (key::*, 0 for a character without a key of
// its own), the code page 437 character the key types (0 when Ctrl or Alt is
// held, or for keys that type nothing) and the shift bits. A key event with
// code 0 always types a character and has neither Ctrl nor Alt: a character
// without a key of its own cannot be told apart with them.
//
// Time-outs count silence: the caller calls Expire only at a moment when the
// terminal had nothing more to read, so that time spent away from the
// terminal (a busy handler, while bytes wait in the terminal's queue) never
// splits a sequence or ends a paste. Mouse events carry
// screen columns and rows counted from 0; presses and wheel turns outside the
// 80 x 25 screen are dropped, drags and releases are pulled onto its edge.
class VtInputDecoder {
 public:
  // A lone ESC, or ESC with '[' or 'O' and nothing more, waits this long for
  // the rest of a sequence before it counts as typed keys.
  static constexpr int kEscTimeoutMs = 50;
  // Other unfinished sequences (and UTF-8 characters) are dropped after this.
  static constexpr int kSequenceTimeoutMs = 300;
  // A paste whose end marker does not come ends after this much silence;
  // until then every byte, however many, belongs to the paste.
  static constexpr int kPasteTimeoutMs = 1000;
  // Escape sequences longer than this are dropped up to their final byte.
  static constexpr size_t kMaxSequence = 64;
  // Control strings (OSC, APC, PM) longer than this are dropped unfinished.
  static constexpr size_t kMaxString = 4096;

  // Adds a key sequence named by the terminal's description (terminfo key
  // strings). Only sequences starting with ESC are taken; they win over the
  // built-in forms.
  void AddKeySequence(std::string_view sequence, int keyCode, int shiftState = 0);
  // Works out how the sequences added are looked up now rather than when
  // the first input comes, so that the first key (a quit key, say) is not
  // kept waiting for it.
  void PrepareLookup() { UpdateLookup(); }

  // Decodes `bytes` read at `nowMs`; complete events are queued. However
  // late they come, they continue what came before: only Expire settles
  // waiting bytes.
  void Feed(std::string_view bytes, int64_t nowMs);
  // When bytes wait for the rest of a sequence (or a paste for its end): the
  // time at which Expire settles them; -1 when nothing waits.
  int64_t Deadline() const;
  // The terminal had nothing to read at `nowMs`: settles waiting bytes whose
  // time is up (a lone ESC becomes Esc, an unfinished paste ends).
  void Expire(int64_t nowMs);

  bool HasEvent() const { return nextEvent_ < events_.size(); }
  InputEvent NextEvent() {
    if (nextEvent_ >= events_.size()) return InputEvent{};
    const InputEvent e = events_[nextEvent_++];
    if (nextEvent_ == events_.size()) {
      events_.clear();
      nextEvent_ = 0;
    }
    return e;
  }
  // Bytes received but not decoded yet.
  size_t Pending() const { return buffer_.size(); }

 private:
  struct KeyMeaning {
    int keyCode = 0;
    int shift = 0;
  };
  // The outcome of decoding at the start of the buffer. The event itself is
  // written where the caller says, not carried back: it is made once, in
  // its place in the queue.
  struct Step {
    size_t used = 0;  // bytes consumed; 0 means more bytes are needed
    bool hasEvent = false;
  };

  void Process(bool expired);
  Step DecodeOne(std::string_view s, bool expired, InputEvent& event);
  Step DecodeEscape(std::string_view s, bool expired, InputEvent& event);
  Step DecodeCsi(std::string_view s, bool expired, InputEvent& event);
  Step DecodeSs3(std::string_view s, bool expired, InputEvent& event);
  Step DecodeString(std::string_view s, bool expired);
  Step DecodeText(std::string_view s, bool expired, bool paste, InputEvent& event);
  // Looks `s` up in the key strings that need it: used > 0 for a match,
  // `prefix` true when `s` is the start of a longer entry.
  Step LookUp(std::string_view s, bool& prefix, InputEvent& event) const;
  // Makes the key strings to look up from those given, when they changed.
  void UpdateLookup();
  // Whether the built-in forms alone read `sequence` as one step with the
  // meaning given for it.
  static bool BuiltInReads(const std::string& sequence, KeyMeaning meaning);
  size_t PasteStep(std::string_view s, bool expired);
  bool ShortWait() const;

  // The terminal's key strings as given. Most of them are what the built-in
  // forms read the same way anyway; looking every escape sequence up among
  // all of them would cost more than the rest of decoding it, so only those
  // whose reading differs are looked up (`lookup_`). One the built-in forms
  // read alike is looked up still when a shorter one looked up is its
  // start, as the longest match must win.
  std::map<std::string, KeyMeaning, std::less<>> table_;
  std::map<std::string, KeyMeaning, std::less<>> lookup_;
  std::array<bool, 256> lookupSecond_{};  // the second bytes in lookup_
  size_t longestEntry_ = 0;               // in lookup_
  bool lookupStale_ = false;
  std::string buffer_;
  // Events not taken yet start at nextEvent_; emptied when all are taken.
  std::vector<InputEvent> events_;
  size_t nextEvent_ = 0;
  int64_t lastByteMs_ = 0;
  int64_t eventMs_ = 0;
  bool discarding_ = false;  // inside an overlong sequence, up to its final byte
  bool inPaste_ = false;
};

}  // namespace forms::term
