// The configuration panel: model, display scheme, port and warning changed
// while the program runs, kept by OK, written by Save, undone by Cancel; and
// the keys of the main window's controls (F1, the diagnostics on Configure).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/settings_record.h"

namespace forms {
class Application;
}

namespace kova {

class Kovamain;

// The settings in force when the panel opened, for Cancel.
struct PanelCopies {
  int16_t SavedCommPort = 0;
  int16_t SavedModel = 0;
  int16_t SavedBlackWhite = 0;
  int16_t SavedShowWarning = 0;
};

// Click of Configure: takes the copies, hides the left column's buttons and
// the list (Help only when a help file is registered, since a disabled Help
// button stays where it is), grows the panel from 1 x 1 to 15 x 31 and puts
// the focus on the selected model.
void OpenConfigurationPanel(Kovamain& main, const SettingsRecord& settings, PanelCopies& copies,
                            bool helpRegistered);
// Shows the left column again, hides the panel, focuses Configure.
void CloseConfigurationPanel(Kovamain& main, bool helpRegistered);
// Cancel: selects the saved value of each of the four settings that changed
// (whose Click handlers put them back), then closes the panel.
void CancelConfigurationPanel(Kovamain& main, const SettingsRecord& settings,
                              const PanelCopies& copies, bool helpRegistered);

// Clicks of the panel's option buttons and check box: each change applies at
// once. A model change rebuilds the keypad, a scheme change recolours the
// window, a port change first calls `closePort`.
void ChooseModel(Kovamain& main, SettingsRecord& settings, int index);
void ChooseDisplay(forms::Application& app, Kovamain& main, SettingsRecord& settings, int index);
void ChooseCommPort(SettingsRecord& settings, int index, const std::function<void()>& closePort);
void ChooseWarning(const Kovamain& main, SettingsRecord& settings);

// The F1 rule of every control of the main window: F1 calls `showHelp` when
// Help is enabled, and does nothing while it is disabled.
void HelpKeyUp(const Kovamain& main, int keyCode, const std::function<void()>& showHelp);

// KeyUp of Configure: F1, and Shift with A, C, D, I, M or V to show a setting
// (or the serial driver's `banner`) on the first status line.
void ConfigureKeyUp(Kovamain& main, const SettingsRecord& settings, const std::string& banner,
                    int keyCode, int shift, const std::function<void()>& showHelp);

// A number as the diagnostics write it: a leading blank when it is not
// negative, "-" when it is.
std::string SignedNumber(int value);

}  // namespace kova
