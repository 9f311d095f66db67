// How a number is read from text: the one rule of the settings file, the
// command line and the keypad's key codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kova {

// The number at the start of `text`: leading blanks, sign, digits, decimal
// point and fraction, exponent, "&H" hexadecimal and "&O" octal; reading stops
// at the first character that cannot continue it; no number reads as 0.
double ReadNumber(const std::string& text);

// `value` rounded to the nearest integer, halves to the even neighbour, when
// it fits a 16-bit field; nothing when it does not fit -32768..32767.
std::optional<int16_t> RoundToField(double value);

}  // namespace kova
