// kova started from an interactive shell, as a user starts it: it draws on
// the terminal's alternate screen, so the shell's screen comes back at the
// end; Ctrl+Z gives the terminal back to the shell and `fg` brings KOVA back
// painted whole.
#include <gtest/gtest.h>

#include <string>

#include "support/kova.h"
#include "support/tmux_session.h"

namespace e2e {
namespace {

bool ShowsMainWindow(const PaneCapture& screen) {
  return screen.Contains("URC-4000") && screen.Contains("Version 1.00");
}

TEST(KovaJobControl, SuspendedWithCtrlZAndBackWithFgOverTheShellsScreen) {
  TmuxSession::Options options = KovaOptions();
  options.cols = 100;
  options.rows = 30;
  TmuxSession tmux(options);
  tmux.Start({"bash", "--norc", "--noprofile", "-i"});
  // What the shell printed (not the command line that printed it).
  tmux.SendText("PS1='$ '; echo shell-$((6 * 7))-before-kova");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("shell-42-before-kova")) << tmux.LastCapture().Dump();
  tmux.SendText(kKova + " /NW");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor(ShowsMainWindow)) << tmux.LastCapture().Dump();
  // The alternate screen starts blank: nothing of the shell's shows beside
  // or under the 80 x 25 screen.
  EXPECT_FALSE(tmux.LastCapture().Contains("shell-42-before-kova")) << tmux.LastCapture().Dump();

  tmux.SendKeys({"C-z"});
  ASSERT_TRUE(tmux.WaitForText("Stopped")) << tmux.LastCapture().Dump();
  // The shell's own screen is back, with its lines from before.
  EXPECT_TRUE(tmux.LastCapture().Contains("shell-42-before-kova")) << tmux.LastCapture().Dump();
  EXPECT_FALSE(tmux.LastCapture().Contains("URC-4000")) << tmux.LastCapture().Dump();
  EXPECT_FALSE(tmux.MouseReporting());
  EXPECT_TRUE(tmux.CursorVisible());

  tmux.SendText("fg");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor(ShowsMainWindow)) << tmux.LastCapture().Dump();
  EXPECT_FALSE(tmux.LastCapture().Contains("Stopped")) << "the shell's job messages are gone";

  // KOVA takes keys again, then ends: the shell's screen comes back.
  tmux.SendKeys({"M-x"});
  ASSERT_TRUE(tmux.WaitForNoText("URC-4000")) << tmux.LastCapture().Dump();
  EXPECT_TRUE(tmux.LastCapture().Contains("shell-42-before-kova")) << tmux.LastCapture().Dump();
  EXPECT_FALSE(tmux.MouseReporting());
  EXPECT_TRUE(tmux.CursorVisible());
  tmux.SendText("exit $?");
  tmux.SendKeys({"Enter"});
  EXPECT_EQ(tmux.WaitForExit(), 0);
  EXPECT_EQ(tmux.SttyAfter(), tmux.SttyBefore());
}

}  // namespace
}  // namespace e2e
