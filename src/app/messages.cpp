#include "app/messages.h"

#include "app/program.h"
#include "forms/application.h"
#include "forms/message_box.h"

namespace kova {

void ShowMessage(Program& program) {
  forms::Application& app = program.app;
  const int code = program.MessageCode;
  const bool blackWhite = program.Settings.BlackWhite != kFalse;

  // In black and white the box's buttons would be grey on grey: give them
  // black text and bright access keys while it is up.
  if (blackWhite) {
    app.SetDisplaySetting(forms::setting::kButtonTextColour, 0);
    app.SetDisplaySetting(forms::setting::kAccessKeyColour, 15);
  }
  forms::MessageBox(app, MessageText(code), forms::MsgButtons::kOk, kMessageTitle);
  if (code != kMsgWarning) ExitProgram(program);
  if (blackWhite) {
    app.SetDisplaySetting(forms::setting::kButtonTextColour, 7);
    app.SetDisplaySetting(forms::setting::kAccessKeyColour, 10);
  }
}

}  // namespace kova
