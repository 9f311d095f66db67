// Focus, tab order, access keys, default and cancel buttons, and the order
// in which a key's events reach the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms_fixture.h"

namespace forms_test {
namespace {

using forms::BorderStyle;
namespace key = forms::key;
namespace shift = forms::shift;

constexpr uint8_t kTabChar = 9;

// Alt+letter as the terminal reports it.
void PushAlt(forms::term::HeadlessTerminal& term, char letter) {
  // For 'S' the offset is 18, which gives key code A + 18 and the character 's' (115). The letter
  // must be an upper case one, as both sums count from 'A'.
  term.PushKey(key::kA + (letter - 'A'), static_cast<uint8_t>(letter - 'A' + 'a'), shift::kAlt);
}

class KeyboardTest : public FormsTest {
 protected:
  // The form is left unshown: each test adds its controls first, because showing the form gives
  // the focus to a tab stop.
  void SetUp() override { form = MakeForm(BorderStyle::kNone, 0, 0, 25, 80); }

  // The caption has no ampersand, so a button gets an access key when a test sets another caption.
  // Buttons left at the default top overlap, which does not matter to tests that work by keyboard.
  forms::CommandButton& Button(const std::string& name, int tabIndex, int top = 0) {
    auto& b = form->Add<forms::CommandButton>(name, nullptr, top, 0, 3, 10);
    b.SetCaption(name);
    b.SetTabIndex(tabIndex);
    return b;
  }
  std::string Focused() const {
    const forms::Control* c = app.ActiveControl();
    return c ? c->Name() : "(none)";
  }
  void Tab(bool back = false) { Key(key::kTab, kTabChar, back ? shift::kShift : 0); }

  std::unique_ptr<forms::Form> form;
};

TEST_F(KeyboardTest, TabFollowsTabIndexAndSkipsWhatCannotTakeTheFocus) {
  Button("a", 2);
  Button("b", 0);
  auto& c = Button("c", 1);
  auto& frame = form->Add<forms::Frame>("frm", nullptr, 10, 0, 5, 20);
  // Placed inside the frame but numbered with the others: tab order runs through the container,
  // and hiding the frame must take this button out of it.
  auto& d = form->Add<forms::CommandButton>("d", &frame, 0, 0, 3, 10);
  d.SetTabIndex(3);
  form->Add<forms::Label>("lbl", nullptr, 20, 0, 1, 5).SetTabIndex(4);
  form->Show();
  Pump();
  EXPECT_EQ(Focused(), "b");  // the first tab stop when shown

  std::vector<std::string> seen;
  // From b (0) the five Tabs visit c (1), a (2) and d (3), pass over the label (4), go round to b
  // and end on c.
  for (int i = 0; i < 5; ++i) {
    Tab();
    seen.push_back(Focused());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"c", "a", "d", "b", "c"}));
  Tab(true);
  EXPECT_EQ(Focused(), "b");
  // Backwards from the lowest index goes round to the end, again past the label, to d.
  Tab(true);
  EXPECT_EQ(Focused(), "d");

  // Hidden, disabled, inside a hidden container, no tab stop: all skipped.
  struct Case {
    const char* what;
    std::function<void()> apply;
    std::function<void()> undo;
  };
  // In each case c (1) drops out, so Tab from b (0) must land on a (2). The undo step gives the
  // next case a full tab order again.
  const std::vector<Case> cases = {
      {"hidden", [&] { c.SetVisible(false); }, [&] { c.SetVisible(true); }},
      {"disabled", [&] { c.SetEnabled(false); }, [&] { c.SetEnabled(true); }},
      {"no tab stop", [&] { c.SetTabStop(false); }, [&] { c.SetTabStop(true); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    form->Find("b")->SetFocus();
    k.apply();
    Tab();
    EXPECT_EQ(Focused(), "a");
    k.undo();
  }
  // With the frame hidden d is gone too, so Tab from a (2) finds nothing higher and goes round to
  // b (0).
  frame.SetVisible(false);
  form->Find("a")->SetFocus();
  Tab();
  EXPECT_EQ(Focused(), "b");
}

TEST_F(KeyboardTest, FocusPassesOnWhenTheFocusedControlOrItsContainerGoes) {
  auto& frame = form->Add<forms::Frame>("frm", nullptr, 10, 0, 5, 20);
  auto& inner = form->Add<forms::CommandButton>("inner", &frame, 0, 0, 3, 10);
  inner.SetTabIndex(1);
  Button("a", 0);
  Button("z", 2);
  std::vector<std::string> events;
  for (const char* name : {"inner", "a", "z"}) {
    forms::Control* c = form->Find(name);
    // Capturing the pointer by value is enough, since it points to a string literal that outlives
    // the loop.
    c->onGotFocus = [&events, name](int) { events.push_back(std::string("got ") + name); };
    c->onLostFocus = [&events, name](int) { events.push_back(std::string("lost ") + name); };
  }
  form->Show();
  inner.SetFocus();
  // Drops the events raised by showing the form and by moving the focus to the inner button.
  events.clear();
  // No Pump follows: the focus has to move within the call itself. The hidden button had index 1,
  // so z (2) comes next and not a (0).
  frame.SetVisible(false);
  EXPECT_EQ(Focused(), "z");
  EXPECT_EQ(events, (std::vector<std::string>{"lost inner", "got z"}));

  form->Find("z")->SetEnabled(false);
  EXPECT_EQ(Focused(), "a");  // round to the start
  // The inner button is still in a hidden frame and z is disabled, so no control is left to take
  // the focus.
  form->Find("a")->SetVisible(false);
  EXPECT_EQ(Focused(), "(none)");
}

TEST_F(KeyboardTest, AnOptionGroupIsOneTabStopAndArrowsMoveItsSelection) {
  Button("first", 0);
  auto& frame = form->Add<forms::Frame>("frm", nullptr, 5, 0, 6, 20);
  std::vector<forms::OptionButton*> opts;
  for (int i = 0; i < 3; ++i) {
    // The three share one name and differ by the last argument, the index that onClick receives.
    // The checks below compare pointers for that reason.
    auto& o = form->Add<forms::OptionButton>("opt", &frame, i, 0, 1, 10, i);
    o.SetCaption("o" + std::to_string(i));
    o.SetTabIndex(1 + i);
    opts.push_back(&o);
  }
  Button("last", 5, 12);
  std::vector<int> clicks;
  for (auto* o : opts) o->onClick = [&clicks](int index) { clicks.push_back(index); };
  opts[1]->SetValue(true);
  // Setting up the selection is not part of what is counted, so whatever it logged is dropped.
  clicks.clear();
  form->Show();
  // Tab enters the group at its selected button, although opts[0] has the lower tab index (1
  // against 2).
  Tab();
  EXPECT_EQ(app.ActiveControl(), opts[1]);
  // The next Tab leaves the group: opts[2] has index 3 but is passed over on the way to "last"
  // (5).
  Tab();
  EXPECT_EQ(Focused(), "last");
  Tab(true);
  EXPECT_EQ(app.ActiveControl(), opts[1]);

  Key(key::kDown);
  EXPECT_EQ(app.ActiveControl(), opts[2]);
  EXPECT_TRUE(opts[2]->Value());
  EXPECT_FALSE(opts[1]->Value());
  Key(key::kDown);  // round to the first
  // Down went from 2 round to 0, and Up goes from 0 round to 2. With the first Down that makes the
  // clicks 2, 0, 2.
  Key(key::kUp);
  EXPECT_EQ(clicks, (std::vector<int>{2, 0, 2}));
  // A disabled button is passed over.
  opts[0]->SetEnabled(false);
  // The selection is on 2 and the next one round would be 0, which is disabled, so it moves on to
  // 1.
  Key(key::kDown);
  EXPECT_EQ(app.ActiveControl(), opts[1]);
}

TEST_F(KeyboardTest, AccessKeysActByKindOfControl) {
  auto& save = Button("cmdSave", 0);
  save.SetCaption("&Save");
  int saveClicks = 0;
  save.onClick = [&](int) { ++saveClicks; };
  auto& label = form->Add<forms::Label>("lblDevice", nullptr, 4, 0, 1, 20);
  // The ampersand alone marks the access key, so the capital C in "Cd Command" does not compete
  // with "&COLOR" for Alt+C.
  label.SetCaption("&Device  Cd Command");
  label.SetTabIndex(77);
  auto& list = form->Add<forms::ListBox>("lstCommand", nullptr, 5, 0, 5, 20);
  // One above the label's 77, which makes the list the tab stop that follows it.
  list.SetTabIndex(78);
  auto& option = form->Add<forms::OptionButton>("optDisplay", nullptr, 12, 0, 1, 12, 0);
  option.SetCaption("&COLOR");
  option.SetTabIndex(6);
  int optionClicks = 0;
  option.onClick = [&](int) { ++optionClicks; };
  auto& check = form->Add<forms::CheckBox>("chkWARNING", nullptr, 13, 0, 1, 20);
  // The mark stands inside the text: the key is W, and Alt+D stays with the label although this
  // caption begins with D.
  check.SetCaption("Display &WARNING");
  check.SetTabIndex(14);
  auto& frame = form->Add<forms::Frame>("frmModel", nullptr, 15, 0, 4, 14);
  frame.SetCaption("&Model");
  frame.SetTabIndex(2);
  auto& model = form->Add<forms::OptionButton>("optModel", &frame, 0, 0, 1, 10, 1);
  // The frame has index 2, and the next tab stop after it is this button at 4, ahead of the option
  // at 6.
  model.SetTabIndex(4);
  auto& hidden = Button("cmdHidden", 30, 20);
  hidden.SetCaption("&Hidden");
  hidden.SetVisible(false);
  int hiddenClicks = 0;
  hidden.onClick = [&](int) { ++hiddenClicks; };
  form->Show();
  list.SetFocus();

  PushAlt(term, 'S');
  Pump();
  EXPECT_EQ(saveClicks, 1);
  EXPECT_EQ(Focused(), "cmdSave");

  PushAlt(term, 'D');  // a label hands the focus to what follows it
  Pump();
  EXPECT_EQ(Focused(), "lstCommand");

  PushAlt(term, 'C');
  Pump();
  EXPECT_TRUE(option.Value());
  EXPECT_EQ(optionClicks, 1);
  EXPECT_EQ(Focused(), "optDisplay");

  // Starts checked, so that the key has to switch the value back to 0; a key that merely set it
  // would fail.
  check.SetValue(1);
  PushAlt(term, 'W');
  Pump();
  EXPECT_EQ(check.Value(), 0);
  EXPECT_EQ(Focused(), "chkWARNING");

  PushAlt(term, 'M');  // a frame too
  Pump();
  EXPECT_EQ(Focused(), "optModel");

  // A hidden button is neither clicked nor focused, so the focus stays where Alt+M put it.
  PushAlt(term, 'H');
  Pump();
  EXPECT_EQ(hiddenClicks, 0);
  EXPECT_EQ(Focused(), "optModel");
}

TEST_F(KeyboardTest, EnterAndEscReachTheDefaultAndCancelButtons) {
  auto& list = form->Add<forms::ListBox>("lst", nullptr, 0, 0, 5, 20);
  list.AddItem("item");
  auto& ok = Button("ok", 1, 10);
  ok.SetDefault(true);
  auto& cancel = Button("cancel", 2, 14);
  cancel.SetCancel(true);
  std::vector<std::string> clicks;
  ok.onClick = [&](int) { clicks.push_back("ok"); };
  cancel.onClick = [&](int) { clicks.push_back("cancel"); };
  std::vector<int> typed;
  // Records what gets through to the list as KeyPress, to tell keys taken by the two buttons from
  // keys the list is given.
  list.onKeyPress = [&](int, uint8_t& ch) { typed.push_back(ch); };
  form->Show();
  list.SetFocus();

  Key(key::kEnter, 13);
  Key(key::kEscape, 27);
  EXPECT_EQ(clicks, (std::vector<std::string>{"ok", "cancel"}));
  // While the buttons can act, Enter and Esc click them without a KeyPress on the focused list.
  EXPECT_TRUE(typed.empty());

  // A focused button takes Enter itself.
  cancel.SetFocus();
  Key(key::kEnter, 13);
  EXPECT_EQ(clicks.back(), "cancel");
  // Two clicks before and one now: the default button did not also act on this Enter.
  EXPECT_EQ(clicks.size(), 3u);

  // Hidden or disabled, they take nothing: the keys reach the list.
  list.SetFocus();
  ok.SetVisible(false);
  cancel.SetEnabled(false);
  Key(key::kEnter, 13);
  Key(key::kEscape, 27);
  EXPECT_EQ(clicks.size(), 3u);
  // With neither button able to act, the same two keys arrive as ordinary characters, in the order
  // typed.
  EXPECT_EQ(typed, (std::vector<int>{13, 27}));
}

TEST_F(KeyboardTest, EventsOfOneKeyComeInOrderWithTheClickLast) {
  auto& a = Button("a", 0);
  auto& b = Button("b", 1, 4);
  std::vector<std::string> log;
  for (forms::Control* c : {static_cast<forms::Control*>(&a), static_cast<forms::Control*>(&b)}) {
    // The handlers keep their own copy of the name, as this one ends with its turn of the loop.
    const std::string n = c->Name();
    c->onKeyDown = [&log, n](int, int code, int) {
      log.push_back(n + " down " + std::to_string(code));
    };
    c->onKeyPress = [&log, n](int, uint8_t& ch) {
      log.push_back(n + " press " + std::to_string(ch));
    };
    c->onKeyUp = [&log, n](int, int code, int) {
      log.push_back(n + " up " + std::to_string(code));
    };
    c->onClick = [&log, n](int) { log.push_back(n + " click"); };
    c->onGotFocus = [&log, n](int) { log.push_back(n + " got"); };
  }
  form->Show();
  // Showing the form gave a the focus and logged "a got", which is not part of the sequences
  // below.
  log.clear();

  Key(key::kSpace, ' ');
  EXPECT_EQ(log, (std::vector<std::string>{"a down 32", "a press 32", "a up 32", "a click"}));

  // Tab: the KeyUp goes to the control that has the focus afterwards.
  log.clear();
  Tab();
  // Tab raises no KeyPress here, because the toolkit uses it to move the focus between KeyDown and
  // KeyUp.
  EXPECT_EQ(log, (std::vector<std::string>{"a down 9", "b got", "b up 9"}));

  // A KeyPress handler that swallows the character stops the click.
  log.clear();
  b.onKeyPress = [&log](int, uint8_t& ch) {
    log.push_back("b swallow");
    // The character is passed by reference, and zero means it was swallowed. KeyDown and KeyUp
    // still come, but the click does not.
    ch = 0;
  };
  Key(key::kEnter, 13);
  EXPECT_EQ(log, (std::vector<std::string>{"b down 13", "b swallow", "b up 13"}));

  // Letters, F1 and arrows pass through as KeyUp with their shift state.
  int code = 0;
  int state = 0;
  b.onKeyUp = [&](int, int c, int s) {
    code = c;
    state = s;
  };
  // The two shift flags are combined as bits, and KeyUp must report the same combination.
  Key(key::kA + 2, 'C', shift::kShift | shift::kCtrl);
  EXPECT_EQ(code, key::kA + 2);
  EXPECT_EQ(state, shift::kShift | shift::kCtrl);
  Key(key::kF1);
  EXPECT_EQ(code, key::kF1);
  Key(key::kLeft);
  EXPECT_EQ(code, key::kLeft);
  EXPECT_EQ(app.ActiveControl(), &b);  // arrows move no focus by themselves
}

TEST_F(KeyboardTest, KeyButtonClicksOnEnterAndSpaceAfterItsKeyUp) {
  // The last argument, 4, is the index that both handlers receive, hence the 4 in each log entry.
  auto& k = form->Add<forms::KeyButton>("Button", nullptr, 0, 0, 2, 10, 4);
  std::vector<std::string> log;
  bool pressedLook = false;
  k.onKeyUp = [&](int index, int code, int) {
    log.push_back("up " + std::to_string(index) + " " + std::to_string(code));
  };
  k.onClick = [&](int index) {
    log.push_back("click " + std::to_string(index));
    // While the click is handled the key shows pressed (no shadow).
    app.Refresh();
    // Read inside the handler, because the pressed look ends once the click is over. The redraw
    // just before brings the cell up to date; row 1 is the lower of the key's two rows.
    pressedLook = term.At(1, 5).ch != 0xDF;
  };
  form->Show();
  Key(key::kSpace, ' ');
  Key(key::kEnter, 13);
  // A letter gives a KeyUp (65) but no click, so the log ends without one.
  Key(key::kA);
  EXPECT_EQ(log, (std::vector<std::string>{"up 4 32", "click 4", "up 4 13", "click 4", "up 4 65"}));
  EXPECT_TRUE(pressedLook);
  // Presents the screen again after the handlers have returned, and the shadow is back.
  Pump();
  EXPECT_EQ(At(1, 5).ch, 0xDF);
}

TEST_F(KeyboardTest, SetFocusRaisesFocusEventsAndActivatesTheForm) {
  auto& a = Button("a", 0);
  auto& b = Button("b", 1, 4);
  int gotB = 0;
  int lostA = 0;
  a.onLostFocus = [&](int) { ++lostA; };
  b.onGotFocus = [&](int) { ++gotB; };
  form->Show();
  auto second = MakeForm(BorderStyle::kFixed, 5, 5, 10, 30, "second");
  // Showing the second form makes it active, so the focus request below has to bring the first
  // form back as well.
  second->Show();
  EXPECT_EQ(app.ActiveForm(), second.get());
  b.SetFocus();
  EXPECT_EQ(app.ActiveForm(), form.get());
  EXPECT_EQ(app.ActiveControl(), &b);
  EXPECT_EQ(gotB, 1);
  // One loss in total, though a second form became active between a having the focus and b getting
  // it.
  EXPECT_EQ(lostA, 1);
  b.SetFocus();
  // Asking for a focus the control already has raises no second event.
  EXPECT_EQ(gotB, 1);
  // A control that cannot take the focus leaves it alone.
  a.SetEnabled(false);
  a.SetFocus();
  EXPECT_EQ(app.ActiveControl(), &b);
}

}  // namespace
}  // namespace forms_test
