#include "ui/colour_scheme.h"

#include <initializer_list>

#include "base/key_table.h"
#include "forms/application.h"
#include "ui/keypad.h"
#include "ui/main_window.h"

namespace kova {

namespace {

using Controls = std::initializer_list<forms::Control*>;

void SetColours(forms::Control& control, int back, int fore) {
  control.SetBackColor(back);
  control.SetForeColor(fore);
}

}  // namespace

// The writes go in a fixed order: the form passes through dark grey before it
// ends light grey, and the toolkit's colours change around the controls'.
void ApplyColourScheme(forms::Application& app, Kovamain& w, const SettingsRecord& settings) {
  namespace setting = forms::setting;
  const bool bw = settings.BlackWhite != kFalse;
  // The colour-scheme value, or the black-and-white one.
  auto pick = [bw](int colour, int blackWhite) { return bw ? blackWhite : colour; };

  // On is the toolkit's true, -1, the value these settings start with.
  app.SetDisplaySetting(setting::kThreeD, pick(kTrue, kFalse));
  app.SetDisplaySetting(setting::kShadow, pick(kTrue, kFalse));
  w.SetBackColor(pick(8, 0));
  w.lblStatus1->SetForeColor(pick(12, 7));
  w.lblDevice->SetBackColor(pick(9, 0));
  SetColours(*w.frmButtons, pick(8, 0), pick(0, 7));
  SetColours(*w.lblFlasher, pick(8, 0), pick(12, 15));
  if (bw) {
    for (int i = kFirstKey; i <= kLastKey; ++i) w.Button[i]->SetBackColor(7);
  } else {
    ColourKeypad(w, settings.Model);
  }
  for (forms::Control* button : Controls{w.cmdConfigure, w.cmdExit, w.cmdHelp}) {
    button->SetBackColor(pick(7, 0));
  }
  SetColours(*w.frmHeader, pick(7, 0), pick(0, 7));
  app.SetDisplaySetting(setting::kButtonTextColour, pick(0, 7));
  const Controls panelAndText = {
      w.frmControls,    w.lblCopyRight,   w.lblVersion,     w.lblProgramName, w.frmConfiguration,
      w.frmModel,       w.optModel[0],    w.optModel[1],    w.frmCommPort,    w.optCommPort[0],
      w.optCommPort[1], w.optCommPort[2], w.optCommPort[3], w.optCommPort[4], w.frmDisplay,
      w.optDisplay[0],  w.optDisplay[1],  w.lstCommand,     w.chkWARNING,
  };
  for (forms::Control* control : panelAndText) SetColours(*control, pick(7, 0), pick(0, 7));
  for (forms::Control* button : Controls{w.cmdOK, w.cmdSave, w.cmdCancel}) {
    button->SetBackColor(pick(7, 0));
  }
  SetColours(w, pick(7, 0), pick(0, 7));
  app.SetDisplaySetting(setting::kDisabledColour, pick(8, 1));
  app.SetDisplaySetting(setting::kAccessKeyColour, pick(14, 10));
}

}  // namespace kova
