// The main window and the splash as the user sees them: where every control
// lies, what it says, its colours in both schemes and the tab order.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/program.h"
#include "forms/application.h"
#include "forms/events.h"
#include "program_fixture.h"
#include "ui/colour_scheme.h"
#include "ui/key_sender.h"

namespace kova::testing {
namespace {

namespace key = forms::key;
namespace setting = forms::setting;

struct Placement {
  const char* name;
  int index;                     // element of a control array, -1 for none
  int top, left, height, width;  // on the screen, with the window at row 0
};

// Screen rows and columns of every control of the window.
const Placement kPlacements[] = {
    {"frmControls", -1, 0, 0, 25, 33},   {"frmHeader", -1, 1, 1, 5, 31},
    {"lblProgramName", -1, 2, 2, 1, 29}, {"lblVersion", -1, 3, 2, 1, 29},
    {"lblCopyRight", -1, 4, 2, 1, 29},   {"frmStatus", -1, 6, 1, 4, 31},
    {"lblStatus1", -1, 7, 2, 1, 29},     {"lblStatus2", -1, 8, 2, 1, 29},
    {"cmdConfigure", -1, 10, 1, 3, 11},  {"cmdHelp", -1, 10, 12, 3, 10},
    {"cmdExit", -1, 10, 22, 3, 10},      {"lblDevice", -1, 13, 1, 1, 31},
    {"lstCommand", -1, 14, 1, 7, 31},    {"frmConfiguration", -1, 6, 1, 15, 31},
    {"frmModel", -1, 7, 3, 4, 14},       {"optModel", 0, 8, 5, 1, 9},
    {"optModel", 1, 9, 5, 1, 10},        {"frmDisplay", -1, 7, 17, 4, 13},
    {"optDisplay", 0, 8, 19, 1, 11},     {"optDisplay", 1, 9, 19, 1, 11},
    {"frmCommPort", -1, 11, 3, 4, 27},   {"optCommPort", 0, 12, 4, 1, 5},
    {"optCommPort", 1, 12, 11, 1, 5},    {"optCommPort", 2, 12, 18, 1, 5},
    {"optCommPort", 3, 12, 24, 1, 5},    {"optCommPort", 4, 13, 9, 1, 16},
    {"chkWARNING", -1, 15, 6, 1, 21},    {"cmdOK", -1, 17, 4, 3, 8},
    {"cmdSave", -1, 17, 13, 3, 8},       {"cmdCancel", -1, 17, 22, 3, 8},
    {"lblFlasher", -1, 1, 33, 1, 1},     {"frmButtons", -1, 0, 34, 25, 45},
};

// Colours in the colour scheme and in black and white (-1: the control has
// no colour of its own there), and the tab index.
struct Paint {
  const char* name;
  int index;
  int back, fore, bwBack, bwFore;
  int tabIndex;
};

const Paint kPaints[] = {
    {"frmControls", -1, 7, 0, 0, 7, 0},     {"frmConfiguration", -1, 7, 0, 0, 7, 1},
    {"frmModel", -1, 7, 0, 0, 7, 2},        {"optModel", 0, 7, 0, 0, 7, 3},
    {"optModel", 1, 7, 0, 0, 7, 4},         {"frmDisplay", -1, 7, 0, 0, 7, 5},
    {"optDisplay", 0, 7, 0, 0, 7, 6},       {"optDisplay", 1, 7, 0, 0, 7, 7},
    {"frmCommPort", -1, 7, 0, 0, 7, 8},     {"optCommPort", 0, 7, 0, 0, 7, 9},
    {"optCommPort", 1, 7, 0, 0, 7, 10},     {"optCommPort", 2, 7, 0, 0, 7, 11},
    {"optCommPort", 3, 7, 0, 0, 7, 12},     {"optCommPort", 4, 7, 0, 0, 7, 13},
    {"chkWARNING", -1, 7, 0, 0, 7, 14},     {"cmdOK", -1, 7, -1, 0, -1, 15},
    {"cmdSave", -1, 7, -1, 0, -1, 16},      {"cmdCancel", -1, 7, -1, 0, -1, 17},
    {"lblCopyRight", -1, 7, 0, 0, 7, 18},   {"lblVersion", -1, 7, 0, 0, 7, 19},
    {"lblProgramName", -1, 7, 0, 0, 7, 20}, {"frmStatus", -1, 0, 15, 0, 15, 21},
    {"frmHeader", -1, 7, 0, 0, 7, 22},      {"frmButtons", -1, 8, 0, 0, 7, 23},
    {"cmdConfigure", -1, 7, -1, 0, -1, 72}, {"cmdHelp", -1, 7, -1, 0, -1, 73},
    {"lblFlasher", -1, 8, 12, 0, 15, 74},   {"cmdExit", -1, 7, -1, 0, -1, 75},
    {"lblStatus1", -1, 0, 12, 0, 7, 76},    {"lblDevice", -1, 9, 7, 0, 7, 77},
    {"lstCommand", -1, 7, 0, 0, 7, 78},     {"lblStatus2", -1, 0, 15, 0, 15, 79},
};

class MainWindowTest : public UiTest {
 protected:
  // Where `text` starts on `row` between columns `col` and `col + width - 1`;
  // -1 when it is not there.
  int Find(int row, int col, int width, const std::string& text) {
    const std::string segment = Screen().RowText(row).substr(col, width);
    const auto at = segment.find(text);
    return at == std::string::npos ? -1 : col + static_cast<int>(at);
  }

  // `shown` lies on `row` in the columns given; its letter at `accessAt` is
  // drawn in the access-key colour, the letter at `plainAt` in `textColour`.
  void ExpectCaption(int row, int col, int width, const std::string& shown, int accessAt,
                     int plainAt, int textColour) {
    SCOPED_TRACE("caption \"" + shown + "\"");
    const int at = Find(row, col, width, shown);
    ASSERT_GE(at, 0) << Screen().Dump();
    EXPECT_EQ(Cell(row, at + accessAt).fg, app.DisplaySetting(setting::kAccessKeyColour));
    EXPECT_EQ(Cell(row, at + plainAt).fg, textColour);
  }

  // Tab from the focused control `count` times; the names of the stops.
  std::vector<std::string> TabStops(int count) {
    std::vector<std::string> stops;
    for (int i = 0; i < count; ++i) {
      app.Dispatch(forms::InputEvent::Key(key::kTab));
      const forms::Control* c = app.ActiveControl();
      stops.push_back(c == nullptr
                          ? "(none)"
                          : c->Name() + (c->Index() >= 0 ? std::to_string(c->Index()) : ""));
    }
    return stops;
  }
};

TEST_F(MainWindowTest, EveryControlLiesWhereTheLayoutPutsIt) {
  StartUp();
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(std::string(p.name) + (p.index >= 0 ? std::to_string(p.index) : ""));
    const forms::Control* control = Main().Find(p.name, p.index);
    ASSERT_NE(control, nullptr);
    const forms::Rect r = control->ScreenRect();
    EXPECT_EQ(r.top, p.top);
    EXPECT_EQ(r.left, p.left);
    EXPECT_EQ(r.height, p.height);
    EXPECT_EQ(r.width, p.width);
  }
  EXPECT_EQ(Main().Top(), 0);
  EXPECT_EQ(Main().Left(), 0);
  EXPECT_EQ(Main().Height(), 25);
  EXPECT_EQ(Main().Width(), 80);
  EXPECT_EQ(Main().GetBorderStyle(), forms::BorderStyle::kNone);
}

TEST_F(MainWindowTest, FramesAreDrawnWhereTheyLie) {
  StartUp();
  struct Box {
    const char* caption;  // in the top border; "" for none
    int top, left, bottom, right;
  };
  const Box kFrames[] = {
      {"KOVA", 0, 0, 24, 32},
      {"", 1, 1, 5, 31},
      {"Status", 6, 1, 9, 31},
      {"URC-4000", 0, 34, 24, 78},
  };
  for (const Box& b : kFrames) {
    SCOPED_TRACE(std::string("frame at ") + std::to_string(b.top) + "," + std::to_string(b.left));
    for (const auto& [row, col] : {std::pair{b.top, b.left}, std::pair{b.top, b.right},
                                   std::pair{b.bottom, b.left}, std::pair{b.bottom, b.right}}) {
      EXPECT_NE(Cell(row, col).ch, ' ') << row << "," << col << "\n" << Screen().Dump();
      EXPECT_FALSE(Cell(row, col).desktop);
    }
    if (*b.caption != '\0') {
      EXPECT_GE(Find(b.top, b.left, b.right - b.left + 1, b.caption), 0);
    }
  }
  // No frame covers column 79, nor column 33 but for the flasher in row 1:
  // there the window's own blank cells show.
  for (int row = 0; row < 25; ++row) {
    EXPECT_EQ(Cell(row, 79).ch, ' ') << row;
    if (row != 1) {
      EXPECT_EQ(Cell(row, 33).ch, ' ') << row;
    }
  }
}

TEST_F(MainWindowTest, IsDesignedTwoRowsDownAndMovedToTheTopByStartUp) {
  EXPECT_EQ(Main().Top(), 2);
  EXPECT_EQ(Main().Caption(), "KOVAMAIN");
  StartUp();
  EXPECT_EQ(Main().Top(), 0);
  // The design caption is never shown.
  for (int row = 0; row < 25; ++row) {
    EXPECT_EQ(Screen().RowText(row).find("KOVAMAIN"), std::string::npos) << row;
  }
}

TEST_F(MainWindowTest, ShowsItsTextsWithTheirAccessKeys) {
  StartUp();
  const int button = app.DisplaySetting(setting::kButtonTextColour);
  EXPECT_GE(Find(0, 0, 33, "KOVA"), 0);
  EXPECT_EQ(Text(2, 2, 29), "Lumarel");
  EXPECT_EQ(Text(3, 2, 29), "Version 1.00");
  EXPECT_FALSE(Text(4, 2, 29).empty());
  EXPECT_GE(Find(6, 1, 31, "Status"), 0);
  EXPECT_EQ(Text(7, 2, 29), "");
  EXPECT_EQ(Text(8, 2, 29), "");
  EXPECT_GE(Find(0, 34, 45, "URC-4000"), 0);
  ExpectCaption(11, 1, 11, "Configure", 0, 1, button);
  ExpectCaption(11, 22, 10, "Exit", 1, 0, button);
  // Help is disabled without a help file: its text in the disabled colour.
  const int helpAt = Find(11, 12, 10, "Help");
  ASSERT_GE(helpAt, 0);
  EXPECT_EQ(Cell(11, helpAt + 1).fg, app.DisplaySetting(setting::kDisabledColour));
  // The heading keeps its two blanks; "D" is its access key.
  ExpectCaption(13, 1, 31, "Device  Cd Command", 0, 1, 7);
  EXPECT_EQ(Cell(13, 1).bg, 9);
  EXPECT_EQ(Cell(1, 33).ch, ' ');
}

// The status lines print what they are given: an "&" is no access-key mark.
TEST_F(MainWindowTest, StatusLinesShowTheirTextsAsTheyAre) {
  StartUp();
  kova::MainKeyPanel panel(app, *program.main);
  for (const std::string text : {"Pressing: TV", "R&B: no answer", "&&&", "&"}) {
    panel.SetStatus1(text);
    panel.SetStatus2(text);
    EXPECT_EQ(Text(7, 2, 29), text);
    EXPECT_EQ(Text(8, 2, 29), text);
    EXPECT_EQ(Cell(7, 2).fg, Cell(7, 3).fg) << "no letter is drawn as an access key";
  }
}

TEST_F(MainWindowTest, PanelShowsItsTextsWithTheirAccessKeys) {
  StartUp();
  Main().frmConfiguration->SetVisible(true);
  ASSERT_GE(Find(6, 1, 31, "Configuration"), 0) << Screen().Dump();
  ExpectCaption(7, 3, 14, "Model", 0, 1, 0);
  ExpectCaption(7, 17, 13, "Display", 0, 1, 0);
  EXPECT_GE(Find(8, 5, 9, "6-DEV"), 0);
  EXPECT_GE(Find(9, 5, 10, "12-DEV"), 0);
  ExpectCaption(8, 19, 11, "COLOR", 0, 1, 0);
  ExpectCaption(9, 19, 11, "B & W", 0, 4, 0);
  ExpectCaption(11, 3, 27, "CommPort", 4, 0, 0);
  EXPECT_GE(Find(12, 4, 5, "1"), 0);
  EXPECT_GE(Find(12, 24, 5, "4"), 0);
  EXPECT_GE(Find(13, 9, 16, "User Defined"), 0);
  ExpectCaption(15, 6, 21, "Display WARNING", 8, 0, 0);
  const int button = app.DisplaySetting(setting::kButtonTextColour);
  ExpectCaption(18, 4, 8, "OK", 0, 1, button);
  ExpectCaption(18, 13, 8, "Save", 0, 1, button);
  ExpectCaption(18, 22, 8, "Cancel", 1, 0, button);
}

TEST_F(MainWindowTest, PanelStartsHiddenWithItsDesignChoices) {
  StartUp();
  EXPECT_FALSE(Main().frmConfiguration->Visible());
  EXPECT_TRUE(Main().optModel[0]->Value());
  EXPECT_TRUE(Main().optDisplay[0]->Value());
  EXPECT_TRUE(Main().optCommPort[0]->Value());
  EXPECT_EQ(Main().chkWARNING->Value(), 1);
  EXPECT_TRUE(Main().cmdOK->IsDefault());
  EXPECT_TRUE(Main().cmdCancel->IsCancel());
  EXPECT_FALSE(Main().lstCommand->Sorted());
}

TEST_F(MainWindowTest, ColourSchemeAtStartUp) {
  StartUp();
  for (const Paint& p : kPaints) {
    SCOPED_TRACE(std::string(p.name) + (p.index >= 0 ? std::to_string(p.index) : ""));
    const forms::Control* c = Main().Find(p.name, p.index);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->BackColor(), p.back);
    if (p.fore >= 0) {
      EXPECT_EQ(c->ForeColor(), p.fore);
    }
    EXPECT_EQ(c->TabIndex(), p.tabIndex);
  }
  // Until the scheme is first applied the window's own background is dark
  // grey, and the toolkit keeps its first settings.
  EXPECT_EQ(Main().BackColor(), 8);
  EXPECT_EQ(Cell(5, 33).bg, 8);
  EXPECT_EQ(Cell(24, 79).bg, 8);
  EXPECT_EQ(app.DisplaySetting(setting::kAccessKeyColour), 15);
  EXPECT_EQ(app.DisplaySetting(setting::kButtonTextColour), 0);
  EXPECT_EQ(app.DisplaySetting(setting::kDisabledColour), 8);
  EXPECT_EQ(app.DisplaySetting(setting::kThreeD), -1);
  EXPECT_EQ(app.DisplaySetting(setting::kShadow), -1);
  // What the cells show: labels, status lines, flasher, the keypad's frame.
  EXPECT_EQ(Cell(2, 2).bg, 7);
  EXPECT_EQ(Cell(7, 2).bg, 0);
  EXPECT_EQ(Cell(8, 2).bg, 0);
  EXPECT_EQ(Cell(1, 33).bg, 8);
  EXPECT_EQ(Cell(1, 45).bg, 8);
  EXPECT_EQ(Cell(15, 1).bg, 7);
}

TEST_F(MainWindowTest, BlackAndWhiteScheme) {
  StartUp({"/BW"});
  for (const Paint& p : kPaints) {
    SCOPED_TRACE(std::string(p.name) + (p.index >= 0 ? std::to_string(p.index) : ""));
    const forms::Control* c = Main().Find(p.name, p.index);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->BackColor(), p.bwBack);
    if (p.bwFore >= 0) {
      EXPECT_EQ(c->ForeColor(), p.bwFore);
    }
  }
  EXPECT_EQ(Main().BackColor(), 0);
  EXPECT_EQ(Main().ForeColor(), 7);
  for (int i = 2; i <= 49; ++i) EXPECT_EQ(Main().Button[i]->BackColor(), 7) << i;
  EXPECT_EQ(app.DisplaySetting(setting::kThreeD), 0);
  EXPECT_EQ(app.DisplaySetting(setting::kShadow), 0);
  EXPECT_EQ(app.DisplaySetting(setting::kButtonTextColour), 7);
  EXPECT_EQ(app.DisplaySetting(setting::kDisabledColour), 1);
  EXPECT_EQ(app.DisplaySetting(setting::kAccessKeyColour), 10);
  EXPECT_TRUE(Main().optDisplay[1]->Value());
  // The status lines stay white on black; the disabled Help button shows
  // its text in blue; the window's own cells are black.
  EXPECT_EQ(Cell(8, 2).bg, 0);
  EXPECT_EQ(Main().lblStatus2->ForeColor(), 15);
  const int helpAt = Find(11, 12, 10, "Help");
  ASSERT_GE(helpAt, 0);
  EXPECT_EQ(Cell(11, helpAt).fg, 1);
  EXPECT_EQ(Cell(5, 33).bg, 0);
  EXPECT_EQ(Cell(13, 1).bg, 0);
  ExpectCaption(11, 22, 10, "Exit", 1, 0, 7);
  EXPECT_EQ(Cell(11, Find(11, 22, 10, "Exit") + 1).fg, 10);
}

TEST_F(MainWindowTest, BackToColourMakesTheWindowLightGreyWithYellowAccessKeys) {
  StartUp({"/BW"});
  program.Settings.BlackWhite = kFalse;
  ApplyColourScheme(program.app, *program.main, program.Settings);
  for (const Paint& p : kPaints) {
    SCOPED_TRACE(std::string(p.name) + (p.index >= 0 ? std::to_string(p.index) : ""));
    const forms::Control* c = Main().Find(p.name, p.index);
    EXPECT_EQ(c->BackColor(), p.back);
    if (p.fore >= 0) {
      EXPECT_EQ(c->ForeColor(), p.fore);
    }
  }
  EXPECT_EQ(Main().BackColor(), 7);
  EXPECT_EQ(Cell(5, 33).bg, 7);
  EXPECT_EQ(Cell(24, 79).bg, 7);
  EXPECT_EQ(app.DisplaySetting(setting::kAccessKeyColour), 14);
  EXPECT_EQ(app.DisplaySetting(setting::kButtonTextColour), 0);
  EXPECT_EQ(app.DisplaySetting(setting::kDisabledColour), 8);
  // The three-dimensional look and the shadow are on again with the very
  // value they started with, the toolkit's true.
  EXPECT_EQ(app.DisplaySetting(setting::kThreeD), -1);
  EXPECT_EQ(app.DisplaySetting(setting::kShadow), -1);
  ExpectCaption(11, 1, 11, "Configure", 0, 1, 0);
  EXPECT_EQ(Cell(11, Find(11, 1, 11, "Configure")).fg, 14);
  // The keypad takes its model's colours again: "TV" is brown.
  EXPECT_EQ(Cell(KeyRow(4), KeyCol(4)).bg, 6);
}

TEST_F(MainWindowTest, TabRunsThroughTheKeysThenTheButtonsAndTheList) {
  StartUp();
  std::vector<std::string> expected;
  for (int i = 2; i <= 49; ++i) {
    if (Main().Button[i]->Visible()) expected.push_back("Button" + std::to_string(i));
  }
  ASSERT_EQ(expected.size(), 35u);
  expected.insert(expected.end(), {"cmdConfigure", "cmdExit", "lstCommand"});
  // From the list, Tab goes round to the first key.
  Main().lstCommand->SetFocus();
  std::vector<std::string> order = TabStops(static_cast<int>(expected.size()));
  EXPECT_EQ(order, expected);
}

TEST_F(MainWindowTest, TabStopsAtHelpWhenThereIsHelp) {
  UseHelp();
  StartUp({"/NW"});
  Main().cmdConfigure->SetFocus();
  EXPECT_EQ(TabStops(3), (std::vector<std::string>{"cmdHelp", "cmdExit", "lstCommand"}));
}

TEST_F(MainWindowTest, DeviceHeadingsAccessKeyFocusesTheCommandList) {
  StartUp();
  Main().cmdExit->SetFocus();
  app.Dispatch(forms::InputEvent::Key(key::kA + ('D' - 'A'), 0, forms::shift::kAlt));
  EXPECT_EQ(app.ActiveControl(), Main().lstCommand);
}

TEST_F(MainWindowTest, SplashWindow) {
  // What the splash shows is seen while start-up reads the help file.
  UseHelp().onRegister = [this] {
    const forms::Screen screen = app.Compose();
    EXPECT_EQ(screen.RowText(8).substr(16, 26), "KOVA \xF9 Lumarel: Loading...");
    for (int row = 7; row <= 9; ++row) {
      for (int col = 15; col <= 66; ++col) {
        EXPECT_FALSE(screen.At(row, col).desktop) << row << "," << col;
        EXPECT_EQ(screen.At(row, col).bg, 7) << row << "," << col;
      }
    }
    EXPECT_EQ(screen.At(8, 16).fg, 0);
    EXPECT_TRUE(screen.At(6, 15).desktop);
    EXPECT_TRUE(screen.At(10, 66).desktop);
    EXPECT_TRUE(screen.At(8, 14).desktop);
    EXPECT_TRUE(screen.At(8, 67).desktop);
  };
  const Startup& splash = *program.splash;
  EXPECT_EQ(splash.GetBorderStyle(), forms::BorderStyle::kNone);
  EXPECT_EQ(splash.Caption(), "Startup");
  StartUp({"/NW"});
  EXPECT_EQ(help->Registered().size(), 1u);
}

}  // namespace
}  // namespace kova::testing
