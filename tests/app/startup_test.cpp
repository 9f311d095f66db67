// Start-up and the way out: what the user sees at each step, what the
// settings select, the help seam, and the orderly end from Exit or from a
// terminal that goes away.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "app/messages.h"
#include "app/program.h"
#include "forms/application.h"
#include "forms/events.h"
#include "program_fixture.h"

namespace kova::testing {
namespace {

namespace key = forms::key;

// Runs the whole program on a headless terminal and checks what the screen, the settings panel,
// the focus, the help engine and the serial port look like at each stage up to the exit status.
// Tests that follow a run to its end give Run a list of steps: each step looks at the state while
// the program waits for input, then pushes the key or click that lets it go on, and when the steps
// run out the input ends. The others call StartUp and inspect what it leaves behind. Files,
// arguments and the help engine's behaviour have to be set up before either call, because start-up
// reads them.
class StartUpTest : public UiTest {
 protected:
  // The screen holds nothing of the program (after the end: cleared).
  bool ScreenIsClear() const {
    // This reads what the terminal itself shows, while MessageBoxShown composes a fresh picture
    // from the application's forms.
    const forms::Screen& shown = terminal.Shown();
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 80; ++col) {
        const forms::Cell& c = shown.At(row, col);
        // A cell counts as clear only as a blank on background 0. The foreground is not compared,
        // since it cannot be seen on a blank.
        if (c.ch != ' ' || c.bg != 0) return false;
      }
    }
    return true;
  }

  // A message box is up over the windows: its title is on the screen.
  bool MessageBoxShown() const {
    const forms::Screen screen = app.Compose();
    for (int row = 0; row < 25; ++row) {
      // The title is searched for row by row, so a box with any other title goes unnoticed.
      if (screen.RowText(row).find(kMessageTitle) != std::string::npos) return true;
    }
    return false;
  }

  // The position is fixed, so the click reaches Exit only once the main window is in its final
  // place with no box over it.
  void ClickExit() { terminal.PushClick(26, 11); }
};

TEST_F(StartUpTest, TheUserSeesOnlyTheSplashUntilTheWindowIsComplete) {
  // The hook runs in the middle of start-up, when the help file is handed to the engine. The
  // program does not wait for input there, so no step of Run could see this moment.
  UseHelp().onRegister = [this] {
    EXPECT_TRUE(SplashShown());
    EXPECT_FALSE(MainShown());
    EXPECT_FALSE(Main().frmButtons->Visible());
    // The settings and the version are in place by now.
    EXPECT_EQ(program.Settings.CommPort, 1);
    EXPECT_EQ(Main().lblVersion->Caption(), "Version 1.00");
  };
  // Set inside the step and checked after the run: if the warning never came up, the expectations
  // in the steps could not report that by themselves.
  bool warned = false;
  const int status = Run({
      [&] {
        // The warning, over the splash; the main window is still hidden.
        warned = MessageBoxShown();
        EXPECT_TRUE(warned);
        EXPECT_EQ(program.MessageCode, kMsgWarning);
        EXPECT_TRUE(SplashShown());
        EXPECT_FALSE(MainShown());
        // Enter answers the box; until then start-up cannot go on to show the main window.
        terminal.PushKey(key::kEnter, '\r');
      },
      [&] {
        // Start-up is over: the window at the top, the keypad shown, the splash gone.
        EXPECT_TRUE(MainShown());
        // The window begins at row 2, as UsageTest checks, and start-up moves it to 0.
        EXPECT_EQ(Main().Top(), 0);
        EXPECT_TRUE(Main().frmButtons->Visible());
        EXPECT_FALSE(program.splash->Loaded());
        EXPECT_FALSE(MessageBoxShown());
        EXPECT_NE(Screen().RowText(0).find("KOVA"), std::string::npos);
        EXPECT_TRUE(Main().cmdHelp->Enabled());
        ClickExit();
      },
  });
  EXPECT_TRUE(warned);
  EXPECT_EQ(status, 0);
  // One registered help file means exactly one close; the run without a help file expects none.
  EXPECT_EQ(help->Closes(), 1);
  EXPECT_EQ(terminal.ClearCount(), 1);
  EXPECT_TRUE(ScreenIsClear());
}

TEST_F(StartUpTest, WithoutFilesStartsOnTheDefaultsWithoutAWarning) {
  // The engine is in place but the folder holds no help file, so the test can show that nothing
  // was registered or closed.
  UseHelp(false);
  const int status = Run({[&] {
    EXPECT_TRUE(MainShown());
    // ShowWarning is still kTrue below. The box stays away because the warning goes with
    // registered help, not with the setting alone.
    EXPECT_FALSE(MessageBoxShown());
    const SettingsRecord& s = program.Settings;
    EXPECT_EQ(s.CommPort, 1);
    EXPECT_EQ(s.IRQ, 4);
    EXPECT_EQ(s.BaseIOAddress, 1016);
    EXPECT_EQ(s.Model, 6);
    EXPECT_EQ(s.BlackWhite, kFalse);
    EXPECT_EQ(s.ShowWarning, kTrue);
    EXPECT_EQ(s.DebugMode, kFalse);
    EXPECT_FALSE(Main().cmdHelp->Enabled());
    EXPECT_TRUE(help->Registered().empty());
    EXPECT_EQ(app.DisplaySetting(forms::setting::kDesktopFill), 0);
    ClickExit();
  }});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(help->Closes(), 0);
}

TEST_F(StartUpTest, AHelpFileTheEngineRefusesLeavesHelpOff) {
  // The file exists and is offered, so the attempt is recorded, but HelpRegistered stays false.
  // With help off there is no warning either, which is why StartUp gets through without a key to
  // answer a box.
  UseHelp().accept = false;
  StartUp();
  EXPECT_EQ(help->Registered(), std::vector<std::string>{program.PathOf("KOVA.HLP")});
  EXPECT_FALSE(program.HelpRegistered);
  EXPECT_FALSE(Main().cmdHelp->Enabled());
  EXPECT_FALSE(MessageBoxShown());
  EXPECT_TRUE(MainShown());
}

class UsageTest : public StartUpTest,
                  public ::testing::WithParamInterface<std::vector<std::string>> {};

// The usage text was asked for, so the status is 0. The main window must not be loaded or moved at
// any point on this path.
TEST_P(UsageTest, UsageMessageEndsTheProgramBeforeTheWindowIsShown) {
  bool sawBox = false;
  const int status = Run({[&] {
                           sawBox = MessageBoxShown();
                           EXPECT_EQ(program.MessageCode, kMsgUsage);
                           EXPECT_TRUE(SplashShown());
                           EXPECT_FALSE(MainShown());
                           terminal.PushKey(key::kEnter, '\r');
                         }},
                         GetParam());
  EXPECT_TRUE(sawBox);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(terminal.ClearCount(), 1);
  EXPECT_TRUE(ScreenIsClear());
  EXPECT_FALSE(Main().Loaded());
  EXPECT_FALSE(program.splash->Loaded());
  EXPECT_EQ(Main().Top(), 2) << "the window was never moved into place";
}

// Blanks around the option and empty arguments beside it make no difference: each of these lines
// comes down to a lone /?.
INSTANTIATE_TEST_SUITE_P(CommandLines, UsageTest,
                         ::testing::Values(std::vector<std::string>{"/?"},
                                           std::vector<std::string>{"  /?  "},
                                           std::vector<std::string>{"", "/?", " "}));

// /? means usage only when it stands alone. Next to /BW it is refused like any unknown option, and
// the status is 1 instead of 0.
TEST_F(StartUpTest, UsageTokenAmongOtherOptionsIsAnInvalidArgument) {
  const int status = Run({[&] {
                           EXPECT_EQ(program.MessageCode, kMsgArgInvalid);
                           EXPECT_FALSE(MainShown());
                           terminal.PushKey(key::kEnter, '\r');
                         }},
                         {"/?", "/BW"});
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(ScreenIsClear());
}

TEST_F(StartUpTest, AnErrorInTheSettingsFileEndsStartUpBeforeTheCommandLine) {
  // Port 9 is outside the standard ports 1 to 4. The /? passed below would end with the usage box
  // and status 0, so this message and status 1 prove that the file is read first.
  folder.Write("KOVA.INI", "COMMPORT=9\r\n");
  const int status = Run({[&] {
                           EXPECT_EQ(program.MessageCode, kMsgIniCommPort);
                           EXPECT_FALSE(MainShown());
                           terminal.PushKey(key::kEnter, '\r');
                         }},
                         {"/?"});
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(ScreenIsClear());
  EXPECT_TRUE(program.CommandLine.empty()) << "the command line was not looked at";
}

struct SettingsCase {
  const char* what;
  std::string settingsFile;  // empty: none
  std::vector<std::string> arguments;
  // Counted from 0: /C3 selects element 2, and the user-defined port, CommPort 5, selects element
  // 4.
  int port;          // the selected optCommPort element
  bool userDefined;  // optCommPort(4) enabled
  // 0 stands for model 6 and 1 for model 12.
  int model;         // the selected optModel element
  // 0 is colour and 1 is black and white.
  int display;       // the selected optDisplay element
  int warning;       // chkWARNING's value
  friend void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.what; }
};

class StartUpSettingsTest : public StartUpTest,
                            public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(StartUpSettingsTest, ThePanelShowsTheSettingsInForce) {
  const SettingsCase& c = GetParam();
  // The file has to be there before StartUp, which reads it once on the way.
  if (!c.settingsFile.empty()) folder.Write("KOVA.INI", c.settingsFile);
  // No help file is set up, so no warning box holds up start-up, even in the cases where the
  // warning is on.
  StartUp(c.arguments);
  ASSERT_TRUE(MainShown()) << Screen().Dump();
  // Checks all five elements, so a second selected port would fail as well as a missing one.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(Main().optCommPort[k]->Value(), k == c.port) << k;
  EXPECT_EQ(Main().optCommPort[4]->Enabled(), c.userDefined);
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(Main().optCommPort[k]->Enabled()) << k;
  EXPECT_EQ(Main().optModel[c.model]->Value(), true);
  // With two elements, 1 - model is the other one: for model 12 that is 1 - 1 = 0.
  EXPECT_EQ(Main().optModel[1 - c.model]->Value(), false);
  EXPECT_EQ(Main().optDisplay[c.display]->Value(), true);
  EXPECT_EQ(Main().optDisplay[1 - c.display]->Value(), false);
  EXPECT_EQ(Main().chkWARNING->Value(), c.warning);
  EXPECT_EQ(Main().frmButtons->Caption(), c.model == 1 ? "URC-5000" : "URC-4000");
  EXPECT_EQ(Main().BackColor(), c.display == 1 ? 0 : 8);
}

// The command line is applied after the file and wins. In "back to a standard port", IRQ=5 first
// selects the user-defined port, then /C2 selects element 1 and leaves element 4 disabled again.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpSettingsTest,
    ::testing::Values(
        SettingsCase{"defaults", "", {}, 0, false, 0, 0, 1},
        SettingsCase{"port", "", {"/C3"}, 2, false, 0, 0, 1},
        SettingsCase{"user port", "", {"/I5"}, 4, true, 0, 0, 1},
        SettingsCase{"user port from the file", "IRQ=5\r\n", {}, 4, true, 0, 0, 1},
        SettingsCase{"back to a standard port", "IRQ=5\r\n", {"/C2"}, 1, false, 0, 0, 1},
        SettingsCase{"twelve devices", "", {"/M12"}, 0, false, 1, 0, 1},
        SettingsCase{"file's model overridden", "MODEL=12\r\n", {"/M6"}, 0, false, 0, 0, 1},
        SettingsCase{"black and white", "BW=YES\r\n", {}, 0, false, 0, 1, 1},
        SettingsCase{"no warning", "", {"/nw"}, 0, false, 0, 0, 0},
        SettingsCase{"everything", "", {"/C4", "/M12", "/BW", "/NW"}, 3, false, 1, 1, 0}),
    [](const ::testing::TestParamInfo<SettingsCase>& param) {
      // Test names may hold only letters, digits and underscores, so "file's model overridden"
      // becomes "file_s_model_overridden".
      std::string name = param.param.what;
      for (char& ch : name) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// A test name for a command line: the letters and digits of its options, one
// underscore between them.
std::string OptionsName(const std::vector<std::string>& arguments) {
  std::string name;
  for (const std::string& argument : arguments) {
    // The underscore goes in only when something is already there: {"/NW", "/BW"} gives "NW_BW",
    // with none in front.
    if (!name.empty()) name += '_';
    for (char c : argument) {
      if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    }
  }
  // An empty test name is not allowed, so an empty command line needs a word of its own.
  return name.empty() ? "NoOptions" : name;
}

class FirstFocusTest : public StartUpTest,
                       public ::testing::WithParamInterface<std::vector<std::string>> {};

// The window is shown while its keypad is still hidden; the focus must not
// stay on Configure, where that first showing put it, but start where the
// tab order does: on the first key.
TEST_P(FirstFocusTest, TheFocusStartsOnTheFirstKey) {
  StartUp(GetParam());
  ASSERT_TRUE(MainShown());
  EXPECT_EQ(app.ActiveForm(), &Main());
  // Button[2] is the first key in the tab order, with /M12 as well as by default.
  EXPECT_EQ(app.ActiveControl(), Main().Button[2]);
  EXPECT_TRUE(Main().Button[2]->HasFocus());
  // From there Tab runs on through the keys, and back round to the list.
  app.Dispatch(forms::InputEvent::Key(key::kTab));
  EXPECT_EQ(app.ActiveControl(), Main().Button[3]);
  // The first Shift+Tab goes back from Button[3] to Button[2]; the second steps before the first
  // key and comes to the list.
  app.Dispatch(forms::InputEvent::Key(key::kTab, 0, forms::shift::kShift));
  app.Dispatch(forms::InputEvent::Key(key::kTab, 0, forms::shift::kShift));
  EXPECT_EQ(app.ActiveControl(), Main().lstCommand);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, FirstFocusTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"/M12"},
                                           std::vector<std::string>{"/BW"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& p) {
                           return OptionsName(p.param);
                         });

// Here a message box held the input during start-up, and closing it must not leave the focus
// anywhere else.
TEST_F(StartUpTest, AfterTheWarningTheFocusIsOnTheFirstKey) {
  UseHelp();
  const int status = Run({[&] { terminal.PushKey(key::kEnter, '\r'); },  // the warning
                          [&] {
                            EXPECT_TRUE(MainShown());
                            EXPECT_EQ(app.ActiveControl(), Main().Button[2]);
                            // Enter presses the focused key, and only that.
                            terminal.PushKey(key::kEnter, '\r');
                          },
                          [&] {
                            // The whole output is compared, so a key sent twice would show up as
                            // extra bytes. 0x1E is the 30 of the code.
                            EXPECT_EQ(driver.Written(), "\xBC\xBC\x1E");  // AUX1, code 30
                            ClickExit();
                          }});
  EXPECT_EQ(status, 0);
}

// In the current directory the help engine is handed the bare name, which is
// what its messages show the user.
TEST_F(StartUpTest, InTheCurrentDirectoryTheHelpFileIsRegisteredByItsName) {
  UseHelp();
  // The current directory belongs to the whole process, so it is put back right after StartUp,
  // before the checks, to keep later tests out of the scratch folder.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  // With "." as the work folder the expected path is "KOVA.HLP", with no "./" in front.
  program.workDir = ".";
  StartUp({"/NW"});
  std::filesystem::current_path(before);
  EXPECT_EQ(help->Registered(), std::vector<std::string>{"KOVA.HLP"});
  EXPECT_TRUE(program.HelpRegistered);
  EXPECT_TRUE(Main().cmdHelp->Enabled());
}

// An installed kova run from any folder finds the shipped help in its data
// folder; a KOVA.HLP in the working folder still comes first.
TEST_F(StartUpTest, WithoutAHelpFileHereTheInstalledOneIsUsed) {
  UseHelp(false);
  // A second folder, separate from the program's own, plays the installed data folder. It is a
  // local so that it lasts through StartUp and the checks.
  ScratchFolder installed;
  installed.Write("KOVA.HLP", ".TOPIC:\r\nContents\r\nShipped\r\n");
  program.shippedHelpFiles = {installed.Path() + "/KOVA.HLP"};
  StartUp({"/NW"});
  EXPECT_EQ(help->Registered(), std::vector<std::string>{installed.Path() + "/KOVA.HLP"});
  EXPECT_TRUE(Main().cmdHelp->Enabled());
}

TEST_F(StartUpTest, AHelpFileInTheWorkingFolderComesBeforeTheInstalledOne) {
  UseHelp();
  ScratchFolder installed;
  installed.Write("KOVA.HLP", ".TOPIC:\r\nContents\r\nShipped\r\n");
  program.shippedHelpFiles = {installed.Path() + "/KOVA.HLP"};
  StartUp({"/NW"});
  // The full list is compared, which also shows that the installed copy was not registered in
  // addition.
  EXPECT_EQ(help->Registered(), std::vector<std::string>{program.PathOf("KOVA.HLP")});
}

TEST_F(StartUpTest, NoWarningWhenTheUserTurnedItOff) {
  UseHelp();
  // StartUp is given no key to answer a box, so it reaches the main window only if /NW really
  // suppresses the warning.
  StartUp({"/NW"});
  EXPECT_TRUE(program.HelpRegistered);
  EXPECT_NE(program.MessageCode, kMsgWarning);
  EXPECT_TRUE(MainShown());
}

struct HelpCase {
  std::vector<std::string> arguments;
  HelpOptions expected;
  friend void PrintTo(const HelpCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.arguments);
  }
};

class ShowHelpTest : public StartUpTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(ShowHelpTest, HelpOpensAtItsContentsInTheWindowsColours) {
  UseHelp();
  StartUp(GetParam().arguments);
  // A click takes both the press and the release at the same place.
  app.Dispatch(forms::InputEvent::Mouse(forms::InputEvent::MouseAction::kPress, 1, 16, 11));
  app.Dispatch(forms::InputEvent::Mouse(forms::InputEvent::MouseAction::kRelease, 1, 16, 11));
  // Stops the test here if help did not open, because the next line reads the first entry.
  ASSERT_EQ(help->Options().size(), 1u);
  EXPECT_EQ(help->Options()[0], GetParam().expected);
  EXPECT_EQ(help->Topics(), std::vector<std::string>{"Contents"});
}

// Both cases pass /NW: with help registered, the warning would otherwise be in front of the window
// when the click arrives.
INSTANTIATE_TEST_SUITE_P(Schemes, ShowHelpTest,
                         ::testing::Values(HelpCase{{"/NW"}, {7, 0, 9, 15, 7, 15, 65}},
                                           HelpCase{{"/NW", "/BW"}, {0, 7, 0, 7, 0, 10, 65}}),
                         [](const ::testing::TestParamInfo<HelpCase>& p) {
                           return OptionsName(p.param.arguments);
                         });

TEST_F(StartUpTest, ExitClosesTheOpenPortAndClearsTheScreen) {
  // Pressing a key of the keypad opens the port, so the next step finds it open and leaves from
  // that state.
  const int status = Run({[&] { ClickKey(4); },
                          [&] {
                            EXPECT_TRUE(program.PortOpen());
                            EXPECT_TRUE(driver.IsOpen());
                            // The key code is counted from kA: 'X' - 'A' is 23, which together
                            // with Alt makes Alt+X, another way out than the Exit button.
                            terminal.PushKey(key::kA + ('X' - 'A'), 0, forms::shift::kAlt);
                          }});
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(program.PortOpen());
  EXPECT_FALSE(driver.IsOpen());
  EXPECT_EQ(terminal.ClearCount(), 1);
  EXPECT_TRUE(ScreenIsClear());
  EXPECT_FALSE(Main().Loaded());
}

TEST_F(StartUpTest, ATerminalThatGoesAwayEndsTheProgramInOrder) {
  UseHelp();
  // The steps run out while the port is open: the input ends.
  const int status = Run({[&] { terminal.PushKey(key::kEnter, '\r'); },  // the warning
                          [&] { ClickKey(4); }},
                         {});
  // Losing the terminal counts as a normal end: status 0, with the port, the help file and the
  // window closed as after Exit.
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(driver.IsOpen());
  EXPECT_FALSE(program.PortOpen());
  EXPECT_EQ(help->Closes(), 1);
  EXPECT_EQ(terminal.ClearCount(), 1);
  EXPECT_FALSE(Main().Loaded());
}

TEST_F(StartUpTest, ATerminalThatGoesAwayDuringStartUpEndsItToo) {
  UseHelp();
  // The warning box waits for input that never comes.
  const int status = Run({});
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(Main().Loaded());
  // The input ends while the splash is still up, so the way out has to unload it too.
  EXPECT_FALSE(program.splash->Loaded());
  EXPECT_EQ(terminal.ClearCount(), 1);
}

}  // namespace
}  // namespace kova::testing
