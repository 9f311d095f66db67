// The window manager and the event loop: moving, sizing, window states, the
// control menu, unloading, modal nesting and how loops end.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "forms/message_box.h"
#include "forms_fixture.h"

namespace forms_test {
namespace {

using forms::BorderStyle;
using forms::WindowState;
using Action = forms::InputEvent::MouseAction;
namespace key = forms::key;
namespace shift = forms::shift;

class WindowTest : public FormsTest {
 protected:
  // A sizable window at row 5, column 10, 10 x 30.
  void SetUp() override {
    window = MakeForm(BorderStyle::kSizable, 5, 10, 10, 30, "window");
    window->SetCaption("W");
    window->onResize = [this] { ++resizes; };
  }
  void AltSpace() { Key(key::kSpace, ' ', shift::kAlt); }
  forms::Rect Bounds() const {
    return forms::Rect{window->Top(), window->Left(), window->Height(), window->Width()};
  }
  void ExpectBounds(int top, int left, int height, int width) const {
    EXPECT_EQ(window->Top(), top);
    EXPECT_EQ(window->Left(), left);
    EXPECT_EQ(window->Height(), height);
    EXPECT_EQ(window->Width(), width);
  }

  std::unique_ptr<forms::Form> window;
  int resizes = 0;
};

TEST_F(WindowTest, TitleBarDragMovesAndCornerDragSizesDownToTheMinimum) {
  window->Show();
  resizes = 0;
  Mouse(Action::kPress, 20, 5);
  Mouse(Action::kDrag, 25, 8);
  Mouse(Action::kRelease, 25, 8);
  ExpectBounds(8, 15, 10, 30);
  EXPECT_EQ(resizes, 0);
  EXPECT_EQ(At(8, 15).bg, app.DisplaySetting(forms::setting::kTitleBackColour));

  // The bottom-right corner is at row 17, column 44.
  Mouse(Action::kPress, 44, 17);
  Mouse(Action::kDrag, 50, 20);
  ExpectBounds(8, 15, 13, 36);
  EXPECT_EQ(resizes, 1);
  Mouse(Action::kDrag, 16, 9);
  Mouse(Action::kRelease, 16, 9);
  ExpectBounds(8, 15, window->MinHeight(), window->MinWidth());
  EXPECT_EQ(window->MinHeight(), 3);
  EXPECT_EQ(resizes, 2);

  // A window cannot be dragged off the screen for good.
  Mouse(Action::kPress, 20, 8);
  Mouse(Action::kRelease, 200, -40);
  EXPECT_EQ(window->Top(), 0);
  EXPECT_LT(window->Left(), 80);
}

TEST_F(WindowTest, OtherButtonsNeitherMoveSizeNorWorkTheGlyphs) {
  window->Show();
  Pump();
  auto other = [this](Action action, int col, int row) {
    term.PushEvent(forms::InputEvent::Mouse(action, forms::mouse::kRight, col, row));
    Pump();
  };
  // The title, the sizing corner, [▲], [▼] and the control box.
  for (const auto& [col, row] : {std::pair{20, 5}, std::pair{39, 14}, std::pair{37, 5},
                                 std::pair{34, 5}, std::pair{12, 5}}) {
    SCOPED_TRACE(std::to_string(col) + "," + std::to_string(row));
    other(Action::kPress, col, row);
    other(Action::kDrag, col + 5, row + 3);
    other(Action::kRelease, col + 5, row + 3);
    ExpectBounds(5, 10, 10, 30);
    EXPECT_EQ(window->GetWindowState(), WindowState::kNormal);
    EXPECT_EQ(At(6, 10).ch, 0xBA) << "the frame, and no control menu over it";
  }
}

// On an 80 x 24 terminal the screen's last row is not seen: strips lie on
// the row above, and move there when the terminal shrinks.
TEST_F(WindowTest, MinimizedStripsKeepToTheVisibleRows) {
  auto other = MakeForm(BorderStyle::kSizable, 2, 2, 8, 30, "other");
  window->Show();
  other->Show();
  Pump();
  window->SetWindowState(WindowState::kMinimized);
  Pump();
  EXPECT_EQ(Text(24, 0, 6), "[\xF0] W ");

  term.SetVisibleRows(forms::kScreenRows - 1);
  forms::InputEvent resize;
  resize.kind = forms::InputEvent::Kind::kResize;
  term.PushEvent(resize);
  Pump();
  EXPECT_EQ(Text(23, 0, 6), "[\xF0] W ");
  EXPECT_NE(Text(24, 0, 6), "[\xF0] W ");
  other->SetWindowState(WindowState::kMinimized);
  Pump();
  EXPECT_EQ(window->Top(), 23);
  EXPECT_EQ(other->Top(), 23);
  EXPECT_NE(other->Left(), window->Left());
}

// Maximized is the screen the user sees: 24 rows on an 80 x 24 terminal,
// 25 again when it grows, and back to the normal bounds on restore.
TEST_F(WindowTest, MaximizedFillsTheVisibleRows) {
  auto resizeTerminal = [this](int rows) {
    term.SetVisibleRows(rows);
    forms::InputEvent resize;
    resize.kind = forms::InputEvent::Kind::kResize;
    term.PushEvent(resize);
    Pump();
  };
  window->Show();
  resizeTerminal(forms::kScreenRows - 1);
  resizes = 0;
  window->SetWindowState(WindowState::kMaximized);
  Pump();
  ExpectBounds(0, 0, 24, 80);
  EXPECT_EQ(resizes, 1);
  EXPECT_EQ(At(23, 0).ch, 0xC8);  // the frame's bottom row is seen
  resizeTerminal(forms::kScreenRows);
  ExpectBounds(0, 0, 25, 80);
  EXPECT_EQ(resizes, 2);
  EXPECT_EQ(At(24, 0).ch, 0xC8);
  resizeTerminal(forms::kScreenRows);  // no change, no Resize
  EXPECT_EQ(resizes, 2);
  window->SetWindowState(WindowState::kNormal);
  ExpectBounds(5, 10, 10, 30);
  resizeTerminal(forms::kScreenRows - 1);
  ExpectBounds(5, 10, 10, 30);
}

TEST_F(WindowTest, MaximizeMinimizeAndRestoreByTheTitleBarGlyphs) {
  window->Show();
  Pump();
  resizes = 0;
  // [▼][▲] sit in the last seven columns before the corner.
  EXPECT_EQ(Text(5, 33, 6), "[\x1F][\x1E]");
  Click(37, 5);
  EXPECT_EQ(window->GetWindowState(), WindowState::kMaximized);
  ExpectBounds(0, 0, 25, 80);
  EXPECT_EQ(window->ScaleHeight(), 23);
  EXPECT_EQ(resizes, 1);
  EXPECT_EQ(At(0, 77).ch, 0x12);  // now the restore glyph
  Click(77, 0);
  EXPECT_EQ(window->GetWindowState(), WindowState::kNormal);
  ExpectBounds(5, 10, 10, 30);
  EXPECT_EQ(resizes, 2);

  Click(34, 5);
  EXPECT_EQ(window->GetWindowState(), WindowState::kMinimized);
  EXPECT_EQ(resizes, 3);
  EXPECT_LE(window->ScaleHeight(), 0);
  EXPECT_EQ(Text(24, 0, 6), "[\xF0] W ");
  EXPECT_TRUE(At(10, 20).desktop);  // the window itself is gone
  Click(10, 24);
  EXPECT_EQ(window->GetWindowState(), WindowState::kNormal);
  ExpectBounds(5, 10, 10, 30);
  EXPECT_EQ(resizes, 4);

  // A double click on the title bar maximizes too.
  term.PushDoubleClick(20, 5);
  Pump();
  EXPECT_EQ(window->GetWindowState(), WindowState::kMaximized);
}

TEST_F(WindowTest, ControlMenuMovesAndSizesFromTheKeyboard) {
  window->Show();
  resizes = 0;
  AltSpace();
  // The menu lies under the control box; Restore does not apply here.
  EXPECT_EQ(Text(7, 12, 7), "Restore");
  EXPECT_EQ(At(7, 12).fg, app.DisplaySetting(forms::setting::kDisabledColour));
  EXPECT_EQ(Text(8, 12, 4), "Move");
  EXPECT_EQ(At(8, 12).bg, 0);  // selected: the first item that applies
  Key(key::kEnter, 13);
  for (int code : {key::kRight, key::kRight, key::kRight, key::kDown, key::kDown}) Key(code);
  Key(key::kEnter, 13);
  ExpectBounds(7, 13, 10, 30);

  AltSpace();
  Key(key::kEnter, 13);
  Key(key::kLeft);
  Key(key::kUp);
  EXPECT_EQ(window->Left(), 12);
  Key(key::kEscape, 27);  // puts it back
  ExpectBounds(7, 13, 10, 30);

  AltSpace();
  Key(key::kDown);
  Key(key::kEnter, 13);  // Size
  Key(key::kRight);
  Key(key::kRight);
  Key(key::kDown);
  Key(key::kEnter, 13);
  ExpectBounds(7, 13, 11, 32);
  EXPECT_EQ(resizes, 3);

  AltSpace();
  Key(key::kEscape, 27);  // closes the menu, nothing else
  Key(key::kA + 23, 'x');
  EXPECT_EQ(window->GetWindowState(), WindowState::kNormal);
  AltSpace();
  Key(key::kA + 23, 'x');  // Ma&ximize
  EXPECT_EQ(window->GetWindowState(), WindowState::kMaximized);
  AltSpace();
  Key(key::kA + 13, 'n');  // Mi&nimize
  EXPECT_EQ(window->GetWindowState(), WindowState::kMinimized);
  AltSpace();
  Key(key::kA + 17, 'r');  // &Restore goes back to maximized
  EXPECT_EQ(window->GetWindowState(), WindowState::kMaximized);
  AltSpace();
  Key(key::kA + 17, 'r');
  ExpectBounds(7, 13, 11, 32);
}

// From the keyboard the control menu's selection only ever rests on items
// that apply: the arrows go round past the others, Home and End go to the
// first and last of them.
TEST_F(WindowTest, ControlMenuKeysSkipItemsThatDoNotApplyAndGoRound) {
  // The item the open menu shows selected (reversed), "" for none. The menu
  // lies under the control box, its items from its second row.
  auto selected = [this]() -> std::string {
    const forms::Rect r = window->ScreenRect();
    for (int i = 0; i < 6; ++i) {
      const int row = r.top + 2 + i;
      if (At(row, r.left + 2).bg != 0) continue;
      std::string label = Text(row, r.left + 2, 8);
      label.erase(label.find_last_not_of(' ') + 1);
      return label;
    }
    return "";
  };
  struct Step {
    int code;
    const char* selected;
  };
  struct Case {
    const char* name;
    std::function<void(forms::Form&)> setUp;
    const char* opened;  // selected when the menu opens
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"NormalWithEveryButton",
       [](forms::Form&) {},
       "Move",
       {{key::kUp, "Close"},
        {key::kUp, "Maximize"},
        {key::kHome, "Move"},
        {key::kEnd, "Close"},
        {key::kDown, "Move"},
        {key::kDown, "Size"}}},
      {"FixedWithoutMaximize",
       [](forms::Form& f) {
         f.SetBorderStyle(BorderStyle::kFixed);
         f.SetMaxButton(false);
       },
       "Move",
       {{key::kUp, "Close"},
        {key::kUp, "Minimize"},
        {key::kUp, "Move"},
        {key::kEnd, "Close"},
        {key::kHome, "Move"},
        {key::kDown, "Minimize"}}},
      {"Maximized",
       [](forms::Form& f) { f.SetWindowState(WindowState::kMaximized); },
       "Restore",
       {{key::kUp, "Close"},
        {key::kUp, "Minimize"},
        {key::kEnd, "Close"},
        {key::kHome, "Restore"},
        {key::kDown, "Minimize"},
        {key::kDown, "Close"},
        {key::kDown, "Restore"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window = MakeForm(BorderStyle::kSizable, 5, 10, 10, 30, "window");
    c.setUp(*window);
    window->Show();
    AltSpace();
    EXPECT_EQ(selected(), c.opened);
    for (const Step& step : c.steps) {
      Key(step.code);
      EXPECT_EQ(selected(), step.selected) << "after key " << step.code;
    }
    // Enter runs the item End selected.
    Key(key::kEnd);
    Key(key::kEnter, 13);
    EXPECT_FALSE(window->Loaded()) << "End then Enter closes the window";
  }
}

TEST_F(WindowTest, ControlMenuByMouseAndCloseThatMayBeRefused) {
  bool refuse = true;
  int unloads = 0;
  window->onUnload = [&](bool& cancel) {
    ++unloads;
    cancel = refuse;
  };
  window->Show();
  Click(12, 5);   // the control box
  Click(14, 12);  // &Close, the sixth item
  EXPECT_EQ(unloads, 1);
  EXPECT_TRUE(window->Loaded());
  EXPECT_TRUE(window->Visible());
  EXPECT_FALSE(window->Unload());
  EXPECT_EQ(unloads, 2);

  refuse = false;
  Click(12, 5);
  Click(40, 20);  // outside: the menu closes
  EXPECT_EQ(unloads, 2);
  Click(12, 5);
  Click(14, 12);
  EXPECT_EQ(unloads, 3);
  EXPECT_FALSE(window->Loaded());
  EXPECT_TRUE(app.Forms().empty());
  EXPECT_TRUE(window->Unload());  // not loaded: nothing to do
  EXPECT_EQ(unloads, 3);
}

TEST_F(WindowTest, AttachedScrollBarsFollowTheFrame) {
  window->SetBounds(3, 7, 19, 66);
  auto& hsc = window->Add<forms::ScrollBar>("hscHelp", nullptr, 0, 0, 1, 1);
  hsc.SetAttached(true);
  auto& vsc = window->Add<forms::ScrollBar>("vscHelp", nullptr, 0, 0, 1, 1);
  vsc.SetOrientation(forms::ScrollBar::Orientation::kVertical);
  vsc.SetAttached(true);
  window->Show();
  Pump();
  auto expectBars = [&](int height, int width) {
    EXPECT_EQ(hsc.Top(), height - 2);
    EXPECT_EQ(hsc.Left(), 0);
    EXPECT_EQ(hsc.Width(), width - 3);
    EXPECT_EQ(hsc.Height(), 1);
    EXPECT_EQ(vsc.Top(), 0);
    EXPECT_EQ(vsc.Left(), width - 2);
    EXPECT_EQ(vsc.Height(), height - 3);
    EXPECT_EQ(vsc.Width(), 1);
  };
  expectBars(19, 66);
  // In the bottom border from its second column, in the right border from
  // its second row.
  EXPECT_EQ(At(21, 8).ch, 0x11);
  EXPECT_EQ(At(21, 70).ch, 0x10);
  EXPECT_EQ(At(21, 71).ch, 0xCD);
  EXPECT_EQ(At(4, 72).ch, 0x1E);
  EXPECT_EQ(At(19, 72).ch, 0x1F);
  EXPECT_EQ(At(20, 72).ch, 0xBA);

  Mouse(Action::kPress, 72, 21);
  Mouse(Action::kDrag, 56, 17);
  Mouse(Action::kRelease, 56, 17);
  EXPECT_EQ(window->Height(), 15);
  EXPECT_EQ(window->Width(), 50);
  expectBars(15, 50);
  window->SetWindowState(WindowState::kMaximized);
  expectBars(25, 80);
  Pump();
  EXPECT_EQ(At(24, 1).ch, 0x11);
  EXPECT_EQ(At(1, 79).ch, 0x1E);
  // Moved by the program, a bar goes back into the frame by the next present.
  hsc.SetBounds(2, 2, 1, 10);
  vsc.SetBounds(2, 2, 5, 1);
  Pump();
  expectBars(25, 80);
  EXPECT_EQ(At(24, 1).ch, 0x11);
}

TEST_F(WindowTest, WheelOverATextAreaScrollsTheAttachedVerticalBar) {
  auto& text = window->Add<forms::PictureBox>("pct", nullptr, 0, 0, 8, 26);
  auto& list = window->Add<forms::ListBox>("lst", nullptr, 0, 26, 4, 2);
  for (const char* item : {"a", "b", "c", "d", "e", "f"}) list.AddItem(item);
  auto& vsc = window->Add<forms::ScrollBar>("vsc", nullptr, 0, 0, 1, 1);
  vsc.SetOrientation(forms::ScrollBar::Orientation::kVertical);
  vsc.SetAttached(true);
  vsc.SetMin(1);
  vsc.SetMax(10);
  vsc.SetValue(5);
  int changes = 0;
  vsc.onChange = [&](int) { ++changes; };
  window->Show();
  Pump();
  const forms::Rect r = text.ScreenRect();
  Mouse(Action::kWheelDown, r.left + 3, r.top + 2);
  EXPECT_EQ(vsc.Value(), 6);
  Mouse(Action::kWheelUp, r.left + 3, r.top + 2);
  Mouse(Action::kWheelUp, window->Left() + 5, window->Top());  // the title bar
  EXPECT_EQ(vsc.Value(), 4);
  EXPECT_EQ(changes, 3);
  // A list scrolls itself, and the bar stays.
  const forms::Rect l = list.ScreenRect();
  Mouse(Action::kWheelDown, l.left, l.top);
  EXPECT_EQ(list.TopIndex(), 1);
  EXPECT_EQ(vsc.Value(), 4);
  // Without an enabled bar on the frame the wheel does nothing there.
  vsc.SetEnabled(false);
  Mouse(Action::kWheelDown, r.left + 3, r.top + 2);
  EXPECT_EQ(vsc.Value(), 4);
}

TEST_F(WindowTest, ClickActivatesAndRaisesALowerWindow) {
  auto back = MakeForm(BorderStyle::kFixed, 0, 0, 12, 40, "back");
  std::vector<std::string> log;
  back->onActivate = [&] { log.push_back("back on"); };
  back->onDeactivate = [&] { log.push_back("back off"); };
  window->onActivate = [&] { log.push_back("window on"); };
  window->onDeactivate = [&] { log.push_back("window off"); };
  back->Show();
  window->Show();
  EXPECT_EQ(app.ActiveForm(), window.get());
  Click(2, 2);
  EXPECT_EQ(app.ActiveForm(), back.get());
  EXPECT_EQ(app.Forms().back(), back.get());
  EXPECT_EQ(
      log, (std::vector<std::string>{"back on", "back off", "window on", "window off", "back on"}));
  // A form destroyed while loaded leaves the Application.
  back.reset();
  EXPECT_EQ(app.ActiveForm(), window.get());
  EXPECT_EQ(app.Forms().size(), 1u);
  Pump();
}

TEST_F(WindowTest, ModalFormsNestAndKeepInputFromTheFormsBelow) {
  auto main = MakeForm(BorderStyle::kNone, 0, 0, 25, 80, "main");
  auto& open = main->Add<forms::CommandButton>("open", nullptr, 20, 0, 3, 10);
  auto dialog = MakeForm(BorderStyle::kFixed, 5, 20, 10, 40, "dialog");
  auto& ask = dialog->Add<forms::CommandButton>("ask", nullptr, 0, 0, 3, 10);
  auto& close = dialog->Add<forms::CommandButton>("close", nullptr, 4, 0, 3, 10);
  close.SetCancel(true);
  std::vector<std::string> log;
  int opens = 0;
  open.onClick = [&](int) {
    ++opens;
    log.push_back("dialog");
    dialog->Show(true);
    log.push_back("dialog done");
  };
  ask.onClick = [&](int) {
    EXPECT_TRUE(dialog->IsModal());
    const forms::MsgResult r = forms::MessageBox(app, "Sure?", forms::MsgButtons::kOkCancel, "Ask");
    log.push_back(r == forms::MsgResult::kOk ? "ok" : "cancel");
  };
  close.onClick = [&](int) { dialog->Hide(); };
  main->Show();
  // Queued up front: everything after the first click runs inside the
  // dialog's loop, the Enter inside the message box's loop within it.
  term.PushClick(2, 21);           // opens the dialog
  term.PushClick(2, 21);           // on the main form: blocked while the dialog is up
  term.PushClick(22, 7);           // "ask": a message box over the dialog
  term.PushKey(key::kEscape, 27);  // Cancel in the message box
  term.PushClick(22, 7);
  term.PushKey(key::kEnter, 13);   // OK this time
  term.PushKey(key::kEscape, 27);  // the dialog's cancel button closes it
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"dialog", "cancel", "ok", "dialog done"}));
  EXPECT_EQ(opens, 1);
  EXPECT_FALSE(dialog->IsModal());
  EXPECT_EQ(app.ActiveForm(), main.get());
  EXPECT_EQ(app.Forms().size(), 2u);
}

TEST_F(WindowTest, ClosedTerminalAndHandlerExceptionsUnwindNestedLoopsCleanly) {
  auto& ask = window->Add<forms::CommandButton>("ask", nullptr, 0, 0, 3, 10);
  auto& fail = window->Add<forms::CommandButton>("fail", nullptr, 4, 0, 3, 10);
  ask.onClick = [&](int) { forms::MessageBox(app, "Nobody answers", forms::MsgButtons::kOk, "Q"); };
  fail.onClick = [&](int) { throw std::runtime_error("program ends"); };

  // The terminal goes away inside a message box inside a modal form.
  term.PushClick(12, 7);
  EXPECT_THROW(window->Show(true), forms::TerminalClosed);
  EXPECT_FALSE(window->IsModal());
  EXPECT_EQ(app.Forms().size(), 1u);  // the message box is gone
  EXPECT_EQ(app.ActiveForm(), window.get());

  // A handler's exception comes out of the nested loop the same way.
  window->Hide();
  term.PushClick(12, 11);
  EXPECT_THROW(window->Show(true), std::runtime_error);
  EXPECT_FALSE(window->IsModal());

  // Afterwards the loop works as before.
  int asks = 0;
  ask.onClick = [&](int) { ++asks; };
  Click(12, 7);
  EXPECT_EQ(asks, 1);
  EXPECT_THROW(app.Run(), forms::TerminalClosed);
}

TEST_F(WindowTest, RunPresentsBeforeWaitingAndEndsWithTheLastForm) {
  auto& exit = window->Add<forms::CommandButton>("exit", nullptr, 0, 0, 3, 10);
  exit.onClick = [&](int) { window->Unload(); };
  window->Show();
  int idles = 0;
  term.SetIdleHandler([&] {
    ++idles;
    // What the program waits with is on the screen.
    EXPECT_EQ(term.At(5, 10).bg, app.DisplaySetting(forms::setting::kTitleBackColour));
    if (idles == 1) term.PushClick(12, 7);
  });
  app.Run();
  EXPECT_EQ(idles, 1);
  EXPECT_FALSE(window->Loaded());

  // Quit ends it too, and Run can run again.
  window->Show();
  idles = 0;
  term.SetIdleHandler([&] {
    // Should Quit not work, the input runs dry and the loop ends with
    // TerminalClosed instead of waiting for ever.
    if (++idles < 3) term.PushKey(key::kF1);
  });
  exit.onKeyUp = [&](int, int, int) { app.Quit(); };
  app.Run();
  EXPECT_EQ(idles, 1);
  EXPECT_TRUE(window->Loaded());
}

// Ctrl+C tells where it was handled. Only Run's own loop, outside every
// other loop, may end the program by quitting: a handler under a modal box
// or a DoEvents would go on as if nothing had happened.
TEST_F(WindowTest, OnlyWhatRunsOwnLoopTakesIsHandledForRun) {
  const forms::InputEvent ctrlC = forms::InputEvent::Key(key::kA + 2, 3, forms::shift::kCtrl);
  auto& ask = window->Add<forms::CommandButton>("ask", nullptr, 0, 0, 3, 10);
  std::vector<std::string> log;
  bool quit = false;
  app.onInterrupt = [&] {
    log.push_back(app.HandlingForRun() ? "for Run" : "nested");
    if (quit) app.Quit();
  };
  ask.onClick = [&](int) {
    // Inside a modal box's loop.
    term.PushEvent(ctrlC);
    term.PushKey(key::kEnter, 13);
    forms::MessageBox(app, "Sure?", forms::MsgButtons::kOk, "Ask");
    // Inside a DoEvents of a handler.
    term.PushEvent(ctrlC);
    app.DoEvents();
    // Taken by Run's loop once this handler is done.
    quit = true;
    term.PushEvent(ctrlC);
  };
  window->Show();
  // A DoEvents outside Run (start-up).
  term.PushEvent(ctrlC);
  Pump();
  EXPECT_FALSE(app.HandlingForRun());
  term.PushClick(12, 7);
  app.Run();
  EXPECT_EQ(log, (std::vector<std::string>{"nested", "nested", "nested", "for Run"}));
  EXPECT_TRUE(window->Loaded()) << "Quit ended the loop";
  EXPECT_FALSE(app.HandlingForRun());
}

TEST_F(WindowTest, ToneAndPointerReachTheTerminal) {
  app.Tone(300, 1);
  app.Tone(440, 18);
  app.SetMousePointer(11);
  app.SetMousePointer(0);
  EXPECT_EQ(term.Tones(), (std::vector<std::pair<int, int>>{{300, 55}, {440, 989}}));
  EXPECT_EQ(term.PointerShapes(), (std::vector<int>{11, 0}));
  EXPECT_EQ(app.MousePointer(), 0);
}

}  // namespace
}  // namespace forms_test
