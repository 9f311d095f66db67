// Behaviour of the control kinds: values, clicks, lists, scroll bars, text
// areas, keypad keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/term/vt_input.h"
#include "forms_fixture.h"

namespace forms_test {
namespace {

using forms::BorderStyle;
using Action = forms::InputEvent::MouseAction;
namespace key = forms::key;

// Fixture whose form covers the screen without a border, so a top-level control's place on the
// form is also its place on the screen. Controls are added with row first (top, left, height,
// width, then an optional index), while Click, Mouse and PushDoubleClick take the column first: a
// control at 2, 5 has its first cell at Click(5, 2).
class ControlsTest : public FormsTest {
 protected:
  // Makes a fresh form for each test but does not show it. Tests add controls and set handlers
  // first, then call Show() if they need the screen, the focus or input; those that check only
  // properties leave it out.
  void SetUp() override { form = MakeForm(BorderStyle::kNone, 0, 0, 25, 80); }
  std::unique_ptr<forms::Form> form;
};

// Option buttons form a group by container, not by name or index. The log must hold only
// selections: when a1 takes over from a0, a0 turns off without a Click of its own.
TEST_F(ControlsTest, SelectingAnOptionFromTheProgramClearsItsGroupAndRaisesClick) {
  auto& left = form->Add<forms::Frame>("left", nullptr, 0, 0, 5, 20);
  auto& right = form->Add<forms::Frame>("right", nullptr, 0, 30, 5, 20);
  auto& a0 = form->Add<forms::OptionButton>("a", &left, 0, 0, 1, 10, 0);
  auto& a1 = form->Add<forms::OptionButton>("a", &left, 1, 0, 1, 10, 1);
  auto& b0 = form->Add<forms::OptionButton>("b", &right, 0, 0, 1, 10, 0);
  std::vector<std::string> clicks;
  a0.onClick = [&](int i) { clicks.push_back("a" + std::to_string(i)); };
  a1.onClick = [&](int i) { clicks.push_back("a" + std::to_string(i)); };
  b0.onClick = [&](int i) { clicks.push_back("b" + std::to_string(i)); };

  // Selected before the other two, so that a selection in the left frame reaching into the right
  // one would turn b0 off and fail the check below.
  b0.SetValue(true);
  a0.SetValue(true);
  a1.SetValue(true);
  EXPECT_FALSE(a0.Value());
  EXPECT_TRUE(a1.Value());
  EXPECT_TRUE(b0.Value());  // another container, another group
  // Selecting the one already selected still raises Click.
  a1.SetValue(true);
  EXPECT_EQ(clicks, (std::vector<std::string>{"b0", "a0", "a1", "a1"}));
  // Turning an option off raises nothing, so the log stays at the four entries counted above.
  a1.SetValue(false);
  EXPECT_EQ(clicks.size(), 4u);
  // Both buttons named "a" were added with an index, so a lookup needs the index to reach one; the
  // bare name finds nothing.
  EXPECT_EQ(form->Find("a", 1), &a1);
  EXPECT_EQ(form->Find("a"), nullptr);
}

// Follows the check box through a click (0 to 1), the space key (1 back to 0) and two values set
// by the program.
TEST_F(ControlsTest, OptionAndCheckBoxReactToMouseAndSpace) {
  auto& option = form->Add<forms::OptionButton>("opt", nullptr, 0, 0, 1, 10);
  auto& check = form->Add<forms::CheckBox>("chk", nullptr, 2, 0, 1, 10);
  check.SetTabIndex(1);
  int optionClicks = 0;
  std::vector<int> checkValues;
  option.onClick = [&](int) { ++optionClicks; };
  // Records the value seen inside the handler, which proves the new value is in place before Click
  // is raised.
  check.onClick = [&](int) { checkValues.push_back(check.Value()); };
  form->Show();
  Click(3, 0);
  EXPECT_TRUE(option.Value());
  EXPECT_EQ(optionClicks, 1);
  Click(3, 2);
  // The click has to move the focus as well, since the space key that follows goes to the active
  // control.
  EXPECT_EQ(app.ActiveControl(), &check);
  Key(key::kSpace, ' ');
  check.SetValue(2);
  check.SetValue(7);  // kept in range
  // The 7 is held to 2, which the box already had, and Click is raised all the same; hence 2
  // appears twice.
  EXPECT_EQ(checkValues, (std::vector<int>{1, 0, 2, 2}));
}

TEST_F(ControlsTest, SortedListIgnoresCaseAndSortsAccentsBesideTheirLetters) {
  // Each pair: the first sorts before the second, whatever order they come in.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Apple", "banana"},
      {"apple", "Banana"},
      {"b", "C"},
      {"\x82t\x82", "ete2"},
      {"eta", "\x82tb"},
      {"\x81"
       "ber",
       "uc"},
      {"ua",
       "\x9A"
       "b"},
      {"\xA4u", "nv"},
      {"na",
       "\xA4"
       "b"},
      {"cote", "c\x93te"},
      {"Zebra", "zulu"},
      {"Item 10", "item 2"},
  };
  // Order goes by characters, not by numbers: "Item 10" comes before "item 2" because '1' is less
  // than '2'. An accent decides nothing while later letters still differ, and only breaks the tie
  // between words that are otherwise equal, as in the "cote" pair.
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(first + " < " + second);
    // Each pair goes in both ways round, because a list that merely appended would pass one of the
    // two. A new list box is added every time, so no items carry over.
    for (bool reversed : {false, true}) {
      forms::ListBox& list = form->Add<forms::ListBox>("lst", nullptr, 0, 0, 5, 20);
      list.SetSorted(true);
      list.AddItem(reversed ? second : first);
      list.AddItem(reversed ? first : second);
      EXPECT_EQ(list.List(0), first);
      EXPECT_EQ(list.List(1), second);
    }
  }

  auto& list = form->Add<forms::ListBox>("all", nullptr, 0, 0, 5, 20);
  list.SetSorted(true);
  // Some literals are split after the escape because \x takes as many hex digits as follow: in one
  // piece, the b and e of "ber" would become part of the number.
  for (const char* item : {"cherry",
                           "\x9A"
                           "ber",
                           "Banana", "\x90mile", "apple", "Eve", "\xA4u", "Nube", "uva"}) {
    list.AddItem(item);
  }
  std::vector<std::string> items;
  for (int i = 0; i < list.ListCount(); ++i) items.push_back(list.List(i));
  // Where one text is the beginning of another the shorter comes first, so "\xA4u", ranked as if
  // it began with n, stands before "Nube".
  EXPECT_EQ(items, (std::vector<std::string>{"apple", "Banana", "cherry", "\x90mile", "Eve",
                                             "\xA4u", "Nube",
                                             "\x9A"
                                             "ber",
                                             "uva"}));
  // Equal texts keep the order they were added in; unsorted lists append.
  auto& plain = form->Add<forms::ListBox>("plain", nullptr, 0, 0, 5, 20);
  // AddItem returns the index the item landed on. The unsorted list gives 0 and 1 although "a"
  // would sort before "b".
  EXPECT_EQ(plain.AddItem("b"), 0);
  EXPECT_EQ(plain.AddItem("a"), 1);
  // "APPLE" equals the "apple" at index 0 when case is ignored, so it goes in behind it, at 1.
  EXPECT_EQ(list.AddItem("APPLE"), 1);
}

// Many items at once land where one at a time would put them: the same
// order for accents, ligatures and case, equals in the order they came (after
// equals already in the list), the selection kept on its item.
TEST_F(ControlsTest, ItemsAddedAtOnceLandWhereOneAtATimeWouldPutThem) {
  // Starting items chosen to tie with some of the added ones: "Apple" meets "apple" and "APPLE",
  // and "m" meets a second "m".
  const std::vector<std::string> already = {"m", "Apple", "zulu", "\x91on"};
  const std::vector<std::string> added = {
      "apple", "APPLE", "\x92ON", "aeon", "Banana", "c\x93te", "cote", "COTE", "\xE1", "ss",
      "SS",    "\x9A" "ber", "uber", "Item 10", "item 2", "", "m", "\x90mile", "Eve", "\xA4u"};
  for (const bool sorted : {true, false}) {
    SCOPED_TRACE(sorted ? "sorted" : "unsorted");
    auto& one = form->Add<forms::ListBox>("one", nullptr, 0, 0, 5, 20);
    auto& all = form->Add<forms::ListBox>("all", nullptr, 0, 0, 5, 20);
    for (forms::ListBox* list : {&one, &all}) {
      list->SetSorted(sorted);
      for (const std::string& item : already) list->AddItem(item);
      // Two of the four starting items sort before "m", so index 2 is "m" in the sorted lists; in
      // the unsorted ones it is "zulu", the third added. Both lists begin with the same selection.
      list->SetListIndex(2);
    }
    // The list filled one item at a time is the reference; the other takes the whole batch in a
    // single call and has to match it index by index.
    for (const std::string& item : added) one.AddItem(item);
    all.AddItems(added);
    // Stops the test on a difference in length, so the loop below does not ask the shorter list
    // for items it lacks.
    ASSERT_EQ(all.ListCount(), one.ListCount());
    for (int i = 0; i < one.ListCount(); ++i) EXPECT_EQ(all.List(i), one.List(i)) << "at " << i;
    // The text alone could not show a selection that slipped to the second "m", but the index
    // compared with the reference list does.
    EXPECT_EQ(all.ListIndex(), one.ListIndex());
    EXPECT_EQ(all.Text(), sorted ? "m" : "zulu");
  }
  // Ties keep the order given, whichever way round.
  auto& ties = form->Add<forms::ListBox>("ties", nullptr, 0, 0, 5, 20);
  ties.SetSorted(true);
  // The three spellings of "apple" are equal to the sort and must come out as APPLE, apple, Apple,
  // the order given, between "a" and "b".
  ties.AddItems({"b", "APPLE", "a", "apple", "Apple"});
  std::vector<std::string> items;
  for (int i = 0; i < ties.ListCount(); ++i) items.push_back(ties.List(i));
  EXPECT_EQ(items, (std::vector<std::string>{"a", "APPLE", "apple", "Apple", "b"}));
}

// The selection belongs to the item, not to the row number. Adding "a" before the selected "m"
// moves the index from 0 to 1, removing "a" brings it back to 0, and removing "m" itself leaves no
// selection, index -1 with an empty text.
TEST_F(ControlsTest, ListKeepsItsSelectionThroughInsertAndRemove) {
  auto& list = form->Add<forms::ListBox>("lst", nullptr, 0, 0, 5, 20);
  list.SetSorted(true);
  list.AddItem("m");
  list.SetListIndex(0);
  list.AddItem("a");
  EXPECT_EQ(list.ListIndex(), 1);
  EXPECT_EQ(list.Text(), "m");
  list.RemoveItem(0);
  EXPECT_EQ(list.ListIndex(), 0);
  list.RemoveItem(0);
  EXPECT_EQ(list.ListIndex(), -1);
  EXPECT_EQ(list.Text(), "");
  list.RemoveItem(5);  // ignored
  // The list is empty by now, so index 3 names no item and the selection stays at -1.
  list.SetListIndex(3);
  EXPECT_EQ(list.ListIndex(), -1);
}

TEST_F(ControlsTest, ListKeyboardMovesTheSelectionAndScrollsItIntoView) {
  auto& list = form->Add<forms::ListBox>("lst", nullptr, 0, 0, 3, 20);
  for (const char* item :
       {"TV 01 one", "VCR 02 two", "CABLE 03", "TV 04 four", "AMP 05", "CD 06", "TUNER 07"}) {
    list.AddItem(item);
  }
  int clicks = 0;
  list.onClick = [&](int) { ++clicks; };
  form->Show();
  // One keystroke, as key code and character, with the selection and the first visible row
  // expected after it.
  struct Step {
    int code;
    uint8_t ch;
    int index;
    int top;
  };
  // The steps build on one another. With 7 items in 3 rows the top row can be at most 4, which End
  // reaches. The page keys move by 3 (6 to 3, 0 to 3) and scroll just far enough to show the
  // selection. A letter, in either case, looks for the next item starting with it and wraps round:
  // T goes from 2 to 3, 6 and then 0, while z finds none and changes nothing.
  const std::vector<Step> steps = {
      {key::kDown, 0, 0, 0},     {key::kDown, 0, 1, 0},     {key::kEnd, 0, 6, 4},
      {key::kPageUp, 0, 3, 3},   {key::kHome, 0, 0, 0},     {key::kPageDown, 0, 3, 1},
      {key::kUp, 0, 2, 1},       {key::kA + 19, 't', 3, 1}, {key::kA + 19, 'T', 6, 4},
      {key::kA + 19, 't', 0, 0}, {key::kUp, 0, 0, 0},       {key::kA + 25, 'z', 0, 0},
  };
  int expectedClicks = 0;
  int previous = -1;
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.code) + " to " + std::to_string(s.index));
    Key(s.code, s.ch);
    EXPECT_EQ(list.ListIndex(), s.index);
    EXPECT_EQ(list.TopIndex(), s.top);
    // A key raises Click only if it moves the selection. The second Up, already at item 0, and the
    // z must not add to the count. Starting from -1 matches a list with nothing selected yet, so
    // the first Down counts.
    if (s.index != previous) ++expectedClicks;
    previous = s.index;
    EXPECT_EQ(clicks, expectedClicks);
  }
  // A selection made by the program scrolls too: for item 5 to be the last of three visible rows,
  // the top must be 3, so "TV 04 four" is the first line shown.
  list.SetListIndex(5);
  EXPECT_EQ(list.TopIndex(), 3);
  Pump();
  EXPECT_EQ(Text(0, 0, 6), "TV 04 ");
}

// The list's first row is screen row 2, so the item under the mouse is row - 2 + TopIndex(): a
// click on row 3 selects item 1 before scrolling, and one on row 2 selects item 1 again once the
// top is 1.
TEST_F(ControlsTest, ListMouseClickSelectsDoubleClickRaisesDblClickAndWheelScrolls) {
  auto& list = form->Add<forms::ListBox>("lst", nullptr, 2, 5, 3, 20);
  for (int i = 0; i < 6; ++i) list.AddItem("item " + std::to_string(i));
  std::vector<std::string> log;
  // Both handlers log the selected text, which shows that the selection has moved before the event
  // is raised.
  list.onClick = [&](int) { log.push_back("click " + list.Text()); };
  list.onDblClick = [&](int) { log.push_back("dbl " + list.Text()); };
  form->Show();
  Click(7, 3);
  EXPECT_EQ(list.ListIndex(), 1);
  term.PushDoubleClick(7, 4);
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"click item 1", "click item 2", "dbl item 2"}));
  // Two clicks far apart are two clicks.
  log.clear();
  // The second click lands on the item already selected and still raises Click, whereas a key that
  // leaves the selection in place does not.
  Click(7, 2);
  Click(7, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"click item 0", "click item 0"}));

  // A wheel step scrolls one row: down twice takes the top from 0 to 2, up once brings it to 1.
  Mouse(Action::kWheelDown, 7, 3);
  Mouse(Action::kWheelDown, 7, 3);
  EXPECT_EQ(list.TopIndex(), 2);
  Mouse(Action::kWheelUp, 7, 3);
  EXPECT_EQ(list.TopIndex(), 1);
  Click(7, 2);  // the top row now shows item 1
  EXPECT_EQ(list.ListIndex(), 1);
  Click(7, 24);  // outside: nothing
  EXPECT_EQ(list.ListIndex(), 1);
}

// The second press of a double click raises DblClick in place of another Click. The handlers
// receive the index the key was added with, 7.
TEST_F(ControlsTest, KeyButtonDoubleClickRaisesOneClickAndOneDblClick) {
  auto& k = form->Add<forms::KeyButton>("Button", nullptr, 0, 0, 2, 10, 7);
  std::vector<std::string> log;
  k.onClick = [&](int index) { log.push_back("click " + std::to_string(index)); };
  k.onDblClick = [&](int index) { log.push_back("dbl " + std::to_string(index)); };
  form->Show();
  term.PushDoubleClick(3, 0);
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"click 7", "dbl 7"}));
  // A third click soon after starts afresh; clicks apart are single clicks.
  log.clear();
  // Both rows of the key take clicks, here row 0 and then row 1.
  Click(3, 0);
  Click(3, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"click 7", "click 7"}));
  // Pressed inside and let go outside is no click.
  log.clear();
  Mouse(Action::kPress, 3, 0);
  Mouse(Action::kDrag, 40, 10);
  Mouse(Action::kRelease, 40, 10);
  EXPECT_TRUE(log.empty());
}

// Mouse handlers get positions counted from the control's own corner: screen 12,6 on a button at
// column 10, row 5 is 2,1. The order is down, up, click, and the left button is reported as 1.
TEST_F(ControlsTest, CommandButtonMouseEventsAndClick) {
  auto& b = form->Add<forms::CommandButton>("cmd", nullptr, 5, 10, 3, 10);
  std::vector<std::string> log;
  b.onMouseDown = [&](int, int button, int, int col, int row) {
    log.push_back("down " + std::to_string(button) + " " + std::to_string(col) + "," +
                  std::to_string(row));
  };
  b.onMouseUp = [&](int, int, int, int col, int row) {
    log.push_back("up " + std::to_string(col) + "," + std::to_string(row));
  };
  b.onClick = [&](int) { log.push_back("click"); };
  form->Show();
  Click(12, 6);
  EXPECT_EQ(log, (std::vector<std::string>{"down 1 2,1", "up 2,1", "click"}));
  log.clear();
  Mouse(Action::kPress, 12, 6);
  // The button that took the press also gets the release, even far outside it: 30 - 10 and 20 - 5
  // give 20,15, beyond its own size. MouseUp is raised, Click is not.
  Mouse(Action::kRelease, 30, 20);
  EXPECT_EQ(log, (std::vector<std::string>{"down 1 2,1", "up 20,15"}));
  log.clear();
  b.SetEnabled(false);
  Click(12, 6);
  EXPECT_TRUE(log.empty());
}

// A terminal that reports a release without saying which button (SGR button
// code 3, as in the plain button-tracking form) still ends the click: the key
// or button raises Click and MouseUp for the left button, shows itself let go,
// and the next click reaches the next control. A release that did not end the
// press would leave the mouse held by the first control, swallowing the
// presses of every later click.
TEST_F(ControlsTest, ReleaseWithoutItsButtonEndsTheClickAndFreesTheMouse) {
  auto& keyButton = form->Add<forms::KeyButton>("key", nullptr, 2, 0, 2, 10);
  auto& cmd = form->Add<forms::CommandButton>("cmd", nullptr, 5, 20, 3, 10);
  std::vector<std::string> log;
  for (forms::Control* c : std::vector<forms::Control*>{&keyButton, &cmd}) {
    c->onClick = [&log, c](int) { log.push_back(c->Name() + " click"); };
    c->onMouseUp = [&log, c](int, int button, int, int, int) {
      log.push_back(c->Name() + " up " + std::to_string(button));
    };
  }
  form->Show();
  // The bytes go through the terminal's decoder, so the controls get the
  // events a real terminal's reports make.
  auto send = [this](const std::string& bytes) {
    forms::term::VtInputDecoder decoder;
    decoder.Feed(bytes, term.NowMs());
    // A failed ASSERT returns from this lambda only, not from the test, so the checks after the
    // call still run. A byte left pending would mean that the report was cut short or not
    // understood.
    ASSERT_EQ(decoder.Pending(), 0u) << "a whole report";
    while (decoder.HasEvent()) term.PushEvent(decoder.NextEvent());
    Pump();
  };
  auto report = [](int code, int col, int row, char final) {
    // SGR reports count columns and rows from 1, hence the + 1: code 0 at column 3, row 2 becomes
    // "0;4;3". The final letter is M for a press and m for a release.
    return "\x1b[<" + std::to_string(code) + ";" + std::to_string(col + 1) + ";" +
           std::to_string(row + 1) + final;
  };
  struct Spot {
    forms::Control* control;
    int col, row;
  };
  const Spot onKey{&keyButton, 3, 2};
  const Spot onCmd{&cmd, 24, 6};
  // Runs both ways round, so each control is once the one whose press ends without a named button
  // and once the one that must still get the next click.
  for (const auto& [first, second] : {std::pair{onKey, onCmd}, std::pair{onCmd, onKey}}) {
    SCOPED_TRACE(first.control->Name() + " first");
    log.clear();
    send(report(0, first.col, first.row, 'M'));
    if (first.control == &keyButton) {
      // Row 2, column 9 is the right end of the key's top row, where its shadow shows unless the
      // key is held down.
      ASSERT_EQ(At(2, 9).ch, ' ') << "held down: no shadow";
    }
    send(report(3, first.col, first.row, 'm'));
    const std::string a = first.control->Name();
    EXPECT_EQ(log, (std::vector<std::string>{a + " up 1", a + " click"}));
    EXPECT_EQ(At(2, 9).ch, 0xDC) << "the key is let go: its shadow is back";

    // Press and release arrive in one piece, so the decoder has to hand out two events from a
    // single Feed.
    send(report(0, second.col, second.row, 'M') + report(0, second.col, second.row, 'm'));
    const std::string b = second.control->Name();
    EXPECT_EQ(log,
              (std::vector<std::string>{a + " up 1", a + " click", b + " up 1", b + " click"}));
  }
}

// For each control the right and middle buttons must raise just MouseDown and MouseUp, and leave
// values, selection and focus alone.
TEST_F(ControlsTest, OnlyTheLeftButtonClicksOtherButtonsReportDownAndUp) {
  auto& cmd = form->Add<forms::CommandButton>("cmd", nullptr, 0, 0, 3, 10);
  auto& keyButton = form->Add<forms::KeyButton>("key", nullptr, 4, 0, 2, 10);
  auto& option = form->Add<forms::OptionButton>("opt", nullptr, 7, 0, 1, 10);
  auto& check = form->Add<forms::CheckBox>("chk", nullptr, 8, 0, 1, 10);
  auto& list = form->Add<forms::ListBox>("lst", nullptr, 9, 0, 3, 10);
  list.AddItem("a");
  list.AddItem("b");
  auto& bar = form->Add<forms::ScrollBar>("hsc", nullptr, 13, 0, 1, 10);
  auto& other = form->Add<forms::CommandButton>("other", nullptr, 20, 0, 3, 10);
  // Puts the initial focus on a control that is not under test, so that a click taking the focus
  // would be noticed.
  other.SetTabIndex(-1);
  std::vector<std::string> log;
  for (forms::Control* c :
       std::vector<forms::Control*>{&cmd, &keyButton, &option, &check, &list, &bar}) {
    c->onClick = [&log, c](int) { log.push_back(c->Name() + " click"); };
    c->onDblClick = [&log, c](int) { log.push_back(c->Name() + " dblclick"); };
    c->onMouseDown = [&log, c](int, int button, int, int, int) {
      log.push_back(c->Name() + " down " + std::to_string(button));
    };
    c->onMouseUp = [&log, c](int, int button, int, int, int) {
      log.push_back(c->Name() + " up " + std::to_string(button));
    };
  }
  form->Show();
  Pump();
  ASSERT_TRUE(other.HasFocus());
  struct Case {
    forms::Control* control;
    int col, row;
  };
  // Each position is one where a left click would act; column 9 of the bar, for example, is its
  // right arrow.
  for (const Case& c : {Case{&cmd, 3, 1}, Case{&keyButton, 3, 4}, Case{&option, 1, 7},
                        Case{&check, 1, 8}, Case{&list, 1, 10}, Case{&bar, 9, 13}}) {
    for (int button : {forms::mouse::kRight, forms::mouse::kMiddle}) {
      SCOPED_TRACE(c.control->Name() + " button " + std::to_string(button));
      log.clear();
      term.PushDoubleClick(c.col, c.row);  // twice the left button...
      Pump();
      log.clear();
      // ...then twice the other one, quickly: no click, no double click.
      const int64_t t = term.NowMs();
      // Two press and release pairs, with their times set by hand 50 ms apart. The presses are
      // only 100 ms apart, close enough that counting them as a double click would show.
      for (int i = 0; i < 4; ++i) {
        auto e = forms::InputEvent::Mouse(i % 2 ? Action::kRelease : Action::kPress, button, c.col,
                                          c.row);
        e.timeMs = t + 50 * (i + 1);
        term.PushEvent(e);
      }
      // The left double click may already have changed these values, so the comparison starts from
      // what they are now, before Pump() handles the events just pushed. Focus and option are put
      // back for the same reason.
      const int value = bar.Value();
      const int selected = list.ListIndex();
      const int ticked = check.Value();
      other.SetFocus();
      option.SetValue(false);
      Pump();
      const std::string name = c.control->Name();
      EXPECT_EQ(log, (std::vector<std::string>{name + " down " + std::to_string(button),
                                               name + " up " + std::to_string(button),
                                               name + " down " + std::to_string(button),
                                               name + " up " + std::to_string(button)}));
      EXPECT_TRUE(other.HasFocus()) << "the focus stays where it was";
      EXPECT_EQ(bar.Value(), value);
      EXPECT_EQ(list.ListIndex(), selected);
      EXPECT_EQ(check.Value(), ticked);
      EXPECT_FALSE(option.Value());
    }
  }
  // A right button let go while the left one is held leaves the left press
  // under way: its release still clicks.
  log.clear();
  other.SetFocus();
  // The right release has no press of its own, so it logs nothing and must not end the left one.
  Mouse(Action::kPress, 3, 1);
  term.PushEvent(forms::InputEvent::Mouse(Action::kRelease, forms::mouse::kRight, 3, 1));
  Mouse(Action::kRelease, 3, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"cmd down 1", "cmd up 1", "cmd click"}));
}

TEST_F(ControlsTest, ScrollBarValueRangeAndChange) {
  auto& bar = form->Add<forms::ScrollBar>("hsc", nullptr, 0, 0, 1, 12);
  std::vector<int> changes;
  bar.onChange = [&](int) { changes.push_back(bar.Value()); };
  bar.SetMin(1);  // the value follows the new minimum
  bar.SetMax(100);
  bar.SetValue(5);
  bar.SetValue(5);  // unchanged: no Change
  bar.SetValue(500);
  bar.SetValue(-3);
  bar.SetMax(50);
  // Change is raised for each real change only: 0 to 1 with the new minimum, 5, then 500 held to
  // 100 and -3 held to 1. The lower maximum of 50 leaves a value of 1 alone.
  EXPECT_EQ(changes, (std::vector<int>{1, 5, 100, 1}));
  bar.SetValue(50);
  // A maximum below the current value pulls the value down from 50 to 20 and raises Change.
  bar.SetMax(20);
  EXPECT_EQ(bar.Value(), 20);
  EXPECT_EQ(changes.back(), 20);
}

TEST_F(ControlsTest, ScrollBarMouseAndKeys) {
  auto& bar = form->Add<forms::ScrollBar>("hsc", nullptr, 3, 0, 1, 12);
  bar.SetMin(1);
  bar.SetMax(11);
  bar.SetValue(6);
  bar.SetSmallChange(1);
  bar.SetLargeChange(3);
  form->Show();
  Pump();
  // Track cells 1..10 show values 1..11; the thumb is at cell 1 + 5 * 9 / 10.
  struct Step {
    const char* what;
    std::function<void()> act;
    int value;
  };
  // Each step starts from the value the one before it left, so their order matters. Arrows and the
  // wheel move by the small change of 1, the track and Page Down by the large change of 3.
  const std::vector<Step> steps = {
      {"left arrow", [&] { Click(0, 3); }, 5},
      {"right arrow", [&] { Click(11, 3); }, 6},
      {"track after the thumb", [&] { Click(10, 3); }, 9},
      {"track before the thumb", [&] { Click(1, 3); }, 6},
      {"thumb drag to the end",
       [&] {
         // The value is 6 again here, which puts the thumb on column 5; with another value the
         // press would hit the track instead.
         Mouse(Action::kPress, 5, 3);
         Mouse(Action::kDrag, 10, 3);
         Mouse(Action::kRelease, 10, 3);
       },
       11},
      {"wheel", [&] { Mouse(Action::kWheelUp, 5, 3); }, 10},
      {"Home", [&] { Key(key::kHome); }, 1},
      {"Page Down", [&] { Key(key::kPageDown); }, 4},
      {"Right", [&] { Key(key::kRight); }, 5},
      {"End", [&] { Key(key::kEnd); }, 11},
      {"Up", [&] { Key(key::kUp); }, 10},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(bar.Value(), s.value);
  }
}

// Print takes row, column, text and colour, and cuts whatever falls outside: "Hello world, wide"
// loses its end at 10 columns, "xyHi" at column -2 loses its first two characters, and row 9 is
// not in the box at all.
TEST_F(ControlsTest, PictureBoxKeepsItsTextAcrossResizesAndReportsMouseUp) {
  auto& pct = form->Add<forms::PictureBox>("pct", nullptr, 2, 4, 3, 10);
  pct.SetBackColor(7);
  pct.SetForeColor(0);
  pct.Print(0, 0, "Hello world, wide", 1);
  pct.Print(1, -2, "xyHi", 4);
  pct.Print(9, 0, "off the box", 1);
  form->Show();
  Pump();
  EXPECT_EQ(Text(2, 4, 10), "Hello worl");
  EXPECT_EQ(At(2, 4).fg, 1);
  EXPECT_EQ(At(2, 4).bg, 7);
  EXPECT_EQ(Text(3, 4, 10), "Hi        ");
  EXPECT_EQ(At(3, 4).fg, 4);
  EXPECT_EQ(At(4, 4).fg, 0);

  // Shrinking to 5 columns drops what no longer fits, so growing again shows "Hello" followed by
  // blanks rather than the old text.
  pct.SetBounds(2, 4, 2, 5);
  pct.SetBounds(2, 4, 3, 12);
  Pump();
  EXPECT_EQ(Text(2, 4, 12), "Hello       ");
  EXPECT_EQ(Text(3, 4, 12), "Hi          ");
  pct.Cls();
  Pump();
  EXPECT_EQ(Text(2, 4, 12), "            ");

  std::vector<int> up;
  pct.onMouseUp = [&](int, int button, int, int col, int row) { up = {button, col, row}; };
  // Column 9 - 4 and row 4 - 2 give 5,2 inside the box.
  Click(9, 4);
  EXPECT_EQ(up, (std::vector<int>{1, 5, 2}));
  EXPECT_EQ(app.ActiveControl(), &pct);
}

// Sizes, positions and colours far out of range must neither crash nor hang the form. Most steps
// have no expectation of their own: getting through them is the check.
TEST_F(ControlsTest, OddPropertyValuesDoNoHarm) {
  auto& frame = form->Add<forms::Frame>("frm", nullptr, -5, -5, -3, 200);
  auto& label = form->Add<forms::Label>("lbl", &frame, 30000, -30000, 1, 100000);
  label.SetCaption("&");
  auto& list = form->Add<forms::ListBox>("lst", nullptr, 0, 0, 0, 0);
  for (int i = 0; i < 5000; ++i) list.AddItem(std::to_string(i));
  // A box of this size has far more cells than could be stored, yet the one printed at 3,3 must be
  // readable afterwards.
  auto& pct = form->Add<forms::PictureBox>("pct", nullptr, 0, 0, 1000000, 1000000);
  pct.Print(3, 3, "x", 99);
  auto& button = form->Add<forms::CommandButton>("cmd", nullptr, 24, 79, 3, 10);
  button.SetCaption("");
  button.SetBackColor(200);
  // Just the low four bits of a colour are kept, so 200 becomes 8.
  EXPECT_EQ(button.BackColor(), 200 & 15);
  auto& bar = form->Add<forms::ScrollBar>("bar", nullptr, 0, 0, 1, 1);
  bar.SetMin(10);
  // The maximum lies below the minimum, so the range runs from -10 to 10 and the value 100 is held
  // to 10.
  bar.SetMax(-10);
  bar.SetValue(100);
  EXPECT_EQ(bar.Value(), 10);
  form->Add<forms::KeyButton>("key", nullptr, 0, 0, 0, 0);
  form->Show();
  Key(key::kDown);
  Key(key::kEnd);
  Click(0, 0);
  Click(79, 24);
  // A lone "&" has no letter after it to mark, so it shows as itself and gives no access key.
  EXPECT_EQ(label.DisplayCaption(), "&");
  EXPECT_EQ(label.AccessKey(), 0);
  EXPECT_EQ(pct.CellAt(3, 3).ch, 'x');
  EXPECT_EQ(pct.CellAt(-1, 3).ch, ' ');
}

}  // namespace
}  // namespace forms_test
