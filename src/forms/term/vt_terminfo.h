// What the terminal's terminfo description says about it.
#pragma once

#include <string>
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
};

// Reads the description of terminal type `termType` (usually $TERM) with
// libtinfo. Nothing is printed and the terminal is not touched.
TerminfoInfo ReadTerminfo(const std::string& termType);

}  // namespace forms::term
