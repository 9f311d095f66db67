// The start-up messages, the settings file and the command line as the
// program runs them: a real Program on the headless display, with every
// message box read off the screen and answered by the test.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/messages.h"
#include "app/program.h"
#include "app/settings_file.h"
#include "as_user.h"
#include "base/extended_code_item.h"
#include "base/number_rule.h"
#include "base/settings_record.h"
#include "forms/application.h"
#include "forms/events.h"
#include "forms/term/headless_terminal.h"
#include "link/fake_serial_driver.h"
#include "link/virtual_tick_clock.h"
#include "temp_folder.h"
#include "ui/main_window.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
namespace setting = forms::setting;

// What was on the screen while one message box waited for its answer.
struct Box {
  std::vector<std::string> rows;
  int accessKey = 0;
  int buttonText = 0;
  int titleBack = 0;
  int titleFore = 0;

  bool Shows(const std::string& text) const {
    for (const std::string& row : rows) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string Picture() const {
    std::string picture;
    for (const std::string& row : rows) picture += row + "\n";
    return picture;
  }
};

std::tm FixedTime() {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  return t;
}

class ProgramTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    program_ = MakeProgram();
    // Every box waits for input: note what it shows and give it the next
    // answer. With no answer left the display closes and the test fails.
    terminal_.SetIdleHandler([this] {
      if (boxes_.size() >= answers_.size()) return;
      Box box;
      for (int row = 0; row < forms::kScreenRows; ++row) box.rows.push_back(terminal_.RowText(row));
      box.accessKey = app_.DisplaySetting(setting::kAccessKeyColour);
      box.buttonText = app_.DisplaySetting(setting::kButtonTextColour);
      box.titleBack = app_.DisplaySetting(setting::kTitleBackColour);
      box.titleFore = app_.DisplaySetting(setting::kTitleForeColour);
      boxes_.push_back(std::move(box));
      terminal_.PushKey(answers_[boxes_.size() - 1]);
    });
  }
  std::unique_ptr<Program> MakeProgram() {
    auto program = std::make_unique<Program>(app_, driver_, clock_);
    program->workDir = folder_.string();
    // Only the scratch folder's settings file, never the user's own.
    program->otherSettingsFiles.clear();
    program->localTime = FixedTime;
    ResetSettings(program->Settings);
    return program;
  }

  // The boxes to come are answered with these keys, in order.
  void Answer(std::initializer_list<int> keys) { answers_.assign(keys); }

  // Runs `step`, which must end the program; returns its exit status.
  template <class Step>
  int RunToTheEnd(Step step) {
    try {
      step();
    } catch (const ProgramEnded& ended) {
      return ended.status;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }

  std::vector<std::string> Items(const Program& program) const {
    std::vector<std::string> items;
    for (int i = 0; i < program.main->lstCommand->ListCount(); ++i) {
      items.push_back(program.main->lstCommand->List(i));
    }
    return items;
  }

  forms::term::HeadlessTerminal terminal_;
  forms::Application app_{terminal_};
  link::VirtualTickClock clock_;
  link::FakeSerialDriver driver_{clock_};
  std::unique_ptr<Program> program_;
  std::vector<int> answers_;
  std::vector<Box> boxes_;
};

constexpr int kOk = forms::key::kSpace;
constexpr int kCancel = forms::key::kEscape;

using ShowMessageTest = ProgramTest;

TEST_F(ShowMessageTest, CommandLineErrorShowsTheHintAndEndsTheProgram) {
  Answer({kOk});
  program_->MessageCode = 1;
  // An error ends the program as a failure, and the shell gets its one line.
  EXPECT_EQ(RunToTheEnd([&] { ShowMessage(*program_); }), 1);
  EXPECT_EQ(program_->errorLine,
            "ERROR: Invalid CommPort specified on Command Line (kova --help lists the options)")
      << "in the shell the options are asked for with --help";
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].Shows(kMessageTitle)) << boxes_[0].Picture();
  EXPECT_TRUE(boxes_[0].Shows("ERROR: Invalid CommPort specified on Command Line"));
  EXPECT_TRUE(boxes_[0].Shows("Use /? argument to view Command Line Arguments"));
  EXPECT_GT(terminal_.ClearCount(), 0);
}

TEST_F(ShowMessageTest, SettingsFileErrorHasNoHint) {
  Answer({kOk});
  program_->MessageCode = 11;
  EXPECT_EQ(RunToTheEnd([&] { ShowMessage(*program_); }), 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].Shows("ERROR: Invalid CommPort specified in KOVA.INI"));
  EXPECT_FALSE(boxes_[0].Shows("Use /?"));
  EXPECT_EQ(program_->errorLine, "ERROR: Invalid CommPort specified in KOVA.INI")
      << "the options are not at fault";
}

TEST_F(ShowMessageTest, UsageEndsTheProgram) {
  Answer({kOk});
  program_->MessageCode = 0;
  EXPECT_EQ(RunToTheEnd([&] { ShowMessage(*program_); }), 0);
  EXPECT_EQ(program_->errorLine, "") << "the usage the user asked for is no error";
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].Shows("Command Line Arguments:"));
  EXPECT_TRUE(boxes_[0].Shows(" /NW \xF9 Suppress Warning"));
}

TEST_F(ShowMessageTest, WarningReturnsAndPutsBlackAndWhiteColoursBack) {
  Answer({kOk});
  program_->Settings.BlackWhite = kTrue;
  app_.SetDisplaySetting(setting::kButtonTextColour, 3);
  app_.SetDisplaySetting(setting::kAccessKeyColour, 4);
  program_->MessageCode = 97;
  ShowMessage(*program_);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].Shows("'WARNING' within the online HELP"));
  EXPECT_EQ(boxes_[0].buttonText, 0);
  EXPECT_EQ(boxes_[0].accessKey, 15);
  EXPECT_EQ(app_.DisplaySetting(setting::kButtonTextColour), 7);
  EXPECT_EQ(app_.DisplaySetting(setting::kAccessKeyColour), 10);
}

TEST_F(ShowMessageTest, WarningInColourChangesNoColour) {
  Answer({kOk});
  app_.SetDisplaySetting(setting::kButtonTextColour, 3);
  app_.SetDisplaySetting(setting::kAccessKeyColour, 4);
  program_->MessageCode = 97;
  ShowMessage(*program_);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].buttonText, 3);
  EXPECT_EQ(boxes_[0].accessKey, 4);
  EXPECT_EQ(app_.DisplaySetting(setting::kButtonTextColour), 3);
  EXPECT_EQ(app_.DisplaySetting(setting::kAccessKeyColour), 4);
}

using ReadSettingsFileTest = ProgramTest;

TEST_F(ReadSettingsFileTest, AppliesTheFileAndFillsTheCommandList) {
  Put("KOVA.INI",
      "; settings\r\nbw = yes\r\nCODE=TV,12,Living room lamp\nIRQ=7\r\n"
      "CODE=SATELLITE,A12,A very long description");  // no final line end
  ReadSettingsFile(*program_);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(program_->Settings.BlackWhite, kTrue);
  EXPECT_EQ(program_->Settings.CommPort, 5);
  EXPECT_EQ(program_->Settings.IRQ, 7);
  EXPECT_EQ(Items(*program_),
            (std::vector<std::string>{"TV    12 LIVING ROOM LAMP", "SATEL 12 A VERY LONG DESC"}));
}

TEST_F(ReadSettingsFileTest, LooksForTheExactName) {
  Put("kova.ini", "MODEL=8\r\n");
  ReadSettingsFile(*program_);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(program_->Settings.Model, 6);
}

TEST_F(ReadSettingsFileTest, FirstBadLineShowsItsErrorAndEndsTheProgram) {
  Answer({kOk});
  Put("KOVA.INI", "CODE=TV,1,A\r\nMODEL=8\r\nCODE=VCR,2,B\r\n");
  EXPECT_EQ(RunToTheEnd([&] { ReadSettingsFile(*program_); }), 1);
  EXPECT_EQ(program_->errorLine, "ERROR: Invalid Model specified in KOVA.INI (line 2: MODEL=8)");
  EXPECT_EQ(program_->MessageCode, 14);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].Shows("ERROR: Invalid Model specified in KOVA.INI"));
}

// A KOVA.INI that cannot be read: the box has no better code than an invalid
// directive, the line left for the shell says why.
TEST_F(ReadSettingsFileTest, AKovaIniThatCannotBeReadIsAnInvalidDirectiveWithItsReason) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    const char* line;
  };
  const Case cases[] = {
      {"folder", [](const std::string& p) { fs::create_directory(p); },
       "ERROR: Invalid KOVA.INI directive (KOVA.INI: Is a directory)"},
      {"100,000 CODE lines",
       [](const std::string& p) {
         std::ofstream out(p, std::ios::binary);
         for (int i = 0; i < 100000; ++i) out << "CODE=TV,12,LIVING ROOM\r\n";
       },
       "ERROR: Invalid KOVA.INI directive (KOVA.INI: larger than 1 MiB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    Answer({kOk});
    fs::remove_all(PathOf("KOVA.INI"));
    c.make(PathOf("KOVA.INI"));
    std::unique_ptr<Program> program = MakeProgram();
    EXPECT_EQ(RunToTheEnd([&] { ReadSettingsFile(*program); }), 1);
    EXPECT_EQ(program->errorLine, c.line);
    EXPECT_EQ(program->MessageCode, 16);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].Shows("ERROR: Invalid KOVA.INI directive"));
  }
}

using ParseCommandLineTest = ProgramTest;

TEST_F(ParseCommandLineTest, AppliesGoodOptions) {
  program_->CommandLine = "/C2 /BW ";
  ParseCommandLine(*program_);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(program_->Settings.CommPort, 2);
  EXPECT_EQ(program_->Settings.BlackWhite, kTrue);
}

TEST_F(ParseCommandLineTest, BadOptionShowsItsErrorAndEndsTheProgram) {
  Answer({kOk});
  program_->CommandLine = "/C2 /M8 /BW ";
  EXPECT_EQ(RunToTheEnd([&] { ParseCommandLine(*program_); }), 1);
  EXPECT_EQ(program_->MessageCode, 4);
  EXPECT_EQ(program_->Settings.CommPort, 2);
  EXPECT_EQ(program_->Settings.BlackWhite, kFalse);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].Shows("ERROR: Invalid Model specified on Command Line"));
  EXPECT_TRUE(boxes_[0].Shows("Use /? argument to view Command Line Arguments"));
}

class WriteSettingsFileTest : public ProgramTest {
 protected:
  // The user-defined port, black and white, no warning, one command.
  void UseTheUserPortExample(Program& program) {
    program.Settings.CommPort = 5;
    program.Settings.IRQ = 7;
    program.Settings.BaseIOAddress = 744;
    program.Settings.Model = 12;
    program.Settings.BlackWhite = kTrue;
    program.Settings.ShowWarning = kFalse;
    program.main->lstCommand->AddItem(ExtendedCodeItem::Make("TV", "12", "LIVING ROOM LAMP"));
  }
};

const char* const kUserPortFile =
    ";\r\n"
    ";KOVA.INI File Created: 03-07-2024 09:05:03\r\n"
    ";\r\n"
    "; All Lines prefixed with ; are ignored\r\n"
    "; Program Options\r\n"
    "; ---------------\r\n"
    "; CommPort=1,2,3 OR 4  DEFAULT=1\r\n"
    "; Model=6 or 12        DEFAULT=6\r\n"
    "; BW=YES or NO         DEFAULT=NO (Colour)\r\n"
    "; WARNING=YES or NO    DEFAULT=YES\r\n"
    ";\r\n"
    "Model=12\r\n"
    "BW=YES\r\n"
    "WARNING=NO\r\n"
    ";\r\n"
    "; User Defined CommPort\r\n"
    "; ---------------------\r\n"
    "; IRQ and Base_IO_Address apply to User Defined CommPort ONLY\r\n"
    ";\r\n"
    "; IRQ=1-15                 DEFAULT=4; IF Base_IO_Address is set\r\n"
    "; Base_IO_Address=nnnn(n)  DEFAULT=1016; IF IRQ is set\r\n"
    ";\r\n"
    "; NOTE: The presence of either IRQ or Base_IO_Address in the\r\n"
    ";       INI file will enable the 'User Defined CommPort'\r\n"
    ";\r\n"
    "IRQ=7\r\n"
    "Base_IO_Address=744\r\n"
    ";\r\n"
    "; Extended Remote Codes\r\n"
    "; ---------------------\r\n"
    ";\r\n"
    "; The codes applicable to your I/R devices can be found in your\r\n"
    "; your remote control's manual.  These codes range from A10 - 78\r\n"
    ";\r\n"
    "CODE=TV,12,LIVING ROOM LAMP\r\n"
    ";\r\n"
    "; End of KOVA.INI (09:05:03)\r\n";

TEST_F(WriteSettingsFileTest, WritesTheWholeFileAndSaysSo) {
  Answer({kOk});
  UseTheUserPortExample(*program_);
  app_.SetDisplaySetting(setting::kButtonTextColour, 3);
  app_.SetDisplaySetting(setting::kAccessKeyColour, 4);
  WriteSettingsFile(*program_);
  EXPECT_EQ(Get("KOVA.INI"), kUserPortFile);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].Shows("KOVA Options saved to KOVA.INI")) << boxes_[0].Picture();
  EXPECT_TRUE(boxes_[0].Shows("Information"));
  // Black and white: bright buttons while the box is up, the scheme's after.
  EXPECT_EQ(boxes_[0].buttonText, 0);
  EXPECT_EQ(boxes_[0].accessKey, 15);
  EXPECT_EQ(app_.DisplaySetting(setting::kButtonTextColour), 7);
  EXPECT_EQ(app_.DisplaySetting(setting::kAccessKeyColour), 10);
}

TEST_F(WriteSettingsFileTest, ColourBoxesHaveALightRedTitleBarThatIsPutBack) {
  Answer({kOk});
  app_.SetDisplaySetting(setting::kTitleBackColour, 1);
  app_.SetDisplaySetting(setting::kTitleForeColour, 14);
  WriteSettingsFile(*program_);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].titleBack, 12);
  EXPECT_EQ(boxes_[0].titleFore, 15);
  EXPECT_EQ(app_.DisplaySetting(setting::kTitleBackColour), 1);
  EXPECT_EQ(app_.DisplaySetting(setting::kTitleForeColour), 14);
}

TEST_F(WriteSettingsFileTest, ReadsBackWhatItWrote) {
  Answer({kOk});
  UseTheUserPortExample(*program_);
  program_->main->lstCommand->AddItem(ExtendedCodeItem::Make("VCR", "7", "A,B"));
  WriteSettingsFile(*program_);

  std::unique_ptr<Program> next = MakeProgram();
  ReadSettingsFile(*next);
  EXPECT_EQ(next->Settings.CommPort, 5);
  EXPECT_EQ(next->Settings.IRQ, 7);
  EXPECT_EQ(next->Settings.BaseIOAddress, 744);
  EXPECT_EQ(next->Settings.Model, 12);
  EXPECT_EQ(next->Settings.BlackWhite, kTrue);
  EXPECT_EQ(next->Settings.ShowWarning, kFalse);
  EXPECT_EQ(Items(*next), Items(*program_));
}

TEST_F(WriteSettingsFileTest, AsksBeforeOverwritingAndCancelLeavesTheFile) {
  Answer({kCancel});
  Put("KOVA.INI", "MODEL=12\r\n");
  WriteSettingsFile(*program_);
  EXPECT_EQ(Get("KOVA.INI"), "MODEL=12\r\n");
  ASSERT_EQ(boxes_.size(), 1u);
  const Box& question = boxes_[0];
  EXPECT_TRUE(question.Shows("INI File Exists")) << question.Picture();
  EXPECT_TRUE(question.Shows("An KOVA.INI File already exists."));
  EXPECT_TRUE(question.Shows("Do you wish to OVERWRITE this"));
  EXPECT_TRUE(question.Shows("file with the current settings?"));
  EXPECT_EQ(Names(), std::vector<std::string>{"KOVA.INI"});
}

TEST_F(WriteSettingsFileTest, OkAtTheQuestionOverwrites) {
  Answer({kOk, kOk});
  Put("KOVA.INI", "MODEL=12\r\n");
  WriteSettingsFile(*program_);
  EXPECT_NE(Get("KOVA.INI").find("CommPort=1\r\nModel=6\r\n"), std::string::npos);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_TRUE(boxes_[1].Shows("KOVA Options saved to KOVA.INI"));
}

// A KOVA.INI the user may not write is not saved behind its permissions:
// after the question the error box gives the system's words, and the file
// is as it was. The status tells which check failed.
TEST_F(WriteSettingsFileTest, AFileTheUserMayNotWriteIsRefused) {
  Answer({kOk, kOk});
  Put("KOVA.INI", "MODEL=12\r\n");
  ASSERT_EQ(chown(PathOf("KOVA.INI").c_str(), SavingUser(), SavingGroup()), 0);
  ASSERT_EQ(chmod(PathOf("KOVA.INI").c_str(), 0444), 0);
  ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
  const int failed = RunAsSavingUser([&] {
    WriteSettingsFile(*program_);
    if (boxes_.size() != 2) return 1;
    if (!boxes_[0].Shows("INI File Exists")) return 2;
    if (!boxes_[1].Shows("KOVA.INI Write Error")) return 3;
    if (!boxes_[1].Shows("Permission denied")) return 4;
    if (!boxes_[1].Shows("Aborting File Save...")) return 5;
    return 0;
  });
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(Get("KOVA.INI"), "MODEL=12\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"KOVA.INI"});
}

// A KOVA.INI whose owner has made it read-only is refused to every saver:
// root too, who could write it, is told "Permission denied" after the
// question, and the file is as it was.
TEST_F(WriteSettingsFileTest, AReadOnlyFileIsRefusedEvenToRoot) {
  Answer({kOk, kOk});
  Put("KOVA.INI", "MODEL=12\r\n");
  ASSERT_EQ(chmod(PathOf("KOVA.INI").c_str(), 0444), 0);
  WriteSettingsFile(*program_);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_TRUE(boxes_[0].Shows("INI File Exists"));
  EXPECT_TRUE(boxes_[1].Shows("KOVA.INI Write Error")) << boxes_[1].Picture();
  EXPECT_TRUE(boxes_[1].Shows("Permission denied"));
  EXPECT_TRUE(boxes_[1].Shows("Aborting File Save..."));
  EXPECT_EQ(Get("KOVA.INI"), "MODEL=12\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"KOVA.INI"});
}

struct SaveColoursCase {
  bool blackWhite;
  // The colours while each box is up, and after the save.
  int titleBack, titleFore, buttonText, accessKey;
  int titleBackAfter, titleForeAfter, buttonTextAfter, accessKeyAfter;
};

std::string ModeName(const SaveColoursCase& c) { return c.blackWhite ? "BlackAndWhite" : "Colour"; }
void PrintTo(const SaveColoursCase& c, std::ostream* out) { *out << ModeName(c); }

class SaveColoursTest : public WriteSettingsFileTest,
                        public testing::WithParamInterface<SaveColoursCase> {};

// Every box of a save, the question, the success and the error, gets the
// message colours of its display mode, and the screen gets its colours back.
TEST_P(SaveColoursTest, EveryBoxOfTheSaveHasTheMessageColours) {
  const SaveColoursCase& c = GetParam();
  program_->Settings.BlackWhite = c.blackWhite ? kTrue : kFalse;
  app_.SetDisplaySetting(setting::kTitleBackColour, 1);
  app_.SetDisplaySetting(setting::kTitleForeColour, 14);
  app_.SetDisplaySetting(setting::kButtonTextColour, 3);
  app_.SetDisplaySetting(setting::kAccessKeyColour, 4);
  Answer({kOk, kOk, kOk});
  Put("KOVA.INI", "MODEL=12\r\n");
  WriteSettingsFile(*program_);
  program_->workDir = PathOf("gone");
  WriteSettingsFile(*program_);

  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_TRUE(boxes_[0].Shows("INI File Exists")) << boxes_[0].Picture();
  EXPECT_TRUE(boxes_[1].Shows("Information")) << boxes_[1].Picture();
  EXPECT_TRUE(boxes_[2].Shows("KOVA.INI Write Error")) << boxes_[2].Picture();
  for (const Box& box : boxes_) {
    EXPECT_EQ(box.titleBack, c.titleBack) << box.Picture();
    EXPECT_EQ(box.titleFore, c.titleFore) << box.Picture();
    EXPECT_EQ(box.buttonText, c.buttonText) << box.Picture();
    EXPECT_EQ(box.accessKey, c.accessKey) << box.Picture();
  }
  EXPECT_EQ(app_.DisplaySetting(setting::kTitleBackColour), c.titleBackAfter);
  EXPECT_EQ(app_.DisplaySetting(setting::kTitleForeColour), c.titleForeAfter);
  EXPECT_EQ(app_.DisplaySetting(setting::kButtonTextColour), c.buttonTextAfter);
  EXPECT_EQ(app_.DisplaySetting(setting::kAccessKeyColour), c.accessKeyAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SaveColoursTest,
    testing::Values(
        // Colour: a white on light red title bar, then the title bar as it was.
        SaveColoursCase{false, 12, 15, 3, 4, 1, 14, 3, 4},
        // Black and white: black button text and bright access keys, then the
        // scheme's grey and light green.
        SaveColoursCase{true, 1, 14, 0, 15, 1, 14, 7, 10}),
    [](const testing::TestParamInfo<SaveColoursCase>& p) { return ModeName(p.param); });

struct UnwritableCase {
  const char* folder;  // inside the test's folder
  const char* error;   // the system's description
};

void PrintTo(const UnwritableCase& c, std::ostream* out) { *out << c.folder << ": " << c.error; }

class UnwritableFolderTest : public WriteSettingsFileTest,
                             public testing::WithParamInterface<UnwritableCase> {};

// Folders that fail for root as well: one that is not there, and a file
// where the folder should be.
TEST_P(UnwritableFolderTest, ShowsTheErrorAndAborts) {
  Answer({kOk});
  Put("file", "");
  program_->workDir = PathOf(GetParam().folder);
  WriteSettingsFile(*program_);
  ASSERT_EQ(boxes_.size(), 1u);
  const Box& box = boxes_[0];
  EXPECT_TRUE(box.Shows("KOVA.INI Write Error")) << box.Picture();
  EXPECT_TRUE(box.Shows(GetParam().error));
  EXPECT_TRUE(box.Shows("Aborting File Save..."));
  EXPECT_FALSE(fs::exists(PathOf("gone")));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableFolderTest,
                         testing::Values(UnwritableCase{"gone", "No such file or directory"},
                                         UnwritableCase{"file", "Not a directory"}),
                         [](const testing::TestParamInfo<UnwritableCase>& p) {
                           return std::string(p.param.folder);
                         });

// A full disk, as a file size limit in a child process: the error box names
// it and the old file stays whole. The child's exit status says what it saw.
TEST_F(WriteSettingsFileTest, FullDiskShowsTheErrorAndKeepsTheOldFile) {
  Answer({kOk, kOk});
  const std::string old = "MODEL=12\r\nBW=YES\r\n";
  Put("KOVA.INI", old);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{200, 200};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    WriteSettingsFile(*program_);
    if (boxes_.size() != 2) _exit(11);
    if (!boxes_[1].Shows("KOVA.INI Write Error")) _exit(12);
    if (!boxes_[1].Shows("File too large")) _exit(13);
    if (!boxes_[1].Shows("Aborting File Save...")) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Get("KOVA.INI"), old);
  EXPECT_EQ(Names(), std::vector<std::string>{"KOVA.INI"});
}

// HOME is the scratch folder while it lives, so that the user's settings
// file is shown as "~/..." and fits a box.
class HomeIsTheFolder {
 public:
  explicit HomeIsTheFolder(const std::string& folder) {
    if (const char* home = getenv("HOME")) saved_ = home;
    setenv("HOME", folder.c_str(), 1);
  }
  ~HomeIsTheFolder() {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  HomeIsTheFolder(const HomeIsTheFolder&) = delete;
  HomeIsTheFolder& operator=(const HomeIsTheFolder&) = delete;

 private:
  std::optional<std::string> saved_;
};

using SettingsPlaceTest = ProgramTest;

// With no KOVA.INI in the work folder the user's own is read (and the
// machine's only when the user has none); Save asks about that file and
// writes it back, naming it, and the work folder stays without one.
TEST_F(SettingsPlaceTest, TheUsersFileIsReadAndSavedBackWhenTheFolderHasNone) {
  HomeIsTheFolder home(folder_.string());
  fs::create_directories(PathOf(".config/kova"));
  fs::create_directories(PathOf("etc"));
  Put(".config/kova/KOVA.INI", "MODEL=12\r\n");
  Put("etc/KOVA.INI", "BW=YES\r\n");
  const std::vector<std::string> others = {PathOf(".config/kova/KOVA.INI"), PathOf("etc/KOVA.INI")};
  program_->otherSettingsFiles = others;
  ReadSettingsFile(*program_);
  EXPECT_EQ(program_->Settings.Model, 12);
  EXPECT_EQ(program_->Settings.BlackWhite, kFalse) << "the machine's file is not read as well";
  EXPECT_EQ(program_->settingsFile.path, PathOf(".config/kova/KOVA.INI"));

  Answer({kOk, kOk});
  WriteSettingsFile(*program_);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_TRUE(boxes_[0].Shows("An ~/.config/kova/KOVA.INI File already exists."))
      << boxes_[0].Picture();
  EXPECT_TRUE(boxes_[1].Shows("KOVA Options saved to ~/.config/kova/KOVA.INI"))
      << boxes_[1].Picture();
  EXPECT_NE(Get(".config/kova/KOVA.INI").find("\r\nModel=12\r\n"), std::string::npos);
  EXPECT_EQ(Get("etc/KOVA.INI"), "BW=YES\r\n");
  EXPECT_FALSE(fs::exists(PathOf("KOVA.INI")));

  // Only the machine's file: that one is read.
  fs::remove(PathOf(".config/kova/KOVA.INI"));
  std::unique_ptr<Program> machine = MakeProgram();
  machine->otherSettingsFiles = others;
  ReadSettingsFile(*machine);
  EXPECT_EQ(machine->Settings.BlackWhite, kTrue);
  EXPECT_EQ(machine->settingsFile.path, PathOf("etc/KOVA.INI"));

  // The work folder's own file wins over both.
  Put("KOVA.INI", "MODEL=6\r\n");
  std::unique_ptr<Program> local = MakeProgram();
  local->otherSettingsFiles = others;
  ReadSettingsFile(*local);
  EXPECT_EQ(local->Settings.Model, 6);
  EXPECT_EQ(local->Settings.BlackWhite, kFalse);
  EXPECT_EQ(local->settingsFile.path, PathOf("KOVA.INI"));
}

// Nowhere a file: Save makes a new one in the work folder.
TEST_F(SettingsPlaceTest, WithNoFileAnywhereSaveWritesTheWorkFolders) {
  program_->otherSettingsFiles = {PathOf("user/KOVA.INI"), PathOf("etc/KOVA.INI")};
  ReadSettingsFile(*program_);
  Answer({kOk});
  WriteSettingsFile(*program_);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].Shows("KOVA Options saved to KOVA.INI")) << boxes_[0].Picture();
  EXPECT_NE(Get("KOVA.INI").find("Model=6"), std::string::npos);
  EXPECT_EQ(Names(), std::vector<std::string>{"KOVA.INI"});
}

// The line for the shell names a file that is not the current folder's.
TEST_F(SettingsPlaceTest, AnErrorInTheUsersFileNamesIt) {
  HomeIsTheFolder home(folder_.string());
  fs::create_directories(PathOf(".config/kova"));
  Put(".config/kova/KOVA.INI", "; mine\r\nMODEL=8\r\n");
  program_->otherSettingsFiles = {PathOf(".config/kova/KOVA.INI")};
  Answer({kOk});
  EXPECT_EQ(RunToTheEnd([&] { ReadSettingsFile(*program_); }), 1);
  EXPECT_EQ(program_->errorLine,
            "ERROR: Invalid Model specified in KOVA.INI (~/.config/kova/KOVA.INI, line 2: "
            "MODEL=8)");
}

struct EncodingCase {
  const char* name;
  const char* file;         // KOVA.INI as it is on the disk
  const char* item;         // the command list's item, code page 437
  const char* savedCode;    // the CODE= line Save writes back, as bytes
};

class SettingsEncodingTest : public ProgramTest,
                             public testing::WithParamInterface<EncodingCase> {};

// A file in UTF-8 is read in UTF-8 and written back in it; one in code page
// 437 (not valid UTF-8) is read and written in code page 437.
TEST_P(SettingsEncodingTest, ReadInItsEncodingAndSavedInTheSame) {
  const EncodingCase& c = GetParam();
  Put("KOVA.INI", std::string("; codes\r\n") + c.file);
  ReadSettingsFile(*program_);
  EXPECT_EQ(Items(*program_), std::vector<std::string>{c.item});
  Answer({kOk, kOk});
  WriteSettingsFile(*program_);
  const std::string saved = Get("KOVA.INI");
  EXPECT_NE(saved.find(std::string("\r\n") + c.savedCode + "\r\n"), std::string::npos) << saved;
}
INSTANTIATE_TEST_SUITE_P(
    Each, SettingsEncodingTest,
    testing::Values(
        EncodingCase{"Utf8", "CODE=TV,12,T\xC3\xA9l\xC3\xA9texte\r\n", "TV    12 T\x82L\x82TEXTE       ",
                     "CODE=TV,12,T\xC3\xA9L\xC3\xA9TEXTE"},
        EncodingCase{"Utf8NoCellIsAQuestionMark", "CODE=TV,12,5 \xE2\x82\xAC\r\n",
                     "TV    12 5 ?             ", "CODE=TV,12,5 ?"},
        EncodingCase{"Cp437", "CODE=TV,12,T\x82l\x82texte\r\n", "TV    12 T\x82L\x82TEXTE       ",
                     "CODE=TV,12,T\x82L\x82TEXTE"}),
    [](const testing::TestParamInfo<EncodingCase>& p) { return std::string(p.param.name); });

// A new file is UTF-8.
TEST_F(SettingsPlaceTest, ANewFileIsWrittenInUtf8) {
  program_->main->lstCommand->AddItem(ExtendedCodeItem::Make("TV", "12", "CAF\x90"));
  Answer({kOk});
  WriteSettingsFile(*program_);
  EXPECT_NE(Get("KOVA.INI").find("\r\nCODE=TV,12,CAF\xC3\x89\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kova
