// Code page 437, the character set of the text screen: the toolkit's names
// for the one table everything under it shares.
#pragma once

#include <cstdint>
#include <string>

#include "common/cp437.h"

namespace forms {

// The Unicode character that shows code page 437 byte `b` on screen. Bytes
// 0x00-0x1F and 0x7F map to their graphic forms (0x10 is U+25BA, ...), so no
// byte ever reaches a terminal as a control character.
using common::Cp437ToUnicode;

// The byte of code page 437 for a Unicode character; `fallback` when none.
using common::UnicodeToCp437;

// UTF-8 encoding of one code point, and of a whole code page 437 string.
inline std::string Utf8(char32_t c) {
  std::string out;
  common::AppendUtf8(c, out);
  return out;
}
using common::Cp437ToUtf8;

}  // namespace forms
