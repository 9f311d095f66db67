// The main window's two colour schemes: colour, and black and white.
#pragma once

#include "base/settings_record.h"

namespace forms {
class Application;
}

namespace kova {

class Kovamain;

// Gives the main window the scheme settings.BlackWhite names, toolkit-wide
// display settings included; in colour the keypad gets its model's colours.
void ApplyColourScheme(forms::Application& app, Kovamain& main, const SettingsRecord& settings);

}  // namespace kova
