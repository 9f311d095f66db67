// What the terminal's terminfo description says about it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace forms::term {

struct TerminfoKey {
  std::string sequence;
  int keyCode = 0;
  int shiftState = 0;
};

struct TerminfoInfo {
  bool found = false;             // the description could be read
  int colours = -2;               // tigetnum("colors"): -1 absent, -2 no description
  bool cursorAddressing = false;  // it has `cup`, moving the cursor to a row and column
  std::vector<TerminfoKey> keys;  // the key strings the program understands
  // `smcup` and `rmcup`, padding left out: the terminal's alternate screen,
  // where full-screen programs draw so that the shell's screen comes back
  // when they end. Both empty when the terminal has none.
  std::string enterAlternateScreen;
  std::string leaveAlternateScreen;
};

// A string capability without terminfo's padding ("$<5>", "$<2*/>"): the
// delays were for terminals of old, and would show as text on any other.
std::string WithoutPadding(std::string_view capability);

// Reads the description of terminal type `termType` (usually $TERM) with
// libtinfo. Nothing is printed and the terminal is not touched.
TerminfoInfo ReadTerminfo(const std::string& termType);

}  // namespace forms::term
