// The help window on the headless display: the page as drawn, link selection
// with Tab and Shift+Tab and the view that follows it, the mouse on links,
// scrolling, the title bar colours, and the topic-list dialog.
#include "help/help_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/application.h"
#include "help/help_dialog.h"
#include "help_fixture.h"

namespace kova::help {
namespace {

namespace key = forms::key;
namespace shift = forms::shift;

constexpr int kLinkColour = 14;  // as Open() passes it

// A page of 30 lines: a link on line 2, one on line 25, and one whose name
// starts at column 101 of line 27.
std::string LinksPage() {
  std::vector<std::string> lines(30, "plain");
  lines[1] = "see " + LinkTo("Near") + " here";
  lines[24] = LinkTo("Low") + " down";
  lines[26] = std::string(99, '.') + LinkTo("Far");
  return HelpSource({{"Contents", lines}, {"Near", {"near"}}, {"Low", {"low"}}, {"Far", {"far"}}});
}

TEST_F(HelpTest, TabWalksTheLinksAndTheViewFollows) {
  ASSERT_TRUE(Register(LinksPage()));
  Open();
  struct Step {
    int key;
    int shiftState;
    int line, column;
    const char* name;
    int top, left;
  };
  const Step steps[] = {
      // From no selection: the first link, wherever the view is.
      {key::kTab, 0, 2, 6, "Near", 1, 1},
      // Below the view: its line becomes the last row.
      {key::kTab, 0, 25, 2, "Low", 12, 1},
      // Right of the view: the end byte in the last column.
      {key::kTab, 0, 27, 101, "Far", 14, 101 + 3 + 1 - kTextWidth},
      // Round to the top: the line becomes the first row, and the link fits
      // from column 1.
      {key::kTab, 0, 2, 6, "Near", 2, 1},
      // Back round the other way.
      {key::kTab, shift::kShift, 27, 101, "Far", 14, 41},
      {key::kTab, shift::kShift, 25, 2, "Low", 14, 1},
  };
  for (const Step& s : steps) {
    Key(s.key, '\t', s.shiftState);
    const LinkSelection& sel = engine.Selection();
    EXPECT_EQ(sel.line, s.line) << s.name;
    EXPECT_EQ(sel.column, s.column) << s.name;
    EXPECT_EQ(sel.name, s.name);
    EXPECT_EQ(engine.TopLine(), s.top) << s.name;
    EXPECT_EQ(engine.LeftColumn(), s.left) << s.name;
    EXPECT_EQ(Window().vscHelp->Value(), s.top);
    EXPECT_EQ(Window().hscHelp->Value(), s.left);
  }
  // The selected name is drawn in the link colour, the bytes around it not.
  const int row = 25 - engine.TopLine();
  EXPECT_EQ(TextRow(row).substr(0, 6), "\x11Low\x10 ");
  EXPECT_EQ(TextCell(row, 1).fg, kLinkColour);
  EXPECT_EQ(TextCell(row, 3).fg, kLinkColour);
  EXPECT_EQ(TextCell(row, 0).fg, 0);
  EXPECT_EQ(TextCell(row, 4).fg, 0);
  // Enter follows it.
  Key(key::kEnter, '\r');
  EXPECT_EQ(Window().Caption(), "Help: Low");
}

TEST_F(HelpTest, ShiftTabFromNoSelectionTakesTheLastLinkAndOneLinkWrapsToItself) {
  ASSERT_TRUE(
      Register(HelpSource({{"Contents", {"a " + LinkTo("One") + " b", "plain"}}, {"One", {"x"}}})));
  Open();
  Key(key::kTab, '\t', shift::kShift);
  EXPECT_EQ(engine.Selection().column, 4);
  for (int shiftState : {0, shift::kShift}) {
    Key(key::kTab, '\t', shiftState);
    EXPECT_EQ(engine.Selection().line, 1);
    EXPECT_EQ(engine.Selection().column, 4);
    EXPECT_EQ(engine.Selection().name, "One");
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(HelpTest, ALinkWithoutItsEndStopsTabWithAMessage) {
  // "\x11\x10" has no name: its end is no end, and neither is a missing one.
  ASSERT_TRUE(Register(
      HelpSource({{"Contents", {LinkTo("A") + " then \x11\x10 and \x11open"}}, {"A", {"a"}}})));
  Open();
  Key(key::kTab, '\t');
  ASSERT_EQ(engine.Selection().name, "A");
  for (int i = 0; i < 2; ++i) {
    messages.clear();
    Key(key::kTab, '\t');
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (ShownMessage{"Help", {"No topic end marker found."}}));
    // The selection stays on the link before it.
    EXPECT_EQ(engine.Selection().name, "A");
    EXPECT_EQ(engine.Selection().column, 2);
  }
}

TEST_F(HelpTest, TheMouseFollowsALinkFromEitherByteAndClearsOnPlainText) {
  const std::string line = "go " + LinkTo("Next") + " or " + LinkTo("Other") + " end";
  ASSERT_TRUE(Register(HelpSource({{"Contents", {line}}, {"Next", {"n"}}, {"Other", {"o"}}})));
  // Columns of the line, from 0: the first link's bytes at 3 and 8.
  struct Case {
    int col;
    const char* shown;  // the title afterwards
  };
  const Case cases[] = {
      {3, "Help: Next"},      {5, "Help: Next"},      {8, "Help: Next"},
      {13, "Help: Other"},    {10, "Help: Contents"},  // between the links
      {22, "Help: Contents"},                          // after the last one
  };
  for (const Case& c : cases) {
    Open();
    Key(key::kTab, '\t');
    ASSERT_EQ(engine.Selection().name, "Next");
    Click(kTextCol + c.col, kTextRow);
    EXPECT_EQ(Window().Caption(), c.shown) << c.col;
    if (std::string(c.shown) == "Help: Contents") {
      // Plain text clears the selected name: Enter then does nothing.
      EXPECT_EQ(engine.Selection().name, "");
      Key(key::kEnter, '\r');
      EXPECT_EQ(Window().Caption(), "Help: Contents");
    }
  }
  // Below the topic's last line nothing happens.
  Open();
  Key(key::kTab, '\t');
  Click(kTextCol + 5, kTextRow + 3);
  EXPECT_EQ(engine.Selection().name, "Next");
  EXPECT_TRUE(messages.empty());
}

TEST_F(HelpTest, KeysScrollWithinTheTopicAndThePageIsRedrawnWhole) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 40; ++i) lines.push_back("line " + std::to_string(i));
  lines[0] = std::string(70, 'w') + "!";  // 71 columns wide
  ASSERT_TRUE(Register(HelpSource({{"Contents", lines}})));
  Open();
  const int lastTop = 40 - kTextHeight + 1;
  struct Step {
    int key;
    int shiftState;
    int top, left;
  };
  const Step steps[] = {
      {key::kUp, 0, 1, 1},
      {key::kPageDown, 0, 15, 1},
      {key::kPageDown, 0, lastTop, 1},
      {key::kPageDown, 0, lastTop, 1},  // the last page stays
      {key::kDown, 0, lastTop, 1},      // so does the last line
      {key::kEnd, shift::kCtrl, lastTop, 1},
      {key::kHome, shift::kCtrl, 1, 1},
      {key::kEnd, 0, 1, 71 - kTextWidth + 1},
      {key::kRight, 0, 1, 8},
      {key::kLeft, 0, 1, 7},
      {key::kHome, 0, 1, 1},
      {key::kLeft, 0, 1, 1},
      {key::kDown, 0, 2, 1},
      {key::kPageUp, 0, 1, 1},
  };
  for (const Step& s : steps) {
    Key(s.key, 0, s.shiftState);
    EXPECT_EQ(engine.TopLine(), s.top) << s.key;
    EXPECT_EQ(engine.LeftColumn(), s.left) << s.key;
  }
  // Scrolled right past the end of the short lines: those rows are blank,
  // over the full width, in the text area's colours.
  Key(key::kEnd);
  EXPECT_EQ(TextRow(0), std::string(70 - 7, 'w') + "!");
  EXPECT_EQ(TextRow(1), std::string(kTextWidth, ' '));
  EXPECT_EQ(TextCell(1, kTextWidth - 1).bg, 7);
  // The wheel over the text works the vertical bar.
  term.PushEvent(forms::InputEvent::Mouse(forms::InputEvent::MouseAction::kWheelDown, 0,
                                          kTextCol + 2, kTextRow + 2));
  app.DoEvents();
  EXPECT_GT(engine.TopLine(), 1);
}

TEST_F(HelpTest, AnEmptyTopicShowsAnEmptyPageAndControlBytesStayCells) {
  ASSERT_TRUE(Register(HelpSource({{"Contents", {"\x1b[2J\x07\x08 bell"}}, {"Empty", {}}})));
  Open();
  // Each byte of the file is one code page 437 cell, never a terminal
  // control.
  EXPECT_EQ(TextCell(0, 0).ch, 0x1B);
  EXPECT_EQ(TextCell(0, 4).ch, 0x07);
  EXPECT_EQ(TextCell(0, 5).ch, 0x08);
  engine.HelpShowTopic("Empty");
  app.Refresh();
  EXPECT_TRUE(WindowShown());
  EXPECT_EQ(Window().Caption(), "Help: Empty");
  for (int r = 0; r < kTextHeight; ++r) EXPECT_EQ(TextRow(r), std::string(kTextWidth, ' '));
}

TEST_F(HelpTest, TheTitleBarTakesTheHelpColoursWhileTheTextAreaHasTheFocus) {
  app.SetDisplaySetting(forms::setting::kTitleBackColour, 1);
  app.SetDisplaySetting(forms::setting::kTitleForeColour, 14);
  forms::Form other(app, "other");
  other.SetBounds(0, 0, 5, 20);
  other.Show();
  ASSERT_TRUE(Register(LinksPage()));
  Open();
  ASSERT_TRUE(Window().pctBackground->HasFocus());
  EXPECT_EQ(app.DisplaySetting(forms::setting::kTitleBackColour), 3);
  EXPECT_EQ(app.DisplaySetting(forms::setting::kTitleForeColour), 15);
  // The title bar shows them.
  const std::size_t title = term.RowText(3).find("Help: Contents");
  ASSERT_NE(title, std::string::npos);
  EXPECT_EQ(term.At(3, static_cast<int>(title)).bg, 3);
  EXPECT_EQ(term.At(3, static_cast<int>(title)).fg, 15);
  // To the other window and back with Ctrl+F6.
  Key(key::kF1 + 5, 0, shift::kCtrl);
  EXPECT_EQ(app.ActiveForm(), &other);
  EXPECT_EQ(app.DisplaySetting(forms::setting::kTitleBackColour), 1);
  EXPECT_EQ(app.DisplaySetting(forms::setting::kTitleForeColour), 14);
  Key(key::kF1 + 5, 0, shift::kCtrl);
  EXPECT_EQ(app.DisplaySetting(forms::setting::kTitleBackColour), 3);
  // Hidden, the window gives them back.
  Key(key::kEscape, 27);
  EXPECT_FALSE(WindowShown());
  EXPECT_EQ(app.DisplaySetting(forms::setting::kTitleBackColour), 1);
  EXPECT_EQ(app.DisplaySetting(forms::setting::kTitleForeColour), 14);
}

// Topics in an order that is not the sorted one.
std::string UnsortedTopics() {
  return HelpSource({{"Contents", {"c"}},
                     {"cable", {"c2"}},
                     {"banana", {"b"}},
                     {"Apple", {"a"}},
                     {"Zebra", {"z"}}});
}

TEST_F(HelpTest, SearchListsTopicsSortedWithTheFirstSelectedInSwappedTitleColours) {
  ASSERT_TRUE(Register(UnsortedTopics()));
  Open();
  std::vector<std::string> listed;
  int selected = -1;
  int titleBack = -1, titleFore = -1;
  std::string caption;
  onDialog = [&](forms::Form& form) {
    auto& dialog = static_cast<frmHelpUtils&>(form);
    for (int i = 0; i < dialog.lstSearch->ListCount(); ++i)
      listed.push_back(dialog.lstSearch->List(i));
    selected = dialog.lstSearch->ListIndex();
    caption = dialog.Caption();
    titleBack = app.DisplaySetting(forms::setting::kTitleBackColour);
    titleFore = app.DisplaySetting(forms::setting::kTitleForeColour);
    EXPECT_TRUE(dialog.lstSearch->HasFocus());
    EXPECT_FALSE(dialog.lstHistory->Visible());
    EXPECT_EQ(dialog.Top(), 3);
    EXPECT_EQ(dialog.Left(), 12);
    term.PushKey(key::kEnter, '\r');
  };
  Letter('s');
  EXPECT_EQ(listed, (std::vector<std::string>{"Apple", "banana", "cable", "Contents", "Zebra"}));
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(caption, "Search");
  EXPECT_EQ(titleBack, 15);
  EXPECT_EQ(titleFore, 3);
  // Enter at once shows the first in sorted order, and the text area has the
  // focus again with its own title colours.
  EXPECT_EQ(Window().Caption(), "Help: Apple");
  EXPECT_TRUE(Window().pctBackground->HasFocus());
  EXPECT_EQ(app.DisplaySetting(forms::setting::kTitleBackColour), 3);

  // Esc shows nothing.
  onDialog = [&](forms::Form&) { term.PushKey(key::kEscape); };
  Letter('s');
  EXPECT_EQ(Window().Caption(), "Help: Apple");
  EXPECT_EQ(engine.HistoryCount(), 2);
}

TEST_F(HelpTest, HistoryListsNewestFirstAndEnterGoesBackOne) {
  ASSERT_TRUE(Register(UnsortedTopics()));
  Open(kContentsTopic, 0);
  engine.HelpShowTopic("zebra");
  engine.HelpShowTopic("apple");
  std::vector<std::string> listed;
  int selected = -1;
  onDialog = [&](forms::Form& form) {
    auto& dialog = static_cast<frmHelpUtils&>(form);
    for (int i = 0; i < dialog.lstHistory->ListCount(); ++i) {
      listed.push_back(dialog.lstHistory->List(i));
    }
    selected = dialog.lstHistory->ListIndex();
    EXPECT_EQ(dialog.Caption(), "History");
    EXPECT_TRUE(dialog.lstHistory->HasFocus());
    EXPECT_FALSE(dialog.lstSearch->Visible());
    term.PushKey(key::kEnter, '\r');
  };
  Letter('t');
  EXPECT_EQ(listed, (std::vector<std::string>{"Apple", "Zebra", "Contents"}));
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(Window().Caption(), "Help: Zebra");
  EXPECT_EQ(engine.HelpHistory(),
            (std::vector<std::string>{"Contents", "Zebra", "Apple", "Zebra"}));

  // A double click on an item chooses it.
  onDialog = [&](forms::Form& form) {
    auto& dialog = static_cast<frmHelpUtils&>(form);
    const forms::Rect r = dialog.lstHistory->ScreenRect();
    for (int row = r.top; row < r.top + r.height; ++row) {
      if (term.TextAt(row, r.left, r.width).find("Contents") != std::string::npos) {
        term.PushDoubleClick(r.left + 2, row);
        return;
      }
    }
    ADD_FAILURE() << "Contents is not listed";
    term.PushKey(key::kEscape);
  };
  Letter('t');
  EXPECT_EQ(Window().Caption(), "Help: Contents");
}

}  // namespace
}  // namespace kova::help
