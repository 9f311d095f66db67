// A small program on the forms toolkit and the real terminal, for the
// end-to-end tests of the terminal platform: one form with a button that
// opens a message box, and a key that quits.
#include <cstdio>
#include <exception>
#include <memory>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/form.h"
#include "forms/term/vt_terminal.h"

int main() {
  std::unique_ptr<forms::term::VtTerminal> terminal;
  try {
    terminal = forms::term::VtTerminal::Open();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "forms_demo: %s\n", e.what());
    return 1;
  }
  {
    forms::Application app(*terminal);
    forms::Form form(app, "frmDemo");
    form.SetCaption("Forms demo");
    form.SetBounds(6, 20, 11, 40);
    form.SetBackColor(7);

    auto& hint = form.Add<forms::Label>("lblHint", nullptr, 1, 2, 1, 34);
    hint.SetCaption("Press Q to quit.");
    hint.SetBackColor(7);
    auto& hello = form.Add<forms::CommandButton>("cmdHello", nullptr, 4, 3, 3, 14);
    hello.SetCaption("&Hello");
    auto& quit = form.Add<forms::CommandButton>("cmdQuit", nullptr, 4, 21, 3, 14);
    quit.SetCaption("&Quit");

    hello.onClick = [&app](int) {
      app.MessageBox("Hello from the forms demo.", forms::MsgButtons::kOk, "Demo");
    };
    quit.onClick = [&app](int) { app.Quit(); };
    const auto quitKey = [&app](int, int keyCode, int shift) {
      if (keyCode == 'Q' && shift == 0) app.Quit();
    };
    hello.onKeyUp = quitKey;
    quit.onKeyUp = quitKey;

    form.Show();
    try {
      app.Run();
    } catch (const forms::TerminalClosed&) {
      // Hang-up or a terminating signal: leave in order all the same.
    }
  }
  terminal->ClearScreen();
  terminal->Restore();
  return 0;
}
