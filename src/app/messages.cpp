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
  // The usage box is what the user asked for; every other box ending
  // start-up is an error, and a script must not take it for success. The
  // error is noted before the box shows: however the box is left (OK, Esc,
  // or Ctrl+C, which ends the program from inside it), the end is a failure.
  const bool failed = code != kMsgWarning && code != kMsgUsage;
  if (failed && program.errorLine.empty()) program.errorLine = StartUpErrorLine(code);
  forms::MessageBox(app, MessageText(code), forms::MsgButtons::kOk, kMessageTitle);
  if (code != kMsgWarning) ExitProgram(program);
  if (blackWhite) {
    app.SetDisplaySetting(forms::setting::kButtonTextColour, 7);
    app.SetDisplaySetting(forms::setting::kAccessKeyColour, 10);
  }
}

}  // namespace kova
