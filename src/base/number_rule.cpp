#include "base/number_rule.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kova {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 99;
}

// Digits of base `base` from `pos` on, accumulated as a non-negative value.
double ReadRadix(const std::string& text, std::size_t pos, int base) {
  double value = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = DigitValue(text[pos]);
    if (digit >= base) break;
    value = value * base + digit;
  }
  return value;
}

// The C locale's strtod: the decimal point is "." whatever locale the
// terminal side of the program has switched to.
double ParseDecimal(const std::string& number) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(number.c_str(), nullptr, cLocale);
}

}  // namespace

// The rule of the classic BASIC VAL, with these choices:
// - only blanks (character 32) are skipped, and only in front: "1 2" is 1;
// - the exponent letter is E or D (D marked double precision in BASIC), in
//   either case, with an optional sign; a letter without digits after it ends
//   the number before the letter ("1E" is 1);
// - "&H" and "&O" (either case) come right after the blanks, without a sign,
//   and read their digits as a non-negative value: "&HFFFF" is 65535, which
//   does not fit a field, rather than BASIC's 16-bit wrap to -1. No field
//   accepts a negative number, so the wrap would reject the same values.
// Too many digits give infinity or 0, never a fault.
[[gnu::hot]] double ReadNumber(const std::string& text) {
  std::size_t pos = text.find_first_not_of(' ');
  if (pos == std::string::npos) return 0;

  if (text[pos] == '&' && pos + 1 < text.size()) {
    const char radix = text[pos + 1];
    if (radix == 'H' || radix == 'h') return ReadRadix(text, pos + 2, 16);
    if (radix == 'O' || radix == 'o') return ReadRadix(text, pos + 2, 8);
    return 0;
  }

  // Most numbers read (key tags, settings) are a few plain digits: exact as
  // an integer, without a copy for strtod.
  if (text.size() - pos <= 9 &&
      std::all_of(text.begin() + static_cast<std::ptrdiff_t>(pos), text.end(), IsDigit)) {
    long digits = 0;
    for (; pos < text.size(); ++pos) digits = digits * 10 + (text[pos] - '0');
    return static_cast<double>(digits);
  }

  // Collect the longest prefix that is a number, in the form strtod takes.
  std::string number;
  if (text[pos] == '+' || text[pos] == '-') number += text[pos++];
  bool anyDigit = false;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos, anyDigit = true) number += text[pos];
  if (pos < text.size() && text[pos] == '.') {
    number += text[pos++];
    for (; pos < text.size() && IsDigit(text[pos]); ++pos, anyDigit = true) number += text[pos];
  }
  if (!anyDigit) return 0;
  if (pos < text.size() &&
      (text[pos] == 'E' || text[pos] == 'e' || text[pos] == 'D' || text[pos] == 'd')) {
    std::size_t exp = pos + 1;
    std::string exponent = "e";
    if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) exponent += text[exp++];
    if (exp < text.size() && IsDigit(text[exp])) {
      for (; exp < text.size() && IsDigit(text[exp]); ++exp) exponent += text[exp];
      number += exponent;
    }
  }
  return ParseDecimal(number);
}

[[gnu::hot]] std::optional<int16_t> RoundToField(double value) {
  // nearbyint rounds in the default mode, to nearest with halves to even.
  const double rounded = std::nearbyint(value);
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) return std::nullopt;
  return static_cast<int16_t>(rounded);
}

}  // namespace kova
