// Code page 437, the character set of the PC's text screen, as the glyphs it
// shows. The toolkit draws its cells with it and the layers under KOVA carry
// texts to files, sockets and pages with it: one table for both, in a layer
// that knows neither.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// The Unicode character that shows byte `b` on screen. Bytes 0x00-0x1F and
// 0x7F have graphic forms (0x10 is U+25BA, 0x1E U+25B2, ...), so no byte
// ever reaches a terminal or a text as a control character; 0x00 and 0x20
// are both a blank.
char32_t Cp437ToUnicode(uint8_t b);

// The byte that shows `c`: printable ASCII as itself, any other character
// the code page shows as its byte (a blank is 0x20, never 0x00), and
// `fallback` for the rest, control characters included.
uint8_t UnicodeToCp437(char32_t c, uint8_t fallback = '?');

// Appends the UTF-8 encoding of code point `c` to `out`.
void AppendUtf8(char32_t c, std::string& out);

// Every byte of `cp437` as the UTF-8 of the character it shows.
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace common
