// The main window's two colour schemes: colour, and black and white.
#pragma once

namespace kova {

class Program;

// Gives the main window the scheme Settings.BlackWhite names, toolkit-wide
// display settings included; in colour the keypad gets its model's colours.
void ApplyColourScheme(Program& program);

}  // namespace kova
