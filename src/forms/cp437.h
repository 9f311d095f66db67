// Code page 437, the character set of the text screen.
#pragma once

#include <cstdint>
#include <string>

namespace forms {

// The Unicode character that shows code page 437 byte `b` on screen. Bytes
// 0x00-0x1F and 0x7F map to their graphic forms (0x10 is U+25BA, ...), so no
// byte ever reaches a terminal as a control character.
char32_t Cp437ToUnicode(uint8_t b);

// The byte of code page 437 for a Unicode character; `fallback` when none.
uint8_t UnicodeToCp437(char32_t c, uint8_t fallback = '?');

// UTF-8 encoding of one code point, and of a whole code page 437 string.
std::string Utf8(char32_t c);
std::string Cp437ToUtf8(const std::string& cp437);

}  // namespace forms
