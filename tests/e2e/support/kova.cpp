/*
 * Sets kova up in a tmux pane, cut off from the user's own settings, and checks how it leaves the
 * terminal. A test makes its session from KovaOptions, hands it to StartKova, and calls
 * ExpectOrderlyEnd once it has told the program to quit.
 */
#include "support/kova.h"

#include <gtest/gtest.h>

namespace e2e {

TmuxSession::Options KovaOptions(const std::string& com1) {
  TmuxSession::Options options;
  options.env = {"KOVA_COM1=" + com1, "KOVA_COM2=/nonexistent", "KOVA_COM3=/nonexistent",
                 "KOVA_COM4=/nonexistent",
                 // No shipped help file: a test that wants help puts its own
                 // KOVA.HLP in the folder, or clears this.
                 "KOVA_DATADIR=/nonexistent",
                 // Nor the user's settings file: only the work folder's.
                 "XDG_CONFIG_HOME=/nonexistent"};
  return options;
}

void StartKova(TmuxSession& tmux, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {kKova};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  tmux.Start(argv);
  ASSERT_TRUE(tmux.WaitFor([](const PaneCapture& screen) {
    return screen.Contains("URC-4000") && screen.Contains("Version 1.00");
  })) << tmux.LastCapture().Dump();
  // This has to come after the wait for the main window: a pane that is still empty lacks the text
  // too and would pass at once.
  ASSERT_TRUE(tmux.WaitForNoText("Loading...")) << tmux.LastCapture().Dump();
}

bool ScreenIsBlank(const PaneCapture& screen) {
  for (int row = 0; row < screen.Rows(); ++row) {
    if (screen.Row(row).find_first_not_of(' ') != std::string::npos) return false;
  }
  return true;
}

void ExpectOrderlyEnd(TmuxSession& tmux, int status, const std::vector<std::string>& shellLines) {
  EXPECT_EQ(tmux.WaitForExit(), status);
  const std::string before = tmux.SttyBefore();
  // Without this, two missing mode files would both read as "" and compare equal.
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(tmux.SttyAfter(), before);
  EXPECT_TRUE(tmux.CursorVisible());
  EXPECT_FALSE(tmux.MouseReporting());
  const auto clearedButTheLines = [&shellLines](const PaneCapture& screen) {
    for (int row = 0; row < screen.Rows(); ++row) {
      std::string text = screen.Row(row);
      // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
      text.erase(text.find_last_not_of(' ') + 1);
      const std::size_t line = static_cast<std::size_t>(row);
      if (text != (line < shellLines.size() ? shellLines[line] : std::string())) return false;
    }
    return true;
  };
  EXPECT_TRUE(tmux.WaitFor(clearedButTheLines))
      << "the screen is not cleared to the shell's lines:\n"
      << tmux.LastCapture().Dump();
}

}  // namespace e2e
