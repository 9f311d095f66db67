#include "base/cp437_text.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "common/cp437.h"

namespace kova {
namespace {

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
    out += static_cast<char>(common::UnicodeToCp437(c, static_cast<uint8_t>(fallback)));
  }
  return out;
}

char FileCharacterToCp437(char32_t c) {
  if (c < 0x80) return static_cast<char>(c);
  return static_cast<char>(common::UnicodeToCp437(c, '?'));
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
      common::AppendUtf8(common::Cp437ToUnicode(b), out);
    }
  }
  return out;
}

std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  // Back off the continuation bytes of a character the cut would split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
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
