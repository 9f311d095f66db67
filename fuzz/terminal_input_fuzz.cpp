// Feeds arbitrary byte streams to the terminal input decoder. The first
// input byte seeds where the stream is cut into reads; the rest is what the
// terminal sent. Beyond "no crash, no undefined behaviour" it checks that
// every event keeps to the decoder's contract (known key codes, a code-less
// key only as a character without Ctrl or Alt, mouse positions on the
// screen) and that the events are the same however the stream is split,
// since a read boundary is no silence.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "forms/cell.h"
#include "forms/term/vt_input.h"

namespace {

using forms::InputEvent;
using forms::term::VtInputDecoder;

void Fail(const char* what) {
  std::fprintf(stderr, "terminal input fuzz: %s\n", what);
  std::abort();
}

bool KnownKeyCode(int code) {
  namespace key = forms::key;
  if (code == 0 || code == key::kBackspace || code == key::kTab || code == key::kEnter ||
      code == key::kEscape || code == key::kSpace) {
    return true;
  }
  if (code >= key::kPageUp && code <= key::kDown) return true;
  if (code == key::kInsert || code == key::kDelete) return true;
  if (code >= key::k0 && code <= key::k0 + 9) return true;
  if (code >= key::kA && code <= key::kA + 25) return true;
  return code >= key::kF1 && code <= key::kF1 + 11;
}

void Check(const InputEvent& e) {
  if ((e.shiftState & ~7) != 0) Fail("shift bits outside Shift, Ctrl and Alt");
  switch (e.kind) {
    case InputEvent::Kind::kKey:
      if (!KnownKeyCode(e.keyCode)) Fail("unknown key code");
      if (e.keyCode == 0 &&
          (e.ch == 0 || (e.shiftState & (forms::shift::kAlt | forms::shift::kCtrl)))) {
        Fail("a key without a code that is no plain character");
      }
      if (e.ch != 0 && (e.shiftState & (forms::shift::kAlt | forms::shift::kCtrl))) {
        Fail("a character typed with Ctrl or Alt");
      }
      break;
    case InputEvent::Kind::kMouse:
      if (!forms::Screen::Contains(e.row, e.col)) Fail("mouse event off the screen");
      break;
    default:
      Fail("the decoder made an event of another kind");
  }
}

std::string Describe(const InputEvent& e) {
  char text[96];
  std::snprintf(text, sizeof text, "%d %d %d %d %d %d %d %d", static_cast<int>(e.kind), e.keyCode,
                e.ch, e.shiftState, static_cast<int>(e.action), e.button, e.col, e.row);
  return text;
}

std::vector<std::string> Decode(std::string_view bytes, uint32_t seed) {
  VtInputDecoder d;
  std::vector<std::string> out;
  auto drain = [&] {
    while (d.HasEvent()) {
      const InputEvent e = d.NextEvent();
      Check(e);
      out.push_back(Describe(e));
    }
  };
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t n = bytes.size() - pos;
    if (seed != 0) {
      seed = seed * 1103515245u + 12345u;
      n = std::min<size_t>(n, 1 + (seed >> 16) % 9);
    }
    d.Feed(bytes.substr(pos, n), 0);
    pos += n;
    drain();
  }
  d.Expire(1000000);
  drain();
  if (d.Pending() != 0 || d.Deadline() >= 0) Fail("bytes left waiting after every time-out");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string> whole = Decode(bytes, 0);
  const std::vector<std::string> split = Decode(bytes, data[0] | 0x100u);
  if (whole != split) Fail("the events depend on where the reads split the stream");
  return 0;
}
