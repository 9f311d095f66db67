#include "app/messages.h"

#include "app/program.h"
#include "core/shell_messages.h"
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
  if (code != kMsgWarning) {
    // The usage box is what the user asked for; every other box ending
    // start-up is an error, and a script must not take it for success.
    const bool failed = code != kMsgUsage;
    if (failed && program.errorLine.empty()) program.errorLine = StartUpErrorLine(code);
    ExitProgram(program, failed ? 1 : 0);
  }
  if (blackWhite) {
    app.SetDisplaySetting(forms::setting::kButtonTextColour, 7);
    app.SetDisplaySetting(forms::setting::kAccessKeyColour, 10);
  }
}

}  // namespace kova
