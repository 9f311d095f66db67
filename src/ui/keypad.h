// The on-screen keypad: the Button array in frmButtons, its two layouts and
// its colours, and what its keys do.
#pragma once

namespace kova {

class Kovamain;
class Program;

// The keypad frame's caption names the remote the layout belongs to.
inline constexpr const char* kSixDeviceTitle = "URC-4000";
inline constexpr const char* kTwelveDeviceTitle = "URC-5000";

// Creates Button(2) to Button(49) in frmButtons, on a 12 x 4 grid of 2 x 10
// keys, in their first state: the 6-device layout, the spares light grey.
void AddKeypad(Kovamain& main);

// Gives every key its Click (send the key) and KeyUp (F1, arrows) handlers.
void ConnectKeypad(Program& program);

// Lays the keypad out for Settings.Model, rewriting only the captions, codes
// and visibility that differ between the models; recolours it in colour mode.
// Any model but 6 and 12 leaves it as it is.
void BuildKeypad(Program& program);

// The key colours of Settings.Model in the colour scheme, keys 2 to 47 (48
// and 49 are light grey in every model and scheme).
void ColourKeypad(Program& program);

// KeyUp of key `index`: F1 opens the help when Help is enabled; the arrows
// move the focus over the grid, jumping one hidden key at most.
void KeypadKeyUp(Program& program, int index, int keyCode, int shift);

}  // namespace kova
