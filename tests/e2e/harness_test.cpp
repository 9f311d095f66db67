// The tmux harness on the forms demo: the real terminal platform, end to end.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/tmux_session.h"

namespace e2e {
namespace {

const std::string kDemo = KOVA_BUILD_DIR "/tests/forms_demo";

// Starts the demo and waits for its form.
void StartDemo(TmuxSession& tmux) {
  tmux.Start({kDemo});
  ASSERT_TRUE(tmux.WaitForText("Forms demo")) << tmux.LastCapture().Dump();
  ASSERT_TRUE(tmux.WaitForText("Hello")) << tmux.LastCapture().Dump();
}

// The program is done and left the terminal as it found it.
void ExpectCleanExit(TmuxSession& tmux) {
  EXPECT_EQ(tmux.WaitForExit(), 0);
  const std::string before = tmux.SttyBefore();
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(tmux.SttyAfter(), before);
  EXPECT_TRUE(tmux.CursorVisible());
  EXPECT_FALSE(tmux.MouseReporting());
  EXPECT_EQ(tmux.Display("#{alternate_on}"), "0");
  EXPECT_TRUE(tmux.WaitForNoText("Forms demo")) << "the last picture is a cleared screen\n"
                                                << tmux.LastCapture().Dump();
}

TEST(Harness, ClickOpensMessageBoxEnterClosesItKeyQuits) {
  TmuxSession tmux;
  StartDemo(tmux);
  // While the program runs the terminal is in its modes.
  EXPECT_FALSE(tmux.CursorVisible());
  EXPECT_TRUE(tmux.MouseReporting());

  const PaneCapture& screen = tmux.LastCapture();
  const auto [hintRow, hintCol] = screen.Find("Press Q to quit.");
  ASSERT_GE(hintRow, 0) << screen.Dump();
  EXPECT_EQ(screen.At(hintRow, hintCol).bg, 7) << "the form's light grey";
  const auto [row, col] = screen.Find("Hello");
  ASSERT_GE(row, 0);

  tmux.Click(col + 1, row);
  ASSERT_TRUE(tmux.WaitForText("Hello from the forms demo.")) << tmux.LastCapture().Dump();
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForNoText("Hello from the forms demo.")) << tmux.LastCapture().Dump();
  EXPECT_TRUE(tmux.LastCapture().Contains("Press Q to quit."));

  tmux.SendKeys({"q"});
  ExpectCleanExit(tmux);
}

struct ColourSetup {
  const char* name;
  const char* term;
  const char* colorterm;
};

void PrintTo(const ColourSetup& c, std::ostream* os) { *os << c.name; }

class HarnessColours : public ::testing::TestWithParam<ColourSetup> {};

// The same colours reach the screen whether the terminal takes 24-bit
// colour, 16 colours, or 8 colours with bold for the bright ones.
TEST_P(HarnessColours, FormShowsItsColoursInEveryMode) {
  TmuxSession::Options options;
  options.term = GetParam().term;
  if (*GetParam().colorterm != '\0')
    options.env.push_back(std::string("COLORTERM=") + GetParam().colorterm);
  TmuxSession tmux(options);
  StartDemo(tmux);
  const PaneCapture& screen = tmux.LastCapture();
  const auto [titleRow, titleCol] = screen.Find("Forms demo");
  EXPECT_EQ(screen.At(titleRow, titleCol).fg, 15) << "white title";
  EXPECT_EQ(screen.At(titleRow, titleCol).bg, 1) << "on blue";
  const auto [hintRow, hintCol] = screen.Find("Press Q");
  EXPECT_EQ(screen.At(hintRow, hintCol).fg, 0);
  EXPECT_EQ(screen.At(hintRow, hintCol).bg, 7);
  tmux.SendKeys({"q"});
  ExpectCleanExit(tmux);
}
INSTANTIATE_TEST_SUITE_P(Modes, HarnessColours,
                         ::testing::Values(ColourSetup{"Sixteen", "tmux-256color", ""},
                                           ColourSetup{"EightWithBold", "screen", ""},
                                           ColourSetup{"TrueColour", "tmux-256color", "truecolor"}),
                         [](const ::testing::TestParamInfo<ColourSetup>& p) {
                           return std::string(p.param.name);
                         });

TEST(Harness, SigtermUnwindsAndRestoresTheTerminal) {
  TmuxSession tmux;
  StartDemo(tmux);
  EXPECT_TRUE(tmux.MouseReporting());
  tmux.Signal(SIGTERM);
  ExpectCleanExit(tmux);
}

TEST(Harness, TooSmallTerminalShowsNoticeUntilItGrows) {
  TmuxSession tmux;
  StartDemo(tmux);
  tmux.Resize(20, 5);
  ASSERT_TRUE(tmux.WaitForText("FORMS_DEMO needs 80")) << tmux.LastCapture().Dump();
  EXPECT_TRUE(tmux.LastCapture().Contains("terminal is 20 x 5.")) << tmux.LastCapture().Dump();
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitForText("Press Q to quit.")) << tmux.LastCapture().Dump();
  EXPECT_FALSE(tmux.LastCapture().Contains("needs 80")) << tmux.LastCapture().Dump();
  tmux.SendKeys({"q"});
  ExpectCleanExit(tmux);
}

// The cells of a capture with their colours, for comparing two pictures.
std::string Picture(const PaneCapture& c) {
  std::string out;
  for (int r = 0; r < c.Rows(); ++r) {
    for (int col = 0; col < c.Columns(); ++col) {
      const PaneCell& cell = c.At(r, col);
      out += cell.ch + "/" + std::to_string(cell.fg) + "/" + std::to_string(cell.bg) + " ";
    }
    out += '\n';
  }
  return out;
}

TEST(Harness, NothingTypedOrClickedOverTheTooSmallNoticeReachesAWindow) {
  TmuxSession tmux;
  StartDemo(tmux);
  const auto [row, col] = tmux.LastCapture().Find("Hello");
  ASSERT_GE(row, 0);
  ASSERT_LT(row, 5) << "the button lies inside the small terminal's cells";
  const std::string before = Picture(tmux.LastCapture());
  tmux.Resize(20, 5);
  ASSERT_TRUE(tmux.WaitForText("FORMS_DEMO needs 80")) << tmux.LastCapture().Dump();
  // Where the button was, the user sees the notice: the click must not press
  // it, and no key may act on the windows the user cannot see: neither an
  // access key nor Tab and Enter.
  tmux.Click(col + 1, row);
  tmux.SendKeys({"M-o", "Tab", "Enter", "M-h"});
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitForNoText("needs 80")) << tmux.LastCapture().Dump();
  ASSERT_TRUE(tmux.WaitFor([&](const PaneCapture& c) { return Picture(c) == before; }))
      << "the screen comes back as it was:\n"
      << tmux.LastCapture().Dump();
  // Seen again, the keys act again.
  tmux.SendKeys({"M-o"});
  ASSERT_TRUE(tmux.WaitForText("Click cmdOK")) << tmux.LastCapture().Dump();
  tmux.SendKeys({"q"});
  ExpectCleanExit(tmux);
}

TEST(Harness, WindowMovesSizesAndMaximizesAndOnlyChangesAreSentRight) {
  TmuxSession tmux;
  StartDemo(tmux);
  const auto [titleRow, titleCol] = tmux.LastCapture().Find("Viewer");
  ASSERT_GE(titleRow, 0) << tmux.LastCapture().Dump();
  // Dragged by its title bar, down and to the left; it comes to the front.
  tmux.MousePress(titleCol, titleRow);
  tmux.MouseDrag(titleCol - 4, titleRow + 2);
  tmux.MouseDrag(titleCol - 10, titleRow + 5);
  tmux.MouseRelease(titleCol - 10, titleRow + 5);
  ASSERT_TRUE(tmux.WaitFor([&](const PaneCapture& c) {
    return c.Find("Viewer") == std::make_pair(titleRow + 5, titleCol - 10);
  })) << tmux.LastCapture().Dump();
  // Sized from its bottom-right corner.
  const auto [cornerRow, cornerCol] = tmux.LastCapture().Find("\xe2\x95\x9d");  // the double corner
  ASSERT_GE(cornerRow, 0) << tmux.LastCapture().Dump();
  tmux.MousePress(cornerCol, cornerRow);
  tmux.MouseDrag(cornerCol + 3, cornerRow + 2);
  tmux.MouseRelease(cornerCol + 3, cornerRow + 2);
  ASSERT_TRUE(tmux.WaitFor([&](const PaneCapture& c) {
    return c.Find("\xe2\x95\x9d") == std::make_pair(cornerRow + 2, cornerCol + 3);
  })) << tmux.LastCapture().Dump();
  // Its scroll bars went with the frame: the down arrow just above the
  // right border's last two rows.
  EXPECT_EQ(tmux.LastCapture().At(cornerRow, cornerCol + 3).ch, "\xe2\x96\xbc")
      << tmux.LastCapture().Dump();
  // Maximized from the keyboard through its control menu.
  tmux.SendKeys({"M-Space"});
  ASSERT_TRUE(tmux.WaitForText("Maximize")) << tmux.LastCapture().Dump();
  tmux.SendKeys({"x"});
  ASSERT_TRUE(tmux.WaitFor([](const PaneCapture& c) {
    return c.Find("Viewer").first == 0 && c.At(24, 79).ch == "\xe2\x95\x9d";
  })) << tmux.LastCapture().Dump();
  tmux.SendKeys({"M-Space", "r"});
  ASSERT_TRUE(tmux.WaitFor([&](const PaneCapture& c) {
    return c.Find("\xe2\x95\x9d") == std::make_pair(cornerRow + 2, cornerCol + 3);
  })) << tmux.LastCapture().Dump();

  // After all that only changed cells were sent each time: painting every
  // cell afresh (the terminal grows back from too small) changes nothing.
  const std::string incremental = Picture(tmux.LastCapture());
  tmux.Resize(20, 5);
  ASSERT_TRUE(tmux.WaitForText("FORMS_DEMO needs 80")) << tmux.LastCapture().Dump();
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitFor([&](const PaneCapture& c) { return Picture(c) == incremental; }))
      << "incremental:\n"
      << incremental << "repainted:\n"
      << Picture(tmux.LastCapture());
  tmux.Signal(SIGTERM);
  ExpectCleanExit(tmux);
}

TEST(Harness, BadInputLeavesNoGarbage) {
  TmuxSession tmux;
  StartDemo(tmux);
  const std::string picture = tmux.LastCapture().Dump();
  // Unknown and broken sequences, bytes that are not UTF-8, a paste, a
  // character with no code page 437 form, and an overlong sequence.
  tmux.SendBytes("\x1b[99X\x1b[1;2;3;4;5;6;7;8;9z\xff\xfe\xc3(\x1b[200~pasted\r\x1b[201~");
  tmux.SendBytes("\xe2\x82\xac\x1b[" + std::string(300, '7') + "~\x1bO~");
  // Still answering, and the picture is what it was.
  const auto [row, col] = tmux.LastCapture().Find("Hello");
  tmux.Click(col + 1, row);
  ASSERT_TRUE(tmux.WaitForText("Hello from the forms demo.")) << tmux.LastCapture().Dump();
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor([&picture](const PaneCapture& c) { return c.Dump() == picture; }))
      << "expected:\n"
      << picture << "got:\n"
      << tmux.LastCapture().Dump();
  tmux.SendKeys({"q"});
  ExpectCleanExit(tmux);
}

bool Gone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string pidText, name, state;
  stat >> pidText >> name >> state;
  return state == "Z";
}

TEST(Harness, TerminalGoingAwayEndsTheProgram) {
  const std::chrono::seconds limit(20);
  int pid = -1;
  {
    TmuxSession tmux;
    StartDemo(tmux);
    pid = tmux.ProgramPid();
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(Gone(pid));
  }  // the server goes, and with it the pane's terminal
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!Gone(pid) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(Gone(pid)) << "the program still runs without its terminal";
}

TEST(PaneCapture, ParsesColoursOfEveryForm) {
  // As tmux gives them: ANSI, bright, bold as bright, 256-colour, VGA 24-bit.
  const PaneCapture c = PaneCapture::Parse(
      "\x1b[34;47mA\x1b[91;104mB\x1b[0m\x1b[1m\x1b[33mC\x1b[0m\x1b[38;5;12;48;5;3mD"
      "\x1b[38;2;170;85;0m\x1b[48;2;85;85;85mE\x1b[38;2;1;2;3mF\x1b[0m \xe2\x96\x88\n"
      "\x1b[41mrow two",
      3, 10);
  struct Want {
    int row, col;
    const char* ch;
    int fg, bg;
  };
  const Want wants[] = {
      {0, 0, "A", 1, 7},
      {0, 1, "B", 12, 9},
      {0, 2, "C", 14, kDefaultColour},
      {0, 3, "D", 9, 6},
      {0, 4, "E", 6, 8},
      {0, 5, "F", kOtherColour, 8},
      {0, 6, " ", kDefaultColour, kDefaultColour},
      {0, 7, "\xe2\x96\x88", kDefaultColour, kDefaultColour},
      {1, 0, "r", kDefaultColour, 4},  // colours carry over from line to line
      {2, 0, " ", kDefaultColour, kDefaultColour},
  };
  for (const Want& w : wants) {
    const PaneCell& cell = c.At(w.row, w.col);
    EXPECT_EQ(cell.ch, w.ch) << w.row << "," << w.col;
    EXPECT_EQ(cell.fg, w.fg) << w.row << "," << w.col;
    EXPECT_EQ(cell.bg, w.bg) << w.row << "," << w.col;
  }
  EXPECT_EQ(c.Row(1), "row two   ");
  EXPECT_EQ(c.Find("row two"), std::make_pair(1, 0));
  EXPECT_EQ(c.Find("F \xe2\x96\x88"), std::make_pair(0, 5)) << "columns count characters";
  EXPECT_EQ(c.Find("absent"), std::make_pair(-1, -1));
}

}  // namespace
}  // namespace e2e
