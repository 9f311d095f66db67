// Code page 437 text for the world outside the screen: a daemon's socket, a
// broker's payload, a web page. The toolkit keeps its own table for drawing
// (it knows nothing of KOVA); this one serves the layers under it.
#pragma once

#include <string>
#include <string_view>

namespace kova {

// Every byte as the character the screen shows for it, in UTF-8 (0x10 is
// U+25BA, 0x1E U+25B2, ...), so the text can be read back byte for byte.
std::string Cp437ToUtf8(std::string_view cp437);

// The code page 437 bytes of a UTF-8 text: each character that the code page
// shows becomes its byte, anything else (or a broken sequence) `fallback`.
// Cp437ToUtf8 then Utf8ToCp437 gives back the bytes it started from.
std::string Utf8ToCp437(std::string_view utf8, char fallback = '?');

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view text);

}  // namespace kova
