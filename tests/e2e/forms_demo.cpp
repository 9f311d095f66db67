// A small program on the forms toolkit and the real terminal, for the
// end-to-end tests of the terminal platform and for trying the toolkit by
// hand. Two windows:
//
//   "Forms demo", fixed: buttons (one opens a message box, one a box with a
//   line wider than any box), two option groups, a check box, a sorted list
//   with accented items under a label with an access key, default and cancel
//   buttons, two keypad keys and a status line that names the last event.
//   Q on a button quits.
//
//   "Viewer", sizable with control menu, minimize and maximize: a picture box
//   filling the inner area, scrolled by scroll bars attached to the frame.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/form.h"
#include "forms/message_box.h"
#include "forms/term/vt_terminal.h"

namespace {

// The text the viewer scrolls through: numbered lines wider than the window.
constexpr int kViewerLines = 40;
// Both the length of each generated line and the basis of the horizontal scroll range, so the two
// stay in step.
constexpr int kViewerWidth = 60;

std::string ViewerLine(int n) {
  std::string line = "Line " + std::to_string(n) + ": ";
  while (static_cast<int>(line.size()) < kViewerWidth) {
    line += static_cast<char>('a' + (line.size() + n) % 26);
  }
  return line;
}

}  // namespace

// Opens the terminal, builds both windows with their handlers, runs the event loop and puts the
// terminal back. The handlers capture local variables by reference, so the controls and helpers
// must stay alive until Run has returned.
int main() {
  // Declared outside the block below so that it outlives the application and the forms, which are
  // built on it.
  std::unique_ptr<forms::term::VtTerminal> terminal;
  try {
    terminal = forms::term::VtTerminal::Open();
  } catch (const std::exception& e) {
    // No terminal object exists at this point, so the message goes to stderr and there is nothing
    // to restore.
    std::fprintf(stderr, "forms_demo: %s\n", e.what());
    return 1;
  }
  {
    forms::Application app(*terminal);

    // --- the viewer ------------------------------------------------------
    forms::Form viewer(app, "frmViewer");
    viewer.SetCaption("Viewer");
    viewer.SetBorderStyle(forms::BorderStyle::kSizable);
    // Row, column, height and width. Column 52 lies just right of the demo form, which covers
    // columns 1 to 50. The frame takes one cell on each side, which leaves the 12 by 25 of the
    // picture box.
    viewer.SetBounds(2, 52, 14, 27);
    viewer.SetBackColor(7);
    auto& picture = viewer.Add<forms::PictureBox>("pctView", nullptr, 0, 0, 12, 25);
    picture.SetBackColor(1);
    picture.SetForeColor(15);
    auto& hsc = viewer.Add<forms::ScrollBar>("hscView", nullptr, 0, 0, 1, 1);
    hsc.SetOrientation(forms::ScrollBar::Orientation::kHorizontal);
    hsc.SetAttached(true);
    // The bars stay out of the tab order; from the keyboard the view is scrolled by the arrow keys
    // of the picture box.
    hsc.SetTabStop(false);
    auto& vsc = viewer.Add<forms::ScrollBar>("vscView", nullptr, 0, 0, 1, 1);
    vsc.SetOrientation(forms::ScrollBar::Orientation::kVertical);
    vsc.SetAttached(true);
    vsc.SetTabStop(false);
    // The values count from 1: they are the first line and the first column shown. The onChange
    // handlers are attached further down, so these calls report nothing.
    for (auto* bar : {&hsc, &vsc}) {
      bar->SetMin(1);
      bar->SetValue(1);
      bar->SetSmallChange(1);
      bar->SetBackColor(7);
      bar->SetForeColor(0);
    }
    hsc.SetLargeChange(10);

    auto drawView = [&] {
      const int rows = picture.Height();
      const int cols = picture.Width();
      for (int r = 0; r < rows; ++r) {
        const int n = vsc.Value() + r;
        // Rows past the last line are printed blank, which happens when the window is taller than
        // the text.
        std::string text = n <= kViewerLines ? ViewerLine(n) : std::string();
        // Turns the column counted from 1 into an offset counted from 0. The test on the next line
        // keeps substr from throwing when the offset lies past the end of the text.
        const int from = hsc.Value() - 1;
        text = from < static_cast<int>(text.size()) ? text.substr(from) : std::string();
        // Cuts or pads to the full width, so that each row overwrites all that an earlier drawing
        // left there.
        text.resize(cols, ' ');
        picture.Print(r, 0, text, 15);
      }
    };
    viewer.onResize = [&] {
      // A minimized window keeps the picture size and scroll ranges it had.
      if (viewer.GetWindowState() == forms::WindowState::kMinimized) return;
      picture.SetBounds(0, 0, viewer.ScaleHeight(), viewer.ScaleWidth());
      vsc.SetLargeChange(std::max(1, picture.Height()));
      vsc.SetMax(std::max(1, kViewerLines - picture.Height() + 1));
      hsc.SetMax(std::max(1, kViewerWidth - picture.Width() + 1));
      // Drawn here directly, because a new size need not change either scroll value.
      drawView();
    };
    // Only moves the bars; the redraw is in their onChange handlers below.
    picture.onKeyUp = [&](int, int keyCode, int) {
      if (keyCode == forms::key::kDown) vsc.SetValue(vsc.Value() + 1);
      if (keyCode == forms::key::kUp) vsc.SetValue(vsc.Value() - 1);
      if (keyCode == forms::key::kRight) hsc.SetValue(hsc.Value() + 1);
      if (keyCode == forms::key::kLeft) hsc.SetValue(hsc.Value() - 1);
    };

    // --- the demo form ---------------------------------------------------
    forms::Form form(app, "frmDemo");
    form.SetCaption("Forms demo");
    form.SetBounds(1, 1, 23, 50);
    form.SetBackColor(7);

    auto& hint = form.Add<forms::Label>("lblHint", nullptr, 0, 1, 1, 34);
    hint.SetCaption("Press Q to quit.");
    hint.SetBackColor(7);
    auto& status = form.Add<forms::Label>("lblStatus", nullptr, 20, 1, 1, 46);
    status.SetBackColor(0);
    status.SetForeColor(15);
    // The handlers below hold this helper by reference, and it holds the status label by
    // reference.
    const auto report = [&status](const std::string& what) { status.SetCaption(what); };

    auto& hello = form.Add<forms::CommandButton>("cmdHello", nullptr, 1, 1, 3, 14);
    hello.SetCaption("&Hello");
    hello.SetTabIndex(0);
    auto& quit = form.Add<forms::CommandButton>("cmdQuit", nullptr, 1, 16, 3, 14);
    quit.SetCaption("&Quit");
    quit.SetTabIndex(1);
    auto& wide = form.Add<forms::CommandButton>("cmdWide", nullptr, 1, 31, 3, 16);
    wide.SetCaption("&Wide text");
    wide.SetTabIndex(2);

    auto& model = form.Add<forms::Frame>("frmModel", nullptr, 4, 1, 4, 14);
    model.SetCaption("&Model");
    model.SetTabIndex(3);
    // The parent frame makes the group, and the position is relative to it. Both buttons carry the
    // same name, so the last argument, the index, tells them apart: the second one reports as
    // optModel(1).
    auto& ofa6 = form.Add<forms::OptionButton>("optModel", &model, 0, 1, 1, 9, 0);
    ofa6.SetCaption("6-DEV");
    ofa6.SetTabIndex(4);
    auto& ofa12 = form.Add<forms::OptionButton>("optModel", &model, 1, 1, 1, 10, 1);
    ofa12.SetCaption("12-DEV");
    ofa12.SetTabIndex(5);
    auto& display = form.Add<forms::Frame>("frmDisplay", nullptr, 4, 16, 4, 13);
    display.SetCaption("&Display");
    display.SetTabIndex(6);
    auto& colour = form.Add<forms::OptionButton>("optDisplay", &display, 0, 1, 1, 11, 0);
    colour.SetCaption("&COLOR");
    colour.SetTabIndex(7);
    auto& mono = form.Add<forms::OptionButton>("optDisplay", &display, 1, 1, 1, 11, 1);
    // The single ampersand marks the access key; the doubled one stands for a literal ampersand.
    mono.SetCaption("&B && W");
    mono.SetTabIndex(8);
    // One choice in each group; the buttons have different parent frames, so both can be on. No
    // onClick is attached yet, so the status line stays empty.
    ofa6.SetValue(true);
    colour.SetValue(true);
    auto& warning = form.Add<forms::CheckBox>("chkWarning", nullptr, 8, 1, 1, 21);
    warning.SetCaption("Display WAR&NING");
    warning.SetTabIndex(9);
    warning.SetValue(1);

    auto& heading = form.Add<forms::Label>("lblItems", nullptr, 9, 1, 1, 30);
    heading.SetCaption("&Items, sorted");
    heading.SetBackColor(7);
    // Directly before the list's 11, so that the label's access key leads to the list.
    heading.SetTabIndex(10);
    auto& items = form.Add<forms::ListBox>("lstItems", nullptr, 10, 1, 6, 30);
    items.SetSorted(true);
    items.SetTabIndex(11);
    // Code page 437: \220 is É, \202 é, \217 Å, \224 ö, \200 Ç, \231 Ö.
    for (const char* item : {"zebra", "\220clair", "apple", "\202cole", "Banana", "\217ngstr\224m",
                             "cherry", "\200edilla", "Delta", "elk", "\231lfarbe", "orange"}) {
      // An octal escape ends after three digits, so the letter that follows stays a letter. A
      // hexadecimal escape would take in the c of \202cole as another digit.
      items.AddItem(item);
    }

    // Shares its name with the volume key; the index, 5 here and 17 there, is what the reports
    // show.
    auto& power = form.Add<forms::KeyButton>("Button", nullptr, 10, 34, 2, 10, 5);
    power.SetCaption("POWER ");
    power.SetBackColor(6);
    power.SetTabIndex(12);
    auto& volume = form.Add<forms::KeyButton>("Button", nullptr, 13, 34, 2, 10, 17);
    volume.SetCaption("VOL \x1e ");
    volume.SetBackColor(15);
    volume.SetTabIndex(13);

    auto& ok = form.Add<forms::CommandButton>("cmdOK", nullptr, 16, 1, 3, 8);
    ok.SetCaption("&OK");
    ok.SetDefault(true);
    ok.SetTabIndex(14);
    auto& cancel = form.Add<forms::CommandButton>("cmdCancel", nullptr, 16, 10, 3, 10);
    cancel.SetCaption("C&ancel");
    cancel.SetCancel(true);
    cancel.SetTabIndex(15);
    auto& viewButton = form.Add<forms::CommandButton>("cmdViewer", nullptr, 16, 21, 3, 12);
    viewButton.SetCaption("&Viewer");
    viewButton.SetTabIndex(16);

    hello.onClick = [&app](int) {
      forms::MessageBox(app, "Hello from the forms demo.", forms::MsgButtons::kOk, "Demo");
    };
    wide.onClick = [&](int) {
      // 74 characters: wider than the widest box can show in one row.
      const forms::MsgResult r = forms::MessageBox(
          app,
          "This line holds exactly seventy-four characters, so the box must wrap it.\r\n"
          "Second line.",
          forms::MsgButtons::kOkCancel, "Wide");
      // Any result other than kOk is reported as Cancel.
      report(r == forms::MsgResult::kOk ? "Wide: OK" : "Wide: Cancel");
    };
    quit.onClick = [&app](int) { app.Quit(); };
    ok.onClick = [&](int) { report("Click cmdOK"); };
    cancel.onClick = [&](int) { report("Click cmdCancel"); };
    viewButton.onClick = [&](int) {
      // A minimized viewer is first brought back to normal size, since it may still be minimized
      // when the button is pressed.
      if (viewer.GetWindowState() == forms::WindowState::kMinimized) {
        viewer.SetWindowState(forms::WindowState::kNormal);
      }
      viewer.Show();
    };
    for (auto* option : {&ofa6, &ofa12, &colour, &mono}) {
      // The pointer is captured by value because the loop variable is gone when the click comes; a
      // reference to it would dangle.
      option->onClick = [&report, option](int index) {
        report("Click " + option->Name() + "(" + std::to_string(index) + ")");
      };
    }
    warning.onClick = [&](int) { report("Click chkWarning=" + std::to_string(warning.Value())); };
    items.onClick = [&](int) { report("Click lstItems: " + items.Text()); };
    items.onDblClick = [&](int) { report("DblClick lstItems: " + items.Text()); };
    for (auto* keyButton : {&power, &volume}) {
      keyButton->onClick = [&report](int index) {
        report("Click Button(" + std::to_string(index) + ")");
      };
      keyButton->onDblClick = [&report](int index) {
        report("DblClick Button(" + std::to_string(index) + ")");
      };
    }
    hsc.onChange = [&](int) {
      // Redraws before reporting, so the view already matches the value when the status line names
      // it.
      drawView();
      report("Change hscView=" + std::to_string(hsc.Value()));
    };
    vsc.onChange = [&](int) {
      drawView();
      report("Change vscView=" + std::to_string(vsc.Value()));
    };

    // Quits on Q without a modifier key. Each control gets its own copy of this handler.
    const auto quitKey = [&app](int, int keyCode, int shift) {
      if (keyCode == 'Q' && shift == 0) app.Quit();
    };
    for (forms::Control* c : std::initializer_list<forms::Control*>{
             &hello, &quit, &wide, &ok, &cancel, &viewButton, &power, &volume}) {
      c->onKeyUp = quitKey;
    }
    // Replaces the handler the loop above has just set, so it must come after the loop and call
    // quitKey itself. Other keys are reported by their code; Q with a modifier neither quits nor
    // reports.
    power.onKeyUp = [&](int index, int keyCode, int shift) {
      quitKey(index, keyCode, shift);
      if (keyCode != 'Q') report("KeyUp Button(5) " + std::to_string(keyCode));
    };

    viewer.Show();
    form.Show();
    try {
      // Whether Run returns or throws TerminalClosed, control leaves through the end of the block,
      // which destroys the forms and then the application.
      app.Run();
    } catch (const forms::TerminalClosed&) {
      // Hang-up or a terminating signal: leave in order all the same.
    }
  }
  // By now only the terminal object is left, so no form can draw over the cleared screen. Clearing
  // comes before Restore, while the terminal is still in the program's hands.
  terminal->ClearScreen();
  terminal->Restore();
  return 0;
}
