// The real kova running extended codes from its settings file at the
// simulated remote, and its configuration panel changing, undoing and saving
// the settings in the folder it was started in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/kova.h"
#include "support/simulated_remote.h"
#include "support/tmux_session.h"

namespace e2e {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The keys in the simulator's log, without their time stamps ("03:35:57.726
// key 14 TV"). Stray bytes are left out: a machine busy enough to make a wait
// late has KOVA send a key again from its break, and the broken try's bytes
// are logged as strays.
std::string Keys(const std::string& log) {
  std::istringstream lines(log);
  std::string line, keys;
  while (std::getline(lines, line)) {
    const std::string entry = line.substr(line.find(' ') + 1);
    if (entry.rfind("key ", 0) == 0) keys += entry + "\n";
  }
  return keys;
}

// The four keys of "TV 12" on the 6-device remote, as the simulator logs them.
const std::string kTvTwelve = "key 14 TV\nkey 58 A\nkey 26 1\nkey 19 2\n";

TEST(KovaCommandList, AnExtendedCodeGoesOutAsFourKeysBySpaceAndByDoubleClick) {
  const RemoteOnCom1 com1;
  const ScratchFolder& folder = com1.folder;
  const SimulatedRemote& remote = com1.remote;
  ASSERT_TRUE(remote.Ready());
  WriteFile(folder.path + "/KOVA.INI", "WARNING=NO\r\nCODE=TV,12,Living room\r\n");

  TmuxSession::Options options = KovaOptions(com1.link);
  options.workDir = folder.path;
  TmuxSession tmux(options);
  StartKova(tmux);
  const auto [row, col] = tmux.LastCapture().Find("TV    12 LIVING ROOM");
  ASSERT_GE(row, 0) << tmux.LastCapture().Dump();

  // The heading's access key takes the focus to the list; Down selects the
  // item and Space runs it.
  tmux.SendKeys({"M-d", "Down", "Space"});
  EXPECT_TRUE(SimulatedRemote::Eventually([&] { return Keys(remote.Log()) == kTvTwelve; }))
      << remote.Log();
  ASSERT_TRUE(tmux.WaitFor([](const PaneCapture& screen) {
    return screen.Text(7, 2, 12) == "Pressing: 2 " && screen.Text(8, 2, 3) == "OK ";
  })) << tmux.LastCapture().Dump();

  tmux.Click(col + 1, row);
  tmux.Click(col + 1, row);
  EXPECT_TRUE(SimulatedRemote::Eventually([&] {
    return Keys(remote.Log()) == kTvTwelve + kTvTwelve;
  })) << remote.Log();

  tmux.SendKeys({"M-x"});
  ExpectOrderlyEnd(tmux);
}

TEST(KovaPanel, TwelveDevicesChosenAndCancelled) {
  TmuxSession tmux(KovaOptions());
  StartKova(tmux, {"/NW"});
  tmux.SendKeys({"M-c"});
  ASSERT_TRUE(tmux.WaitForText("12-DEV")) << tmux.LastCapture().Dump();
  const auto [row, col] = tmux.LastCapture().Find("12-DEV");
  tmux.Click(col, row);
  ASSERT_TRUE(tmux.WaitForText("URC-5000")) << tmux.LastCapture().Dump();
  EXPECT_TRUE(tmux.LastCapture().Contains("TUNER"));

  tmux.SendKeys({"M-a"});  // C&ancel
  ASSERT_TRUE(tmux.WaitForText("URC-4000")) << tmux.LastCapture().Dump();
  EXPECT_TRUE(tmux.WaitForNoText("12-DEV"));
  EXPECT_TRUE(tmux.LastCapture().Contains("AUX1"));
  tmux.SendKeys({"M-x"});
  ExpectOrderlyEnd(tmux);
}

TEST(KovaPanel, SaveWritesKovaIniHereAndADeclinedOverwriteLeavesIt) {
  TmuxSession tmux(KovaOptions());
  StartKova(tmux, {"/NW", "/BW"});
  const std::string ini = tmux.WorkDir() + "/KOVA.INI";
  ASSERT_FALSE(std::filesystem::exists(ini));

  tmux.SendKeys({"M-c"});
  ASSERT_TRUE(tmux.WaitForText("12-DEV")) << tmux.LastCapture().Dump();
  tmux.SendKeys({"M-s"});
  ASSERT_TRUE(tmux.WaitForText("KOVA Options saved to KOVA.INI")) << tmux.LastCapture().Dump();
  tmux.SendKeys({"Space"});
  ASSERT_TRUE(tmux.WaitForNoText("KOVA Options saved")) << tmux.LastCapture().Dump();
  const std::string written = ReadFile(ini);
  EXPECT_NE(written.find("\r\nBW=YES\r\nWARNING=NO\r\n"), std::string::npos) << written;

  // Saved again, the overwrite question is declined: not a byte changes.
  tmux.SendKeys({"M-c"});
  ASSERT_TRUE(tmux.WaitForText("12-DEV")) << tmux.LastCapture().Dump();
  tmux.SendKeys({"M-s"});
  ASSERT_TRUE(tmux.WaitForText("OVERWRITE")) << tmux.LastCapture().Dump();
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitForNoText("OVERWRITE")) << tmux.LastCapture().Dump();
  EXPECT_TRUE(tmux.WaitForNoText("12-DEV"));  // the panel closed all the same
  EXPECT_EQ(ReadFile(ini), written);

  tmux.SendKeys({"M-x"});
  ExpectOrderlyEnd(tmux);
}

}  // namespace
}  // namespace e2e
