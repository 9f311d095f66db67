// What the help window's view shows at its edges: a link selected just
// outside the page, the last line of a topic on every way the topic was
// reached, the page steps of both scroll bars, and the window minimized and
// maximized beside another window.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "forms/controls.h"
#include "forms/form.h"
#include "help/help_window.h"
#include "help_fixture.h"

namespace kova::help {
namespace {

namespace key = forms::key;
namespace shift = forms::shift;

constexpr int kF6 = key::kF1 + 5;

// `count` lines "line 1", "line 2", ...
std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

// A link whose name starts outside the view (here left of it, the view
// scrolled right) is brought in with its end byte in the last column, or
// from column 1 when it fits there; a left column below 1 is column 1
// (p + length + 2 == W used to compute 0, and the view then stayed where it
// was, away from the selected link).
TEST_F(HelpTest, ALinkOutsideTheViewIsBroughtIntoItAtEveryLengthNearTheWidth) {
  constexpr int p = 10;  // the start byte's column
  struct Case {
    int nameLength;
    int left;  // the view's left column afterwards
  };
  for (const Case& c :
       {Case{kTextWidth - p - 3, 1}, Case{kTextWidth - p - 2, 1}, Case{kTextWidth - p - 1, 1},
        Case{kTextWidth - p, 2}, Case{kTextWidth - p + 5, 7}}) {
    SCOPED_TRACE(testing::Message()
                 << "p + length + 2 - W = " << p + c.nameLength + 2 - kTextWidth);
    const std::string name(static_cast<std::size_t>(c.nameLength), 'n');
    const std::string line = std::string(p - 1, '.') + LinkTo(name) + std::string(150, '-');
    ASSERT_TRUE(Register(HelpSource({{"Contents", {line}}})));
    Open();
    // Scrolled right, the link's start lies left of the view.
    Key(key::kEnd);
    ASSERT_GT(engine.LeftColumn(), p + 1);
    Key(key::kTab, '\t');
    EXPECT_EQ(engine.Selection().column, p + 1);
    EXPECT_EQ(engine.LeftColumn(), c.left);
    EXPECT_EQ(Window().hscHelp->Value(), c.left);
    // The page shows it: the end byte within the view, the name from its
    // first character in the link colour when that is in view.
    const int endColumn = p + 1 + c.nameLength;  // of the line, from 1
    ASSERT_LE(endColumn, c.left + kTextWidth - 1);
    EXPECT_EQ(TextCell(0, endColumn - c.left).ch, 0x10);
    EXPECT_EQ(TextRow(0).substr(0, 3), line.substr(static_cast<std::size_t>(c.left - 1), 3));
    if (c.left <= p + 1) {
      EXPECT_EQ(TextCell(0, p + 1 - c.left).fg, 14);
    }
  }
}

// Links on the first row below the page and the row above it: each scrolls
// by exactly one line into the view.
TEST_F(HelpTest, ALinkOneRowOutsideThePageScrollsItByOneLine) {
  std::vector<std::string> lines = NumberedLines(40);
  lines[0] = LinkTo("Top") + " first";
  lines[kTextHeight] = LinkTo("Below") + " just below the first page";
  ASSERT_TRUE(Register(HelpSource({{"Contents", lines}})));
  Open();
  struct Step {
    int shiftState;
    const char* name;
    int top;
  };
  for (const Step& s : {Step{0, "Top", 1}, Step{0, "Below", 2}, Step{shift::kShift, "Top", 1},
                        Step{shift::kShift, "Below", 2}}) {
    Key(key::kTab, '\t', s.shiftState);
    EXPECT_EQ(engine.Selection().name, s.name);
    EXPECT_EQ(engine.TopLine(), s.top) << s.name;
    EXPECT_EQ(Window().vscHelp->Value(), s.top) << s.name;
  }
  // The selected link shows on the last row.
  EXPECT_EQ(TextRow(kTextHeight - 1).substr(0, 7),
            "\x11"
            "Below\x10");
  EXPECT_EQ(TextCell(kTextHeight - 1, 1).fg, 14);
}

// The vertical maximum is set where a topic is shown and where the window
// is resized; each way, the last line can be scrolled to the last row and
// no further.
TEST_F(HelpTest, TheLastLineOfATopicCanBeReachedHoweverTheTopicCame) {
  constexpr int kLong = 55;  // as long as the longest shipped topic
  ASSERT_TRUE(Register(HelpSource({{"Contents", {"see " + LinkTo("Long")}},
                                   {"Long", NumberedLines(kLong)},
                                   {"Other", {"x"}}})));
  auto expectLastPage = [this](int height, const char* how) {
    SCOPED_TRACE(how);
    const int lastTop = kLong - height + 1;
    EXPECT_EQ(Window().vscHelp->Max(), lastTop);
    Key(key::kEnd, 0, shift::kCtrl);
    EXPECT_EQ(engine.TopLine(), lastTop);
    EXPECT_EQ(Trim(term.TextAt(kTextRow + height - 1, kTextCol, kTextWidth)), "line 55");
    Key(key::kDown);
    Key(key::kPageDown);
    EXPECT_EQ(engine.TopLine(), lastTop);
    Key(key::kHome, 0, shift::kCtrl);
  };
  Open();
  // By a link (Tab, Enter): the topic is shown without a resize.
  Key(key::kTab, '\t');
  Key(key::kEnter, '\r');
  ASSERT_EQ(Window().Caption(), "Help: Long");
  expectLastPage(kTextHeight, "followed by a link");
  // Back from another topic, and shown straight away by name.
  engine.HelpShowTopic("Other");
  Letter('b');
  ASSERT_EQ(Window().Caption(), "Help: Long");
  expectLastPage(kTextHeight, "back");
  // By a resize: one row taller from the sizing corner (row 21, column 72).
  using Action = forms::InputEvent::MouseAction;
  for (const auto& [action, row] : {std::pair{Action::kPress, 21}, std::pair{Action::kDrag, 22},
                                    std::pair{Action::kRelease, 22}}) {
    term.PushEvent(forms::InputEvent::Mouse(action, forms::mouse::kLeft, 72, row));
  }
  app.DoEvents();
  app.Refresh();
  ASSERT_EQ(Window().pctBackground->Height(), kTextHeight + 1);
  expectLastPage(kTextHeight + 1, "resized");
}

TEST_F(HelpTest, PageKeysStepByTheTextHeight) {
  ASSERT_TRUE(Register(HelpSource({{"Contents", NumberedLines(60)}})));
  Open();
  std::vector<int> tops{engine.TopLine()};
  for (int code : {key::kPageDown, key::kPageDown, key::kPageUp}) {
    Key(code);
    tops.push_back(engine.TopLine());
  }
  EXPECT_EQ(tops, (std::vector<int>{1, 15, 29, 15}));
  EXPECT_EQ(Trim(TextRow(0)), "line 15");
}

// The horizontal bar's page step is 20 columns: a click in its track either
// side of the thumb.
TEST_F(HelpTest, TheHorizontalBarPagesByTwentyColumns) {
  ASSERT_TRUE(Register(HelpSource({{"Contents", {std::string(200, 'w')}}})));
  Open();
  const forms::Rect bar = Window().hscHelp->ScreenRect();
  ASSERT_EQ(bar.top, 21);
  std::vector<int> lefts;
  for (int col : {bar.left + 40, bar.left + 40, bar.left + 1}) {
    Click(col, bar.top);
    lefts.push_back(engine.LeftColumn());
  }
  EXPECT_EQ(lefts, (std::vector<int>{21, 41, 21}));
}

// Ctrl+Tab is no link key: with or without Shift it leaves the selection
// and the view as they are, and the text area keeps the keyboard.
TEST_F(HelpTest, CtrlTabDoesNotWalkTheLinks) {
  std::vector<std::string> lines = NumberedLines(30);
  lines[0] = LinkTo("A") + " " + LinkTo("B");
  lines[25] = LinkTo("C");
  ASSERT_TRUE(Register(HelpSource({{"Contents", lines}})));
  Open();
  for (int shiftState : {shift::kCtrl, shift::kCtrl | shift::kShift}) {
    Key(key::kTab, '\t', shiftState);
    EXPECT_EQ(engine.Selection().line, 0) << shiftState;
    EXPECT_EQ(engine.TopLine(), 1);
  }
  Key(key::kTab, '\t');
  ASSERT_EQ(engine.Selection().name, "A");
  for (int shiftState : {shift::kCtrl, shift::kCtrl | shift::kShift}) {
    Key(key::kTab, '\t', shiftState);
    EXPECT_EQ(engine.Selection().name, "A") << shiftState;
    EXPECT_EQ(engine.TopLine(), 1);
  }
  EXPECT_TRUE(Window().pctBackground->HasFocus());
}

// The help window beside a window of the program's own, which notes the
// keys that reach its button.
class HelpBesideAWindowTest : public HelpTest {
 protected:
  void SetUp() override {
    HelpTest::SetUp();
    main.SetBounds(0, 0, 25, 80);
    forms::CommandButton& button = main.Add<forms::CommandButton>("cmdOne", nullptr, 1, 1, 3, 10);
    button.onKeyUp = [this](int, int code, int) { mainKeys.push_back(code); };
    main.Show();
    titleBackBefore = app.DisplaySetting(forms::setting::kTitleBackColour);
    ASSERT_TRUE(Register(HelpSource({{"Contents", NumberedLines(40)}, {"Keys", {"k"}}})));
    Open();
    ASSERT_EQ(app.ActiveForm(), engine.Window());
  }
  void AltSpace() { Key(key::kSpace, ' ', shift::kAlt); }

  forms::Form main{app, "main"};
  std::vector<int> mainKeys;
  int titleBackBefore = -1;
};

TEST_F(HelpBesideAWindowTest, MinimizedHelpGivesTheKeyboardToTheNextWindow) {
  AltSpace();
  Letter('n');  // Mi&nimize
  ASSERT_EQ(Window().GetWindowState(), forms::WindowState::kMinimized);
  EXPECT_EQ(app.ActiveForm(), &main);
  Key(key::kF1);
  Key(key::kTab, '\t');
  EXPECT_EQ(mainKeys, (std::vector<int>{key::kF1, key::kTab}));
  // Its title colours went with the keyboard.
  EXPECT_EQ(app.DisplaySetting(forms::setting::kTitleBackColour), titleBackBefore);

  // Showing a topic restores it, and it takes the keyboard back.
  engine.HelpShowTopic("Keys");
  app.Refresh();
  EXPECT_EQ(Window().GetWindowState(), forms::WindowState::kNormal);
  EXPECT_EQ(app.ActiveForm(), engine.Window());
  EXPECT_TRUE(Window().pctBackground->HasFocus());
  EXPECT_EQ(app.DisplaySetting(forms::setting::kTitleBackColour), 3);

  // Minimized again, Ctrl+F6 still reaches its strip, and Enter restores it.
  AltSpace();
  Letter('n');
  EXPECT_EQ(app.ActiveForm(), &main);
  Key(kF6, 0, shift::kCtrl);
  EXPECT_EQ(app.ActiveForm(), engine.Window());
  Key(key::kEnter, '\r');
  EXPECT_EQ(Window().GetWindowState(), forms::WindowState::kNormal);
  EXPECT_TRUE(Window().pctBackground->HasFocus());
}

// On an 80 x 24 terminal a maximized window fills the 24 rows it shows,
// its frame's bottom row included, and fills 25 again when the terminal
// grows.
TEST_F(HelpBesideAWindowTest, MaximizedHelpFillsTheVisibleRows) {
  auto resizeTerminal = [this](int rows) {
    term.SetVisibleRows(rows);
    forms::InputEvent resize;
    resize.kind = forms::InputEvent::Kind::kResize;
    term.PushEvent(resize);
    app.DoEvents();
    app.Refresh();
  };
  resizeTerminal(forms::kScreenRows - 1);
  AltSpace();
  Letter('x');  // Ma&ximize
  ASSERT_EQ(Window().GetWindowState(), forms::WindowState::kMaximized);
  for (const int rows : {forms::kScreenRows - 1, forms::kScreenRows}) {
    SCOPED_TRACE(rows);
    if (rows == forms::kScreenRows) resizeTerminal(rows);
    EXPECT_EQ(Window().Height(), rows);
    const int textHeight = rows - 2 - kButtonBarRows;
    EXPECT_EQ(Window().pctBackground->Height(), textHeight);
    // The bottom frame row: the horizontal bar's right arrow and the
    // corner; the vertical bar ends above the corner's row, as in the
    // window's normal size.
    EXPECT_EQ(term.At(rows - 1, 77).ch, 0x10);
    EXPECT_EQ(term.At(rows - 1, 79).ch, 0xBC);
    EXPECT_EQ(term.At(rows - 3, 79).ch, 0x1F);
    EXPECT_EQ(Window().hscHelp->ScreenRect().top, rows - 1);
    // The last line reaches the last row of the text area.
    Key(key::kEnd, 0, shift::kCtrl);
    EXPECT_EQ(engine.TopLine(), 40 - textHeight + 1);
    EXPECT_EQ(Trim(term.TextAt(rows - 2, 1, 78)), "line 40");
  }
}

}  // namespace
}  // namespace kova::help
