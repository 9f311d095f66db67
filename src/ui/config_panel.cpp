/*
 * Runs the settings panel that takes the place of the left column, and the key handling around it.
 * Opening it copies four settings; from then on each choice is written to the live settings at
 * once, with the keypad, the colours or the port following. Cancelling therefore compares the
 * copies with the settings and selects the old buttons again, so it needs the copies that opening
 * made. The KeyUp handlers open the help on F1 and show a setting or the driver's banner for Shift
 * with a letter.
 */
#include "ui/config_panel.h"

#include "forms/application.h"
#include "forms/events.h"
#include "ui/colour_scheme.h"
#include "ui/keypad.h"
#include "ui/main_window.h"

namespace kova {

namespace {

constexpr int kUserDefinedPort = 5;
// The panel grows in steps from 1 x 1 to its full size.
constexpr int kPanelHeight = 15;
constexpr int kPanelWidth = 31;
constexpr int kWidthStep = 6;
constexpr int kHeightStep = 3;
constexpr int kLastWidthStep = 25;
constexpr int kLastHeightStep = 12;

// The left column that the open panel replaces.
void ShowLeftColumn(Kovamain& main, bool shown, bool helpRegistered) {
  main.cmdConfigure->SetVisible(shown);
  // Without a registered help the button's visibility is left as it was, both when the panel opens
  // and when it closes.
  if (helpRegistered) main.cmdHelp->SetVisible(shown);
  main.cmdExit->SetVisible(shown);
  main.lblDevice->SetVisible(shown);
  main.lstCommand->SetVisible(shown);
}

// Diagnostics of Shift with a letter on Configure, by letter.
struct Diagnostic {
  int keyCode;
  const char* label;
  int16_t SettingsRecord::*field;  // null: the serial driver's banner
};

// Key codes count on from kA, so C is kA + 2. The label is put before the field's number; the
// banner is shown without one.
constexpr Diagnostic kDiagnostics[] = {
    {forms::key::kA + ('A' - 'A'), "Base I/O: ", &SettingsRecord::BaseIOAddress},
    {forms::key::kA + ('C' - 'A'), "CommPort: ", &SettingsRecord::CommPort},
    {forms::key::kA + ('D' - 'A'), "Display: ", &SettingsRecord::BlackWhite},
    {forms::key::kA + ('I' - 'A'), "IRQ: ", &SettingsRecord::IRQ},
    {forms::key::kA + ('M' - 'A'), "Model: ", &SettingsRecord::Model},
    {forms::key::kA + ('V' - 'A'), "", nullptr},
};

}  // namespace

void OpenConfigurationPanel(Kovamain& main, const SettingsRecord& settings, PanelCopies& copies,
                            bool helpRegistered) {
  // Taken before the panel can be used, since the choices overwrite `settings` directly and these
  // copies are then the one record of the old values.
  copies.SavedCommPort = settings.CommPort;
  copies.SavedModel = settings.Model;
  copies.SavedBlackWhite = settings.BlackWhite;
  copies.SavedShowWarning = settings.ShowWarning;

  forms::Frame& panel = *main.frmConfiguration;
  panel.SetHeight(1);
  panel.SetWidth(1);
  ShowLeftColumn(main, false, helpRegistered);
  panel.SetVisible(true);
  // Only the width ends the loop, so both sizes must arrive in the same step. They do after five:
  // the width goes 1, 7, 13, 19, 25, 31 and the height 1, 4, 7, 10, 13, 15. A changed step or
  // limit has to keep this, and the width must still land on kPanelWidth.
  while (panel.Width() != kPanelWidth) {
    panel.SetWidth(panel.Width() < kLastWidthStep ? panel.Width() + kWidthStep : kPanelWidth);
    panel.SetHeight(panel.Height() < kLastHeightStep ? panel.Height() + kHeightStep : kPanelHeight);
  }
  (main.optModel[0]->Value() ? main.optModel[0] : main.optModel[1])->SetFocus();
}

void CloseConfigurationPanel(Kovamain& main, bool helpRegistered) {
  ShowLeftColumn(main, true, helpRegistered);
  main.frmConfiguration->SetVisible(false);
  main.cmdConfigure->SetFocus();
}

void CancelConfigurationPanel(Kovamain& main, const SettingsRecord& settings,
                              const PanelCopies& copies, bool helpRegistered) {
  // Each selection raises its button's Click, which puts the setting back.
  if (copies.SavedModel != settings.Model) {
    // Model 6 gives index 0 and model 12 index 1, the reverse of ChooseModel.
    main.optModel.at(copies.SavedModel / 12)->SetValue(true);
  }
  if (copies.SavedBlackWhite != settings.BlackWhite) {
    // True is -1 here, so the negated value is the index: 0 for colour, 1 for black and white.
    main.optDisplay.at(-copies.SavedBlackWhite)->SetValue(true);
  }
  if (copies.SavedCommPort != settings.CommPort) {
    main.optCommPort.at(copies.SavedCommPort - 1)->SetValue(true);
  }
  if (copies.SavedShowWarning != settings.ShowWarning) {
    // The box counts 1 as checked while the setting holds -1, hence the sign change.
    main.chkWARNING->SetValue(-copies.SavedShowWarning);
  }
  CloseConfigurationPanel(main, helpRegistered);
}

void ChooseModel(Kovamain& main, SettingsRecord& settings, int index) {
  const int16_t model = index == 0 ? 6 : 12;
  // Choosing the model already set returns here and spares a rebuild of the keypad.
  if (settings.Model == model) return;
  settings.Model = model;
  BuildKeypad(main, settings);
}

void ChooseDisplay(forms::Application& app, Kovamain& main, SettingsRecord& settings, int index) {
  const int16_t blackWhite = index == 0 ? kFalse : kTrue;
  if (settings.BlackWhite == blackWhite) return;
  settings.BlackWhite = blackWhite;
  ApplyColourScheme(app, main, settings);
}

void ChooseCommPort(SettingsRecord& settings, int index, const std::function<void()>& closePort) {
  // Ports count from 1 and buttons from 0: index 4 is port 5, the highest accepted. Choosing the
  // current port again leaves its line open.
  if (index + 1 == settings.CommPort || index + 1 > kUserDefinedPort) return;
  // The next key opens the port chosen now.
  closePort();
  settings.CommPort = static_cast<int16_t>(index + 1);
}

void ChooseWarning(const Kovamain& main, SettingsRecord& settings) {
  // A value other than 0 or 1 leaves the setting as it is.
  const int value = main.chkWARNING->Value();
  if (value == 0) settings.ShowWarning = kFalse;
  if (value == 1) settings.ShowWarning = kTrue;
}

void HelpKeyUp(const Kovamain& main, int keyCode, const std::function<void()>& showHelp) {
  if (keyCode == forms::key::kF1 && main.cmdHelp->Enabled()) showHelp();
}

// A number that is not negative gets a blank where the minus sign would stand: 3 becomes " 3", -1
// stays "-1".
std::string SignedNumber(int value) { return (value < 0 ? "" : " ") + std::to_string(value); }

void ConfigureKeyUp(Kovamain& main, const SettingsRecord& settings, const std::string& banner,
                    int keyCode, int shift, const std::function<void()>& showHelp) {
  // F1 is handled before the Shift test, so it works with or without Shift. A letter that is not
  // in the table leaves the status line alone.
  if (keyCode == forms::key::kF1) return HelpKeyUp(main, keyCode, showHelp);
  if (!(shift & forms::shift::kShift)) return;
  for (const Diagnostic& d : kDiagnostics) {
    if (d.keyCode != keyCode) continue;
    // The driver's text ends at its first zero byte, if it has one.
    const std::string text =
        d.field ? d.label + SignedNumber(settings.*d.field) : banner.substr(0, banner.find('\0'));
    main.lblStatus1->SetCaption(text);
    return;
  }
}

}  // namespace kova
