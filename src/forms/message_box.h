// The message box: a modal, centred form with a text and OK (and Cancel)
// buttons, built from the toolkit's own forms and controls.
#pragma once

#include <string>

namespace forms {

class Application;

enum class MsgButtons { kOk, kOkCancel };
enum class MsgResult { kOk, kCancel };

// Shows a modal, centred message box on `app` and returns when it is closed.
// The text's lines are joined with CR LF and wrapped by the box where wider
// than it, never changed. Space or Enter on the focused button closes it, Esc
// means Cancel where there is one. A line break at the very end adds no empty
// line (a lone LF or CR breaks a line too); a line wider than the box breaks
// after its last blank that fits, or hard where it has none. Closing it from
// its control menu means Cancel, or OK when OK is the only button.
MsgResult MessageBox(Application& app, const std::string& text, MsgButtons buttons,
                     const std::string& title);

}  // namespace forms
