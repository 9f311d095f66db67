#include "base/cp437_text.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace kova {
namespace {

// The glyphs of code page 437 as the PC shows them, control range included.
// 0x00 and 0x20 are both a blank on screen; a blank reads back as 0x20.
constexpr std::array<char16_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code point at `at` and its length in bytes; length 0 for a broken or
// overlong sequence or a surrogate.
char32_t DecodeAt(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  length = 0;
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  std::size_t extra = 0;
  char32_t c = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (at + extra >= text.size()) return 0;
  for (std::size_t i = 1; i <= extra; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  length = extra + 1;
  return c;
}

}  // namespace

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) AppendUtf8(kGlyphs[static_cast<unsigned char>(ch)], out);
  return out;
}

std::string Utf8ToCp437(std::string_view utf8, char fallback) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t length = 0;
    const char32_t c = DecodeAt(utf8, at, length);
    if (length == 0) {
      out += fallback;
      ++at;
      continue;
    }
    at += length;
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      continue;
    }
    char byte = fallback;
    for (int b = 1; b < 256; ++b) {
      if (b != 0x20 && kGlyphs[b] == c) {
        byte = static_cast<char>(b);
        break;
      }
    }
    out += byte;
  }
  return out;
}

char FileCharacterToCp437(char32_t c) {
  if (c < 0x80) return static_cast<char>(c);
  for (int b = 1; b < 256; ++b) {
    if (b != 0x20 && kGlyphs[b] == c) return static_cast<char>(b);
  }
  return '?';
}

namespace {

// Most files are plain ASCII: the same bytes either way, judged 32 and then
// eight at a time. The length of the ASCII start of `bytes`.
std::size_t AsciiPrefix(std::string_view bytes) {
  std::size_t ascii = 0;
  for (; ascii + 32 <= bytes.size(); ascii += 32) {
    std::uint64_t words[4];
    std::memcpy(words, bytes.data() + ascii, 32);
    if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) != 0) break;
  }
  for (std::uint64_t word; ascii + 8 <= bytes.size(); ascii += 8) {
    std::memcpy(&word, bytes.data() + ascii, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
  return ascii;
}

}  // namespace

DecodedText DecodeOwnedText(std::string bytes) {
  if (AsciiPrefix(bytes) != bytes.size()) return DecodeText(bytes);
  DecodedText text;
  text.cp437 = std::move(bytes);
  return text;
}

DecodedText DecodeText(std::string_view bytes) {
  DecodedText text;
  const std::size_t ascii = AsciiPrefix(bytes);
  if (ascii == bytes.size()) {
    text.cp437.assign(bytes);
    return text;
  }
  if (!IsUtf8(bytes.substr(ascii))) {
    text.cp437.assign(bytes);
    text.encoding = TextEncoding::kCp437;
    return text;
  }
  text.cp437.reserve(bytes.size());
  Utf8FileDecoder decoder;
  decoder.Append(bytes, text.cp437);
  return text;
}

void Utf8FileDecoder::Append(std::string_view bytes, std::string& out) {
  constexpr char32_t kByteOrderMark = 0xFEFF;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto b = static_cast<unsigned char>(bytes[at]);
    if (pending_ == 0 && b < 0x80) {
      // A run of ASCII goes across as it is, in one piece.
      const std::size_t run = AsciiPrefix(bytes.substr(at));
      out.append(bytes.substr(at, run));
      at += run - 1;
      continue;
    }
    if (pending_ > 0 && (b & 0xC0) == 0x80) {
      code_ = (code_ << 6) | (b & 0x3F);
      // The byte order mark marks the encoding; it is no character of the
      // text.
      if (--pending_ == 0 && code_ != kByteOrderMark) out += FileCharacterToCp437(code_);
      continue;
    }
    // Checked input never gets here in the middle of a character; anything
    // else shows as one unknown character.
    if (pending_ > 0) out += '?';
    pending_ = 0;
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if ((b & 0xE0) == 0xC0) {
      code_ = b & 0x1F;
      pending_ = 1;
    } else if ((b & 0xF0) == 0xE0) {
      code_ = b & 0x0F;
      pending_ = 2;
    } else if ((b & 0xF8) == 0xF0) {
      code_ = b & 0x07;
      pending_ = 3;
    } else {
      out += '?';
    }
  }
}

namespace {

// The length of the character a lead byte starts; 1 for ASCII and for bytes
// that start none (IsUtf8 judges those).
std::size_t SequenceLength(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void Utf8Checker::Add(std::string_view bytes) {
  if (!valid_) return;
  std::string_view rest = bytes;
  if (!pending_.empty()) {
    // Complete the character cut at the last block's end.
    const std::size_t need = SequenceLength(static_cast<unsigned char>(pending_[0]));
    while (!rest.empty() && pending_.size() < need && IsContinuation(rest.front())) {
      pending_ += rest.front();
      rest.remove_prefix(1);
    }
    if (pending_.size() < need) {
      if (!rest.empty()) valid_ = false;
      return;
    }
    if (!IsUtf8(pending_)) {
      valid_ = false;
      return;
    }
    pending_.clear();
  }
  // The last character may go on in the next block: hold back a lead byte
  // whose continuation bytes are not all here yet.
  std::size_t cut = rest.size();
  for (std::size_t back = 1; back <= 3 && back <= rest.size(); ++back) {
    const char c = rest[rest.size() - back];
    if (IsContinuation(c)) continue;
    if (SequenceLength(static_cast<unsigned char>(c)) > back) cut = rest.size() - back;
    break;
  }
  if (!IsUtf8(rest.substr(0, cut))) {
    valid_ = false;
    return;
  }
  pending_.assign(rest.substr(cut));
}

std::string EncodeText(std::string_view cp437, TextEncoding encoding) {
  if (encoding == TextEncoding::kCp437) return std::string(cp437);
  std::string out;
  out.reserve(cp437.size());
  for (const char ch : cp437) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      AppendUtf8(kGlyphs[b], out);
    }
  }
  return out;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // ASCII runs, the most of any file, are passed over eight bytes a time.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      at += AsciiPrefix(text.substr(at));
      continue;
    }
    std::size_t length = 0;
    DecodeAt(text, at, length);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace kova
