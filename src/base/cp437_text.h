// Code page 437 text for the world outside the screen: a daemon's socket, a
// broker's payload, a web page, a file. The glyphs are the screen's own, from
// the table the toolkit draws with.
#pragma once

#include <string>
#include <string_view>

#include "common/cp437.h"

namespace kova {

// Every byte as the character the screen shows for it, in UTF-8 (0x10 is
// U+25BA, 0x1E U+25B2, ...), so the text can be read back byte for byte.
using common::Cp437ToUtf8;

// The code page 437 bytes of a UTF-8 text: each character that the code page
// shows becomes its byte, anything else (or a broken sequence) `fallback`.
// Cp437ToUtf8 then Utf8ToCp437 gives back the bytes it started from.
std::string Utf8ToCp437(std::string_view utf8, char fallback = '?');

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view text);

// `text` cut to at most `maxBytes` bytes without splitting a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, std::size_t maxBytes);

// --- Text files ---
// KOVA keeps text as code page 437 bytes, one byte a screen cell; Linux
// users write their files in UTF-8. A file that is valid UTF-8 is read as
// UTF-8, each character mapped to the cell that shows it; any other file is
// code page 437, as the files written for the original program are.

enum class TextEncoding {
  kCp437,  // one byte a character, as the cell shows it
  kUtf8,
};

struct DecodedText {
  std::string cp437;  // the text as code page 437 bytes
  TextEncoding encoding = TextEncoding::kUtf8;
};

// The code page 437 byte of a character of a file: ASCII as it is, control
// characters included (line ends and tabs keep their meaning), the other
// characters of code page 437 as their cells (é is 0x82, ► is 0x10), and '?'
// for a character that code page 437 has no cell for.
char FileCharacterToCp437(char32_t c);

// The text of a file: UTF-8 when `bytes` is valid UTF-8 (IsUtf8), each
// character mapped with FileCharacterToCp437 and a byte order mark dropped;
// else code page 437 as it stands. Plain ASCII reads the same either way.
DecodedText DecodeText(std::string_view bytes);
// The same for bytes the caller gives up: plain ASCII is kept, not copied.
DecodedText DecodeOwnedText(std::string bytes);

// DecodeText's UTF-8 reading piece by piece, for a file read in blocks once
// it is known to be valid UTF-8: a character split between two blocks is
// kept for the next one.
class Utf8FileDecoder {
 public:
  // Appends the cells of `bytes` to `out`.
  void Append(std::string_view bytes, std::string& out);

 private:
  char32_t code_ = 0;
  int pending_ = 0;  // continuation bytes still to come
};

// Checks a file for UTF-8 block by block, as IsUtf8 checks it whole: a
// character may be split between two blocks.
class Utf8Checker {
 public:
  void Add(std::string_view bytes);
  // Whether everything added so far, taken as the whole file, is UTF-8.
  bool Valid() const { return valid_ && pending_.empty(); }

 private:
  bool valid_ = true;
  std::string pending_;  // the start of a character cut by the block's end
};

// `cp437` as the bytes of a file in `encoding`: code page 437 as it stands,
// or UTF-8 with every byte above 127 as the character its cell shows (bytes
// below 128 are ASCII either way, so the text reads back as it was).
std::string EncodeText(std::string_view cp437, TextEncoding encoding);

}  // namespace kova
