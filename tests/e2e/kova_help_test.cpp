// Help in the real program: with a KOVA.HLP the warning comes first, Help and
// F1 open Contents, a link is followed, Esc closes; and from an empty folder
// the help file that ships with KOVA is found.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/kova.h"
#include "support/tmux_session.h"

namespace e2e {
namespace {

const std::string kShippedHelp = KOVA_SOURCE_DIR "/data/KOVA.HLP";
constexpr const char* kWarningLast = "PRESS SPACEBAR TO CONTINUE...";

// Past the warning to the main window.
void StartWithWarning(TmuxSession& tmux) {
  tmux.Start({kKova});
  ASSERT_TRUE(tmux.WaitForText("'WARNING' within the online HELP")) << tmux.LastCapture().Dump();
  ASSERT_TRUE(tmux.WaitForText(kWarningLast)) << tmux.LastCapture().Dump();
  tmux.SendKeys({"Space"});
  ASSERT_TRUE(tmux.WaitFor([](const PaneCapture& screen) {
    return screen.Contains("URC-4000") && !screen.Contains("Loading...") &&
           !screen.Contains(kWarningLast);
  })) << tmux.LastCapture().Dump();
}

TEST(KovaHelp, WarningThenHelpAndF1OpenContentsAndALinkIsFollowed) {
  TmuxSession tmux(KovaOptions());
  std::filesystem::copy_file(kShippedHelp, tmux.WorkDir() + "/KOVA.HLP");
  ASSERT_NO_FATAL_FAILURE(StartWithWarning(tmux));

  tmux.SendKeys({"F1"});
  ASSERT_TRUE(tmux.WaitForText("Help: Contents")) << tmux.LastCapture().Dump();
  // The first link of Contents, then Enter: another topic's title.
  tmux.SendKeys({"Tab", "Enter"});
  ASSERT_TRUE(tmux.WaitFor([](const PaneCapture& screen) {
    return screen.Contains("Help: ") && !screen.Contains("Help: Contents");
  })) << tmux.LastCapture().Dump();
  // Back, by its letter.
  tmux.SendKeys({"b"});
  ASSERT_TRUE(tmux.WaitForText("Help: Contents")) << tmux.LastCapture().Dump();
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitForNoText("Help: ")) << tmux.LastCapture().Dump();

  // The Help button opens it again, at Contents.
  const auto [row, col] = tmux.Capture().Find("Help");
  ASSERT_GE(row, 0) << tmux.LastCapture().Dump();
  tmux.Click(col + 1, row);
  ASSERT_TRUE(tmux.WaitForText("Help: Contents")) << tmux.LastCapture().Dump();
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitForNoText("Help: ")) << tmux.LastCapture().Dump();
  tmux.SendKeys({"M-x"});
  ExpectOrderlyEnd(tmux);
}

TEST(KovaHelp, TheShippedHelpFileIsFoundFromAnEmptyFolder) {
  TmuxSession::Options options = KovaOptions();
  // Let the program look where KOVA's own help file is.
  std::erase_if(options.env, [](const std::string& e) { return e.starts_with("KOVA_DATADIR="); });
  TmuxSession tmux(options);
  ASSERT_TRUE(std::filesystem::is_empty(tmux.WorkDir()));
  ASSERT_NO_FATAL_FAILURE(StartWithWarning(tmux));
  tmux.SendKeys({"F1"});
  ASSERT_TRUE(tmux.WaitForText("Help: Contents")) << tmux.LastCapture().Dump();
  // Leaving with the help window open closes it with the program.
  tmux.SendKeys({"C-F6"});
  tmux.SendKeys({"M-x"});
  ExpectOrderlyEnd(tmux);
}

}  // namespace
}  // namespace e2e
