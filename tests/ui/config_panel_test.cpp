// The configuration panel, the command list and the keys of the main window's
// controls, driven through the whole program on the headless display.
#include "ui/config_panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "base/extended_code_item.h"
#include "forms/events.h"
#include "program_fixture.h"
#include "ui/command_list.h"
#include "ui/main_window.h"

namespace kova::testing {
namespace {

namespace key = forms::key;
using forms::InputEvent;

// Drives the whole program through queued keys and clicks, then checks three places: the settings
// record, the text on the headless screen and the calls that reached the fake serial driver. A
// test runs StartUp with its command-line switches first, usually opens the panel next, and then
// acts through Press and Choose, which let the program handle the input before they return.
// Changes in the panel take effect at once, so the tests look at the settings both before and
// after OK, Cancel or Save closes it.
class PanelTest : public UiTest {
 protected:
  // Clicks Configure as the user does: the focus on it and Enter.
  void OpenPanel() {
    Main().cmdConfigure->SetFocus();
    Press(key::kEnter);
  }

  void Press(int keyCode, uint8_t ch = 0, int shift = 0) {
    terminal.PushKey(keyCode, ch, shift);
    app.DoEvents();
  }

  // Selects an option as a click on it does: the focus moves there and Space.
  void Choose(forms::Control& control) {
    control.SetFocus();
    Press(key::kSpace, ' ');
  }

  bool PanelOpen() const { return program.main->frmConfiguration->Visible(); }
  int Status2Row() const { return 8; }
  // Reads the line from the screen, not from the label's caption, so the program must have drawn
  // the text before this is called.
  std::string Status1() { return Text(7, 2, 29); }

  std::vector<std::string> Captions(std::initializer_list<int> keys) {
    std::vector<std::string> captions;
    for (int i : keys) captions.push_back(Main().Button[i]->Caption());
    return captions;
  }
};

TEST_F(PanelTest, OpensFullSizeOverTheLeftColumnWithTheFocusOnTheModel) {
  StartUp({"/M12"});
  OpenPanel();
  const Kovamain& w = Main();
  EXPECT_TRUE(PanelOpen());
  EXPECT_EQ(w.frmConfiguration->Height(), 15);
  EXPECT_EQ(w.frmConfiguration->Width(), 31);
  EXPECT_EQ(w.frmConfiguration->Top(), 5);
  EXPECT_EQ(w.frmConfiguration->Left(), 0);
  // The casts give the four pointers, which have different control types, one common base type;
  // without them the braced list has no type to deduce.
  for (const forms::Control* hidden : {static_cast<const forms::Control*>(w.cmdConfigure),
                                       static_cast<const forms::Control*>(w.cmdExit),
                                       static_cast<const forms::Control*>(w.lblDevice),
                                       static_cast<const forms::Control*>(w.lstCommand)}) {
    EXPECT_FALSE(hidden->Visible()) << hidden->Name();
  }
  // Without help the disabled Help button stays where it is, under the panel.
  EXPECT_TRUE(w.cmdHelp->Visible());
  // The focus goes to the option of the model in force: /M12 selects index 1, while a start on
  // model 6 puts it on index 0.
  EXPECT_TRUE(w.optModel[1]->HasFocus());
  // Top and Left count from zero and Text from one, so the panel at 5, 0 has its title row at row
  // 6, column 1, and 31 is the panel's width.
  EXPECT_EQ(Text(6, 1, 31).find("Configuration") != std::string::npos, true) << Text(6, 1, 31);

  // Esc reaches Cancel: the panel closes with the focus on Configure.
  Press(key::kEscape);
  EXPECT_FALSE(PanelOpen());
  EXPECT_TRUE(w.cmdConfigure->Visible());
  EXPECT_TRUE(w.lstCommand->Visible());
  EXPECT_TRUE(w.cmdConfigure->HasFocus());
}

TEST_F(PanelTest, WithHelpTheHelpButtonGoesAndComesBackWithThePanel) {
  UseHelp();
  StartUp({"/NW"});
  OpenPanel();
  EXPECT_FALSE(Main().cmdHelp->Visible());
  EXPECT_TRUE(Main().optModel[0]->HasFocus());
  Press(key::kEnter);  // Enter reaches OK
  EXPECT_FALSE(PanelOpen());
  EXPECT_TRUE(Main().cmdHelp->Visible());
}

TEST_F(PanelTest, KeysAreRefusedWithAToneWhileThePanelIsOpen) {
  StartUp();
  OpenPanel();
  // Counted once the panel is open, so that only a tone from the refused key can make the
  // difference of one.
  const size_t tones = terminal.Tones().size();
  ClickKey(4);
  app.DoEvents();
  // The refusal comes before any use of the port: the driver is not even asked to open it.
  EXPECT_TRUE(driver.Calls().empty());
  ASSERT_EQ(terminal.Tones().size(), tones + 1);
  EXPECT_EQ(terminal.Tones().back().first, 300);
}

TEST_F(PanelTest, ModelChangesAtOnceAndCancelPutsItBack) {
  StartUp();
  OpenPanel();
  Choose(*Main().optModel[1]);
  EXPECT_EQ(program.Settings.Model, 12);
  // The model changes what the same button is: number 2 reads AUX1 on model 6 and TV on model 12,
  // and Cancel has to bring the old captions back along with the setting.
  EXPECT_EQ(Captions({2, 46}), (std::vector<std::string>{"TV", "F1"}));
  EXPECT_EQ(Main().frmButtons->Caption(), "URC-5000");

  Main().cmdCancel->SetFocus();
  Press(key::kEnter);
  EXPECT_EQ(program.Settings.Model, 6);
  EXPECT_EQ(Captions({2, 46}), (std::vector<std::string>{"AUX1", "\x11\x11"}));
  EXPECT_TRUE(Main().optModel[0]->Value());
  EXPECT_FALSE(PanelOpen());
}

TEST_F(PanelTest, OkKeepsEveryChangeForTheRunAndWritesNothing) {
  StartUp();
  OpenPanel();
  Choose(*Main().optDisplay[1]);
  EXPECT_EQ(program.Settings.BlackWhite, kTrue);
  EXPECT_EQ(Main().lblDevice->BackColor(), 0);  // recoloured at once
  Choose(*Main().chkWARNING);
  EXPECT_EQ(program.Settings.ShowWarning, kFalse);
  Main().cmdOK->SetFocus();
  Press(key::kEnter);
  EXPECT_FALSE(PanelOpen());
  EXPECT_EQ(program.Settings.BlackWhite, kTrue);
  EXPECT_EQ(program.Settings.ShowWarning, kFalse);
  // Only Save writes the settings file. After OK the new values live in program.Settings alone.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/KOVA.INI"));
}

// Cancel restores the one value that changed and touches nothing else.
struct CancelCase {
  const char* name;
  // A pointer to member lets one test body check a different setting in each case. The expected
  // value is the one in force after a plain start, and the function returns the control whose
  // choice changes it.
  int16_t SettingsRecord::*field;
  int16_t expected;
  std::function<forms::Control*(Kovamain&)> change;
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

class CancelTest : public PanelTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, PutsBackTheValueOfWhenThePanelOpened) {
  const CancelCase& c = GetParam();
  StartUp();
  const SettingsRecord before = program.Settings;
  OpenPanel();
  Choose(*c.change(Main()));
  // Proves that the choice did change the field; otherwise the check after Cancel would pass with
  // nothing to restore. In the Port case CommPort goes from 1 to 3 and back to 1.
  EXPECT_NE(program.Settings.*c.field, c.expected);
  Main().cmdCancel->SetFocus();
  Press(key::kEnter);
  EXPECT_EQ(program.Settings.*c.field, c.expected);
  const SettingsRecord& after = program.Settings;
  // The whole record is compared field by field, so a Cancel that restores the changed value but
  // disturbs a neighbour still fails.
  EXPECT_EQ(after.CommPort, before.CommPort);
  EXPECT_EQ(after.Model, before.Model);
  EXPECT_EQ(after.BlackWhite, before.BlackWhite);
  EXPECT_EQ(after.ShowWarning, before.ShowWarning);
  EXPECT_EQ(after.IRQ, before.IRQ);
  EXPECT_EQ(after.BaseIOAddress, before.BaseIOAddress);
  EXPECT_TRUE(Main().cmdConfigure->HasFocus());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CancelTest,
    ::testing::Values(CancelCase{"Model", &SettingsRecord::Model, 6,
                                 [](Kovamain& w) { return w.optModel[1]; }},
                      CancelCase{"Display", &SettingsRecord::BlackWhite, kFalse,
                                 [](Kovamain& w) { return w.optDisplay[1]; }},
                      CancelCase{"Port", &SettingsRecord::CommPort, 1,
                                 [](Kovamain& w) { return w.optCommPort[2]; }},
                      CancelCase{"Warning", &SettingsRecord::ShowWarning, kTrue,
                                 [](Kovamain& w) { return w.chkWARNING; }}),
    [](const ::testing::TestParamInfo<CancelCase>& p) { return std::string(p.param.name); });

TEST_F(PanelTest, AnotherPortClosesTheOpenOneAndCancelDoesNotReopenIt) {
  StartUp();
  ClickKey(4);
  app.DoEvents();
  ASSERT_TRUE(program.PortOpen());
  OpenPanel();
  // Option indexes are one below the port numbers: index 0 is port 1, already open here, and
  // choosing it must not close it.
  Choose(*Main().optCommPort[0]);  // the port in force: nothing happens
  EXPECT_TRUE(program.PortOpen());
  Choose(*Main().optCommPort[1]);
  EXPECT_FALSE(program.PortOpen());
  EXPECT_EQ(program.Settings.CommPort, 2);
  // Drops the calls made so far, so that the empty list below speaks for Cancel alone: it restores
  // the number 1 but leaves the port closed until a key needs it.
  driver.ClearCalls();
  Main().cmdCancel->SetFocus();
  Press(key::kEnter);
  EXPECT_EQ(program.Settings.CommPort, 1);
  EXPECT_FALSE(program.PortOpen());
  EXPECT_TRUE(driver.Calls().empty());
  // The next key opens COM1 again.
  ClickKey(4);
  app.DoEvents();
  ASSERT_FALSE(driver.Calls().empty());
  EXPECT_EQ(driver.Calls().front().args.front(), 1);
}

TEST_F(PanelTest, TheUserDefinedPortCannotBeChosenUnlessKovaStartedWithIt) {
  StartUp();
  OpenPanel();
  EXPECT_FALSE(Main().optCommPort[4]->Enabled());
  // A real mouse click at the control's place on the screen, one column in from its left edge,
  // shows that the disabled option ignores the user.
  terminal.PushClick(Main().optCommPort[4]->ScreenRect().left + 1,
                     Main().optCommPort[4]->ScreenRect().top);
  app.DoEvents();
  EXPECT_EQ(program.Settings.CommPort, 1);
  // Disabled controls draw in the toolkit's disabled colour.
  const forms::Rect r = Main().optCommPort[4]->ScreenRect();
  EXPECT_EQ(Cell(r.top, r.left + 4).fg, app.DisplaySetting(forms::setting::kDisabledColour));
}

// Started on the user-defined port, the panel can leave it and come back to
// it, by a click on "User Defined" (then OK) or by Cancel; either way the
// port is 5 again, with its IRQ.
class BackToTheUserPortTest : public PanelTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BackToTheUserPortTest, LeavesThePortAtFive) {
  const bool byCancel = GetParam();
  StartUp({"/I5"});
  // The case rests on this start: /I5 gives IRQ 5 and with it port 5, which is what makes the
  // fifth option available.
  ASSERT_EQ(program.Settings.CommPort, 5);
  OpenPanel();
  ASSERT_TRUE(Main().optCommPort[4]->Enabled());
  Choose(*Main().optCommPort[1]);
  EXPECT_EQ(program.Settings.CommPort, 2);
  if (byCancel) {
    Main().cmdCancel->SetFocus();
  } else {
    // This works only if the option stays enabled after the port was changed to 2, since what
    // counts is the port Kova started with.
    Choose(*Main().optCommPort[4]);
    EXPECT_EQ(program.Settings.CommPort, 5);
    Main().cmdOK->SetFocus();
  }
  // One Enter serves both ways, as it presses whichever button was given the focus above.
  Press(key::kEnter);
  EXPECT_FALSE(PanelOpen());
  EXPECT_EQ(program.Settings.CommPort, 5);
  // The IRQ has to survive the detour over port 2, or port 5 would come back without the setting
  // that defines it.
  EXPECT_EQ(program.Settings.IRQ, 5);
}

INSTANTIATE_TEST_SUITE_P(Ways, BackToTheUserPortTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& way) {
                           return std::string(way.param ? "Cancel" : "UserDefinedThenOk");
                         });

TEST_F(PanelTest, SaveWritesTheSettingsAndClosesThePanel) {
  StartUp();
  OpenPanel();
  Choose(*Main().optModel[1]);
  Main().cmdSave->SetFocus();
  // Both keys are queued before any event is handled, because the box opens while the first Enter
  // is still being dealt with. Press would handle that one alone and leave the box without a key.
  terminal.PushKey(key::kEnter);
  terminal.PushKey(key::kEnter);  // the "saved" box
  app.DoEvents();
  EXPECT_FALSE(PanelOpen());
  std::ifstream in(folder.Path() + "/KOVA.INI");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_THAT(text.str(), ::testing::HasSubstr("Model=12\r\n"));
}

// Shift and a letter on Configure shows a setting on the first status line.
struct DiagnosticCase {
  int keyCode;
  int shift;
  std::string shown;  // empty: the line is left alone
};

// The keys as they are named: CtrlShiftC, ShiftA, A.
std::string KeyName(const DiagnosticCase& c) {
  // The result is also the test's name, so it must be unique in the table and hold only letters
  // and digits: 'C' with both shifts gives CtrlShiftC, apart from ShiftC.
  std::string name;
  if (c.shift & forms::shift::kCtrl) name += "Ctrl";
  if (c.shift & forms::shift::kShift) name += "Shift";
  return name + static_cast<char>(c.keyCode);
}
void PrintTo(const DiagnosticCase& c, std::ostream* out) { *out << KeyName(c); }

class DiagnosticTest : public PanelTest, public ::testing::WithParamInterface<DiagnosticCase> {};

TEST_P(DiagnosticTest, ShowsTheSettingWithItsSign) {
  const DiagnosticCase& c = GetParam();
  StartUp({"/BW"});
  // A known text in the line tells a key that leaves it alone from one that clears it or writes
  // something else.
  Main().lblStatus1->SetCaption("before");
  Main().cmdConfigure->SetFocus();
  Press(c.keyCode, static_cast<uint8_t>(c.keyCode), c.shift);
  EXPECT_EQ(Status1(), c.shown.empty() ? "before" : c.shown);
  EXPECT_FALSE(PanelOpen());
}

constexpr int kShift = forms::shift::kShift;
constexpr int kCtrl = forms::shift::kCtrl;

// The numbers carry their sign column, hence two blanks in "Model:  6" but one in "Display: -1":
// the label ends in a blank and the number brings a blank or a minus. Display is -1 because /BW
// sets the flag to true, which is stored as -1.
INSTANTIATE_TEST_SUITE_P(
    Table, DiagnosticTest,
    ::testing::Values(
        DiagnosticCase{'A', kShift, "Base I/O:  1016"}, DiagnosticCase{'C', kShift, "CommPort:  1"},
        DiagnosticCase{'D', kShift, "Display: -1"}, DiagnosticCase{'I', kShift, "IRQ:  4"},
        DiagnosticCase{'M', kShift, "Model:  6"}, DiagnosticCase{'V', kShift, "Fake serial driver"},
        DiagnosticCase{'C', kShift | kCtrl, "CommPort:  1"}, DiagnosticCase{'A', 0, ""},
        DiagnosticCase{'B', kShift, ""}, DiagnosticCase{'M', kCtrl, ""}),
    [](const ::testing::TestParamInfo<DiagnosticCase>& p) { return KeyName(p.param); });

TEST(SignedNumber, LeadsWithABlankOrAMinus) {
  EXPECT_EQ(SignedNumber(1016), " 1016");
  // Zero counts as not negative and gets the blank.
  EXPECT_EQ(SignedNumber(0), " 0");
  EXPECT_EQ(SignedNumber(-1), "-1");
}

TEST_F(PanelTest, F1OnEveryControlOpensTheHelpOnlyWhenThereIsHelp) {
  UseHelp();
  StartUp({"/NW"});
  Kovamain& w = Main();
  auto f1On = [&](forms::Control& control) {
    control.SetFocus();
    // Without the focus on this control, F1 would go to another one and the count below would
    // prove nothing about it.
    EXPECT_TRUE(control.HasFocus()) << control.Name();
    const size_t before = help->Topics().size();
    Press(key::kF1);
    EXPECT_EQ(help->Topics().size(), before + 1) << control.Name();
  };
  w.lstCommand->AddItem(ExtendedCodeItem::Make("TV", "12", "X"));
  // These come before OpenPanel because the panel hides Configure, Exit and the command list, and
  // the controls of the second group belong to the panel.
  for (forms::Control* c : std::vector<forms::Control*>{w.Button[4], w.cmdConfigure, w.lstCommand,
                                                        w.cmdHelp, w.cmdExit}) {
    f1On(*c);
  }
  OpenPanel();
  for (forms::Control* c : std::vector<forms::Control*>{
           w.optModel[0], w.optModel[1], w.optDisplay[0], w.optDisplay[1], w.optCommPort[0],
           w.optCommPort[3], w.chkWARNING, w.cmdOK, w.cmdSave, w.cmdCancel}) {
    f1On(*c);
  }
  // F1 was also pressed on a remote key, Button[4], and must not have sent it.
  EXPECT_TRUE(driver.Calls().empty());

  // Without help F1 does nothing.
  w.cmdHelp->SetEnabled(false);
  // The topics opened earlier stay in the record, so the check compares counts and does not expect
  // an empty list.
  const size_t before = help->Topics().size();
  w.cmdOK->SetFocus();
  Press(key::kF1);
  EXPECT_EQ(help->Topics().size(), before);
}

// The command list: each item runs as four keys at the remote.
struct CommandCase {
  const char* name;
  int model;
  std::string device, code;
  std::string written;  // every byte at the port, preambles included
  std::string status1;  // the first status line at the end
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class CommandListTest : public PanelTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandListTest, SpaceRunsTheSelectedItem) {
  const CommandCase& c = GetParam();
  StartUp(c.model == 12 ? std::vector<std::string>{"/M12"} : std::vector<std::string>{});
  Main().lstCommand->AddItem(ExtendedCodeItem::Make(c.device, c.code, "Lamp"));
  Main().lstCommand->SetListIndex(0);
  Main().lstCommand->SetFocus();
  // What the first status line shows at each wait.
  std::vector<std::string> shown;
  // The whole command runs inside the single Press below, after which only the last message is
  // left. The hook redraws and reads the line at each wait, which catches the messages in between.
  clock.beforeWait = [&] {
    app.Refresh();
    shown.push_back(Status1());
  };
  Press(key::kSpace, ' ');
  EXPECT_EQ(driver.Written(), c.written);
  EXPECT_EQ(Status1(), c.status1);
  // An unknown device fails before the port is opened, so that case has no progress messages to
  // look for.
  if (!c.written.empty()) {
    EXPECT_THAT(shown, ::testing::Contains("Opening CommPort 1"));
    EXPECT_THAT(shown, ::testing::Contains(::testing::StartsWith("Pressing: ")));
  }
}

// The two bytes sent ahead of each key code. As a std::string it lets the table join the pieces
// with +, which two plain literals would not allow.
const std::string kBc = "\xBC\xBC";

// Keys go out one at a time, and a bad digit stops the run without taking back what was sent: "5"
// sends TV, A and 5 and then fails for want of a second digit, while "05" fails at its zero after
// TV and A. "50" is valid, as only a leading zero is refused. The code key follows the model: 0x3A
// on 6, 0x1D on 12.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandListTest,
    ::testing::Values(
        CommandCase{"TvTwelve", 6, "TV", "12",
                    kBc + "\x0E" + kBc + "\x3A" + kBc + "\x1A" + kBc + "\x13", "Pressing: 2"},
        CommandCase{"OneDigit", 6, "TV", "5", kBc + "\x0E" + kBc + "\x3A" + kBc + "\x11",
                    "Invalid Remote Code"},
        CommandCase{"LeadingZero", 6, "TV", "05", kBc + "\x0E" + kBc + "\x3A",
                    "Invalid Remote Code"},
        CommandCase{"TrailingZero", 6, "TV", "50",
                    kBc + "\x0E" + kBc + "\x3A" + kBc + "\x11" + kBc + "\x30", "Pressing: 0"},
        CommandCase{"UnknownDevice", 12, "AUX1", "12", "", "Device not found"},
        CommandCase{"TwelveDeviceAmp", 12, "AMP", "12",
                    kBc + "\x16" + kBc + "\x1D" + kBc + "\x1A" + kBc + "\x13", "Pressing: 2"}),
    [](const ::testing::TestParamInfo<CommandCase>& p) { return std::string(p.param.name); });

TEST_F(PanelTest, ADoubleClickRunsAnItemAndSpaceWithoutOneDoesNothing) {
  StartUp();
  Main().lstCommand->AddItem(ExtendedCodeItem::Make("CD", "12", "Disc"));
  Main().lstCommand->SetFocus();
  // The list does hold an item, so this tests a missing selection and not an empty list.
  Main().lstCommand->SetListIndex(-1);
  Main().lblStatus1->SetCaption("before");
  Press(key::kSpace, ' ');
  EXPECT_TRUE(driver.Calls().empty());
  EXPECT_EQ(Status1(), "before");

  const forms::Rect r = Main().lstCommand->ScreenRect();
  // The double click has to select the item as well as run it, since nothing was selected before.
  terminal.PushDoubleClick(r.left + 2, r.top);
  app.DoEvents();
  EXPECT_EQ(driver.Written(), kBc + "\x16" + kBc + "\x3A" + kBc + "\x1A" + kBc + "\x13");
}

TEST_F(PanelTest, TheCommandIsRefusedKeyByKeyWhileThePanelIsOpen) {
  StartUp();
  Main().lstCommand->AddItem(ExtendedCodeItem::Make("TV", "12", ""));
  Main().lstCommand->SetListIndex(0);
  OpenPanel();
  // Called directly because the open panel hides the list, so Space could not reach it. The
  // selected item is valid, which leaves the open panel as the reason that nothing gets to the
  // driver.
  RunCommandItem(Main(), program.Settings, *program.keys, clock);
  EXPECT_TRUE(driver.Calls().empty());
}

}  // namespace
}  // namespace kova::testing
