// The real kova reading its settings file and command line: a bad option is
// reported in its box and ends the program in order, "/?" shows the usage,
// and the extended remote codes of KOVA.INI fill the command list.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/kova.h"
#include "support/tmux_session.h"

namespace e2e {
namespace {

// `line` on the rows of the 80-column pane, which wraps a longer line.
std::vector<std::string> PaneRows(const std::string& line) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < line.size(); at += 80) rows.push_back(line.substr(at, 80));
  return rows;
}

// After the message box is closed the program ends as Exit ends it; after
// an error with status 1 and the error as one line for the shell.
void ExpectEndAfterSpace(TmuxSession& tmux, const std::string& errorLine = "") {
  tmux.SendKeys({"Space"});
  if (errorLine.empty()) {
    ExpectOrderlyEnd(tmux);
  } else {
    ExpectOrderlyEnd(tmux, 1, PaneRows("kova: " + errorLine));
  }
}

TEST(KovaSettings, BadOptionShowsItsTwoLineBoxAndEndsWithStatusOne) {
  TmuxSession tmux(KovaOptions());
  tmux.Start({kKova, "/c9"});
  ASSERT_TRUE(tmux.WaitForText("ERROR: Invalid CommPort specified on Command Line"))
      << tmux.LastCapture().Dump();
  const PaneCapture& screen = tmux.LastCapture();
  const auto [errorRow, errorCol] = screen.Find("ERROR: Invalid CommPort");
  const auto [hintRow, hintCol] = screen.Find("Use /? argument to view Command Line Arguments");
  EXPECT_EQ(hintRow, errorRow + 1) << screen.Dump();
  EXPECT_EQ(hintCol, errorCol);
  EXPECT_TRUE(screen.Contains("KOVA \u2219 Lumarel")) << screen.Dump();
  // The main window never came up: only the splash is behind the box.
  EXPECT_FALSE(screen.Contains("URC-4000")) << screen.Dump();
  ExpectEndAfterSpace(tmux,
                      "ERROR: Invalid CommPort specified on Command Line"
                      " (kova --help lists the options)");
}

TEST(KovaSettings, UsageBoxForSlashQuestionMark) {
  TmuxSession tmux(KovaOptions());
  tmux.Start({kKova, "/?"});
  ASSERT_TRUE(tmux.WaitForText("Command Line Arguments:")) << tmux.LastCapture().Dump();
  const PaneCapture& screen = tmux.LastCapture();
  EXPECT_TRUE(screen.Contains("/Mn \u2219 where n = Model (6 or 12) DEFAULT: 6")) << screen.Dump();
  EXPECT_TRUE(screen.Contains("/? \u2219 for this screen"));
  EXPECT_FALSE(screen.Contains("Use /? argument"));
  ExpectEndAfterSpace(tmux);
}

// The rows of the box around `first` (a text on its first row), each without
// the frame, the one blank of margin and the blanks at its end, up to the row
// of the OK button.
std::vector<std::string> BoxRows(const PaneCapture& screen, const std::string& first) {
  const std::string frame = "\u2502";
  std::vector<std::string> rows;
  for (int row = screen.Find(first).first; row >= 0 && row < screen.Rows(); ++row) {
    const std::string text = screen.Row(row);
    if (text.find("OK") != std::string::npos) break;
    const std::size_t left = text.find(frame);
    const std::size_t right = text.rfind(frame);
    if (left == std::string::npos || right <= left) break;
    std::string inside = text.substr(left + frame.size() + 1, right - left - frame.size() - 1);
    inside.erase(inside.find_last_not_of(' ') + 1);
    rows.push_back(inside);
  }
  return rows;
}

// Every usage line shows whole: on one row, or, when it is wider than the box,
// carried on to the next rows with nothing of it changed.
TEST(KovaSettings, UsageBoxShowsEveryLineUnchanged) {
  TmuxSession tmux(KovaOptions());
  tmux.Start({kKova, "/?"});
  ASSERT_TRUE(tmux.WaitForText("/? \u2219 for this screen")) << tmux.LastCapture().Dump();
  const std::vector<std::string> rows = BoxRows(tmux.LastCapture(), "Command Line Arguments:");
  // A box that breaks a line at a blank drops the blank, one that cuts it
  // keeps all: either way the rows joined give the line back.
  std::string joinedAtBlanks;
  std::string joinedWhole;
  for (const std::string& row : rows) {
    joinedAtBlanks += (joinedAtBlanks.empty() ? "" : " ") + row;
    joinedWhole += row;
  }
  for (const char* line : {
           "Command Line Arguments:",
           " /Cn \u2219 where n=COMMPORT (1 - 4) DEFAULT: 1",
           " /In(n) \u2219 where n(n) = IRQ (1 - 15)",
           " /Annnn \u2219 where nnnn = BASE I/O ADDRESS (Decimal Notation, eg. 3F8 = 1016)",
           " /Mn \u2219 where n = Model (6 or 12) DEFAULT: 6",
           " /BW \u2219 for Black & White screen colours",
           " /NW \u2219 Suppress Warning",
           " /? \u2219 for this screen",
       }) {
    EXPECT_TRUE(joinedAtBlanks.find(line) != std::string::npos ||
                joinedWhole.find(line) != std::string::npos)
        << "[" << line << "]\n"
        << tmux.LastCapture().Dump();
  }
  ExpectEndAfterSpace(tmux);
}

// Only "/?" alone, blanks around it or not, asks for the usage; with other
// options it is a bad option like any other.
TEST(KovaSettings, SlashQuestionMarkWithOtherOptionsIsAnInvalidArgument) {
  {
    TmuxSession tmux(KovaOptions());
    tmux.Start({kKova, "  /?  "});
    ASSERT_TRUE(tmux.WaitForText("Command Line Arguments:")) << tmux.LastCapture().Dump();
    ExpectEndAfterSpace(tmux);
  }
  {
    TmuxSession tmux(KovaOptions());
    tmux.Start({kKova, "/?", "/BW"});
    ASSERT_TRUE(tmux.WaitForText("ERROR: Invalid Command Line argument"))
        << tmux.LastCapture().Dump();
    EXPECT_TRUE(tmux.LastCapture().Contains("Use /? argument to view Command Line Arguments"));
    EXPECT_FALSE(tmux.LastCapture().Contains("Command Line Arguments:"));
    ExpectEndAfterSpace(tmux,
                        "ERROR: Invalid Command Line argument (kova --help lists the options)");
  }
}

TEST(KovaSettings, SettingsFileErrorIsReportedWithoutTheHint) {
  TmuxSession tmux(KovaOptions());
  std::ofstream(tmux.WorkDir() + "/KOVA.INI") << "; comment\r\nMODEL=8\r\n";
  tmux.Start({kKova, "/?"});
  ASSERT_TRUE(tmux.WaitForText("ERROR: Invalid Model specified in KOVA.INI"))
      << tmux.LastCapture().Dump();
  EXPECT_FALSE(tmux.LastCapture().Contains("Use /? argument"));
  EXPECT_FALSE(tmux.LastCapture().Contains("Command Line Arguments:"));
  // The shell's line names the line of the file to mend.
  ExpectEndAfterSpace(tmux, "ERROR: Invalid Model specified in KOVA.INI (line 2: MODEL=8)");
}

struct BoxExit {
  const char* name;
  const char* ini;  // KOVA.INI's text, or null for none
  std::vector<std::string> arguments;
  const char* key;   // what closes the box, as tmux names it
  const char* line;  // the error for the shell; null after the usage
};

void PrintTo(const BoxExit& c, std::ostream* os) { *os << c.name; }

class KovaBoxExit : public ::testing::TestWithParam<BoxExit> {};

// Ctrl+C ends the program from inside the box, before the box returns: the
// end is the same as by OK or Esc all the same.
TEST_P(KovaBoxExit, EveryWayOutOfAStartUpBoxEndsTheSame) {
  const BoxExit& c = GetParam();
  TmuxSession tmux(KovaOptions());
  if (c.ini != nullptr) std::ofstream(tmux.WorkDir() + "/KOVA.INI") << c.ini;
  std::vector<std::string> argv = {kKova};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  tmux.Start(argv);
  ASSERT_TRUE(tmux.WaitForText(c.line != nullptr ? "ERROR: " : "Command Line Arguments:"))
      << tmux.LastCapture().Dump();
  tmux.SendKeys({c.key});
  if (c.line == nullptr) {
    ExpectOrderlyEnd(tmux);
  } else {
    ExpectOrderlyEnd(tmux, 1, PaneRows(std::string("kova: ") + c.line));
  }
}

constexpr const char* kBadOption =
    "ERROR: Invalid Model specified on Command Line (kova --help lists the options)";
constexpr const char* kBadFile = "ERROR: Invalid Model specified in KOVA.INI (line 2: MODEL=8)";
constexpr const char* kBadIni = ";\r\nMODEL=8\r\n";

INSTANTIATE_TEST_SUITE_P(
    Keys, KovaBoxExit,
    ::testing::Values(BoxExit{"OptionByEnter", nullptr, {"/M9"}, "Enter", kBadOption},
                      BoxExit{"OptionByEsc", nullptr, {"/M9"}, "Escape", kBadOption},
                      BoxExit{"OptionByCtrlC", nullptr, {"/M9"}, "C-c", kBadOption},
                      BoxExit{"FileByEnter", kBadIni, {}, "Enter", kBadFile},
                      BoxExit{"FileByCtrlC", kBadIni, {}, "C-c", kBadFile},
                      BoxExit{"UsageByCtrlC", nullptr, {"/?"}, "C-c", nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(KovaSettings, CodeLinesFillTheCommandListInFileOrder) {
  TmuxSession tmux(KovaOptions());
  std::ofstream(tmux.WorkDir() + "/KOVA.INI")
      << ";\r\nModel=6\r\nCODE=TV,12,Living room lamp\r\nCODE=vcr,5,Tape deck\r\n"
         "CODE=SATELLITE,A12,A very long description\r\n";
  tmux.Start({kKova});
  ASSERT_TRUE(tmux.WaitForText("URC-4000")) << tmux.LastCapture().Dump();
  ASSERT_TRUE(tmux.WaitForNoText("Loading...")) << tmux.LastCapture().Dump();
  const PaneCapture& screen = tmux.LastCapture();
  // The command list takes rows 14 to 20, columns 1 to 31.
  EXPECT_EQ(screen.Text(14, 1, 25), "TV    12 LIVING ROOM LAMP") << screen.Dump();
  EXPECT_EQ(screen.Text(15, 1, 25), "VCR   5  TAPE DECK       ") << screen.Dump();
  EXPECT_EQ(screen.Text(16, 1, 25), "SATEL 12 A VERY LONG DESC") << screen.Dump();
  EXPECT_EQ(screen.Text(17, 1, 25), std::string(25, ' ')) << screen.Dump();
  tmux.SendKeys({"M-x"});
  EXPECT_EQ(tmux.WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e
