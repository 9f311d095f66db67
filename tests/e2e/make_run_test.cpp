// `make run`'s script: KOVA in the caller's folder with COM1 wired to the
// remote simulator, whose printout at the end names every key on the model
// KOVA used, whether it came from the options, KOVA.INI or the panel.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/kova.h"
#include "support/simulated_remote.h"
#include "support/tmux_session.h"

namespace e2e {
namespace {

const std::string kRunScript = KOVA_SOURCE_DIR "/scripts/run.sh";

TEST(MakeRun, TheSimulatorNamesTheKeysOnTheModelFromKovaIni) {
  const ScratchFolder folder;
  std::ofstream(folder.path + "/KOVA.INI", std::ios::binary) << "Model=12\r\nWARNING=NO\r\n";
  TmuxSession::Options options;
  // COM1 unset, as a user runs it: the script wires it to its simulator, and
  // names nothing real for the others.
  options.env = {"KOVA_COM2=/nonexistent", "KOVA_COM3=/nonexistent", "KOVA_COM4=/nonexistent",
                 "KOVA_DATADIR=/nonexistent"};
  options.workDir = folder.path;
  TmuxSession tmux(options);
  tmux.Start({"env", "-u", "KOVA_COM1", "bash", kRunScript, KOVA_BUILD_DIR});
  ASSERT_TRUE(tmux.WaitForText("URC-5000")) << tmux.LastCapture().Dump();
  ASSERT_TRUE(tmux.WaitForNoText("Loading...")) << tmux.LastCapture().Dump();

  // TV, the first key of the 12-device keypad (code 31, no key on the
  // other), then MUTE (code 1, VOL up on the other).
  for (const char* caption : {"TV", "MUTE"}) {
    const auto [row, col] = tmux.Capture().Find(caption);
    ASSERT_GE(row, 0) << tmux.LastCapture().Dump();
    tmux.Click(col, row);
    ASSERT_TRUE(tmux.WaitFor([&](const PaneCapture& screen) {
      return screen.Contains(std::string("Pressing: ") + caption) && screen.Contains("OK ");
    })) << tmux.LastCapture().Dump();
  }
  tmux.SendKeys({"M-x"});
  EXPECT_EQ(tmux.WaitForExit(), 0);
  ASSERT_TRUE(tmux.WaitForText("The simulated remote on COM1 received:"))
      << tmux.LastCapture().Dump();
  EXPECT_TRUE(tmux.WaitForText(" key 31 ? (6-DEV), TV (12-DEV)")) << tmux.LastCapture().Dump();
  EXPECT_TRUE(tmux.WaitForText(" key 1 VOL \u25B2 (6-DEV), MUTE (12-DEV)"))
      << tmux.LastCapture().Dump();
}

}  // namespace
}  // namespace e2e
