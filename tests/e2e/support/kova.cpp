#include "support/kova.h"

#include <gtest/gtest.h>

namespace e2e {

TmuxSession::Options KovaOptions(const std::string& com1) {
  TmuxSession::Options options;
  options.env = {"KOVA_COM1=" + com1, "KOVA_COM2=/nonexistent", "KOVA_COM3=/nonexistent",
                 "KOVA_COM4=/nonexistent",
                 // No shipped help file: a test that wants help puts its own
                 // KOVA.HLP in the folder, or clears this.
                 "KOVA_DATADIR=/nonexistent"};
  return options;
}

void StartKova(TmuxSession& tmux, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {kKova};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  tmux.Start(argv);
  ASSERT_TRUE(tmux.WaitFor([](const PaneCapture& screen) {
    return screen.Contains("URC-4000") && screen.Contains("Version 1.00");
  })) << tmux.LastCapture().Dump();
  ASSERT_TRUE(tmux.WaitForNoText("Loading...")) << tmux.LastCapture().Dump();
}

bool ScreenIsBlank(const PaneCapture& screen) {
  for (int row = 0; row < screen.Rows(); ++row) {
    if (screen.Row(row).find_first_not_of(' ') != std::string::npos) return false;
  }
  return true;
}

void ExpectOrderlyEnd(TmuxSession& tmux) {
  EXPECT_EQ(tmux.WaitForExit(), 0);
  const std::string before = tmux.SttyBefore();
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(tmux.SttyAfter(), before);
  EXPECT_TRUE(tmux.CursorVisible());
  EXPECT_FALSE(tmux.MouseReporting());
  EXPECT_TRUE(tmux.WaitFor(ScreenIsBlank)) << "the screen is not cleared:\n"
                                           << tmux.LastCapture().Dump();
}

}  // namespace e2e
