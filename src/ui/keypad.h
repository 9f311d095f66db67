// The on-screen keypad: the Button array in frmButtons, its two layouts and
// its colours, and what its keys do.
#pragma once

#include <functional>

#include "base/settings_record.h"

namespace forms {
class Application;
}

namespace kova {

class Kovamain;

// The keypad frame's caption names the remote the layout belongs to.
inline constexpr const char* kSixDeviceTitle = "URC-4000";
inline constexpr const char* kTwelveDeviceTitle = "URC-5000";

// Creates Button(2) to Button(49) in frmButtons, on a 12 x 4 grid of 2 x 10
// keys, in their first state: the 6-device layout, the spares light grey.
void AddKeypad(Kovamain& main);

// Lays the keypad out for Settings.Model, rewriting only the captions, codes
// and visibility that differ between the models; recolours it in colour mode.
// Any model but 6 and 12 leaves it as it is.
void BuildKeypad(Kovamain& main, const SettingsRecord& settings);

// The key colours of `model` in the colour scheme, keys 2 to 47 (48 and 49
// are light grey in every model and scheme).
void ColourKeypad(Kovamain& main, int model);

// KeyUp of key `index`: F1 calls `showHelp` when Help is enabled; the arrows
// move the focus over the grid, jumping one hidden key at most.
void KeypadKeyUp(forms::Application& app, Kovamain& main, int index, int keyCode, int shift,
                 const std::function<void()>& showHelp);

}  // namespace kova
