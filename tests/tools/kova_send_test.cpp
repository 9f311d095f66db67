// kova-send: its key names, its command line and plan, and the real program
// pressing keys on a pseudo-terminal that stands in for the serial port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/key_table.h"
#include "e2e/support/run_detached.h"
#include "link/pty_pair.h"
#include "send_options.h"
#include "serve/key_names.h"
#include "serve/send_plan.h"

namespace kova::send {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
// The key names and the plan are the daemon's too; kova-send takes them from there.
using namespace ::kova::serve;

TEST(KeyNamesTest, EveryShownKeyHasOneShellWordOfItsOwn) {
  for (int model : {6, 12}) {
    std::set<std::string> names;
    int shown = 0;
    for (const KeyDefinition& key : kKeyTable) {
      const KeyFace& face = FaceOf(key.index, model);
      if (face.shown && face.code >= 0) ++shown;
    }
    const std::vector<NamedKey> keys = KeyNames(model);
    EXPECT_EQ(static_cast<int>(keys.size()), shown) << model;
    for (const NamedKey& key : keys) {
      EXPECT_TRUE(names.insert(key.name).second) << key.name << " twice on " << model;
      EXPECT_FALSE(key.name.empty());
      for (char c : key.name) {
        EXPECT_TRUE(c > ' ' && c < 0x7F && !(c >= 'A' && c <= 'Z'))
            << "'" << key.name << "' on " << model << " is not one lower-case ASCII word";
      }
      EXPECT_EQ(key.code, FaceOf(key.index, model).code);
    }
  }
}

TEST(KeyNamesTest, NamesAreCaseBlindAndFollowTheModel) {
  struct Case {
    int model;
    const char* name;
    int code;  // -1: no such key
  };
  const Case cases[] = {
      {6, "TV", 14},       {6, "tv", 14},       {6, "Power", 6},     {6, "vol-up", 1},
      {12, "vol-up", 3},   {6, "VOL-DOWN", 32}, {12, "vol-down", 2}, {6, "ch-up", 34},
      {12, "ch-down", 34}, {6, "rew", 62},      {12, "rew", 59},     {6, "ff", 39},
      {12, "ff", 43},      {12, "play", 50},    {6, "play", 47},     {12, "b/audio", 21},
      {6, "sat", -1},      {6, "f1", -1},       {12, "aux1", -1},    {6, "VOL", -1},
      {6, "", -1},         {6, "tv ", -1},
  };
  for (const Case& c : cases) {
    const std::vector<NamedKey> keys = KeyNames(c.model);
    const NamedKey* key = FindKey(keys, c.name);
    EXPECT_EQ(key ? key->code : -1, c.code) << c.name << " on " << c.model;
  }
}

TEST(KeyNamesTest, CaptionsPrintWithArrowsAndWithoutEndBlanks) {
  EXPECT_EQ(PrintableCaption("VOL \x1E "), "VOL \u25B2");
  EXPECT_EQ(PrintableCaption("\x11 REW "), "\u25C4 REW");
  EXPECT_EQ(PrintableCaption("FF \x10"), "FF \u25BA");
  EXPECT_EQ(PrintableCaption("POWER "), "POWER");
}

TEST(SendOptionsTest, ReadsEveryOptionFormAndKeepsKeysAndCodesInOrder) {
  SendOptions options;
  ASSERT_EQ(ParseSendOptions({"-p", "3", "--model=12", "power", "-c", "TV,12", "--device", "/dev/x",
                              "mute", "-q", "--code=VCR,20", "--", "-p"},
                             options),
            "");
  EXPECT_EQ(options.port, 3);
  EXPECT_EQ(options.model, 12);
  EXPECT_EQ(options.device, "/dev/x");
  EXPECT_TRUE(options.quiet);
  using K = SendItem::Kind;
  EXPECT_EQ(options.items, (std::vector<SendItem>{{K::kKey, "power"},
                                                  {K::kCode, "TV,12"},
                                                  {K::kKey, "mute"},
                                                  {K::kCode, "VCR,20"},
                                                  {K::kKey, "-p"}}));
  SendOptions attached;
  ASSERT_EQ(ParseSendOptions({"-p5", "-m6", "-l"}, attached), "");
  EXPECT_EQ(attached.port, 5);
  EXPECT_EQ(attached.model, 6);
  EXPECT_TRUE(attached.list);
}

TEST(SendOptionsTest, RefusesBadValuesAndUnknownOptions) {
  const std::vector<std::vector<std::string>> bad = {
      {"-p", "0"}, {"-p", "6"}, {"--port=1x"}, {"-m", "8"}, {"--model", "6.0"}, {"-p"},
      {"--bogus"}, {"-x"},      {"--list=1"},  {"-d", ""},  {"--quiet=yes"},
  };
  for (const std::vector<std::string>& args : bad) {
    SendOptions options;
    EXPECT_NE(ParseSendOptions(args, options), "") << args[0];
  }
}

TEST(SendPlanTest, AnExtendedCodeIsTheCommandListsKeysWithTheDeviceWait) {
  const SendPlan plan = PlanSend({{SendItem::Kind::kCode, "tv,12"}}, 6);
  ASSERT_EQ(plan.error, "");
  using A = SendAction::Kind;
  EXPECT_EQ(plan.actions, (std::vector<SendAction>{{A::kStatus, "Macro Command Invoked"},
                                                   {A::kPress, "TV", 14},
                                                   {A::kWait, "", 0, 2},
                                                   {A::kPress, "A ", 58},
                                                   {A::kPress, "1 ", 26},
                                                   {A::kPress, "2 ", 19}}));
}

TEST(SendPlanTest, OneBadNameOrCodeLeavesNothingToSend) {
  const std::vector<std::vector<SendItem>> bad = {
      {{SendItem::Kind::kKey, "tv"}, {SendItem::Kind::kKey, "bogus"}},
      {{SendItem::Kind::kKey, "tv"}, {SendItem::Kind::kCode, "SAT,12"}},  // no SAT on 6
      {{SendItem::Kind::kCode, "TV,05"}},
      {{SendItem::Kind::kCode, "TV,1"}},
      {{SendItem::Kind::kCode, "TV,123"}},
      {{SendItem::Kind::kCode, "TV12"}},
      {{SendItem::Kind::kCode, "TV,1x"}},
      {{SendItem::Kind::kCode, "CABLES,12"}},
  };
  for (const std::vector<SendItem>& items : bad) {
    const SendPlan plan = PlanSend(items, 6);
    EXPECT_NE(plan.error, "") << items.back().text;
    EXPECT_TRUE(plan.actions.empty()) << items.back().text;
  }
}

#ifdef KOVA_SEND

// The real program, with a pseudo-terminal as its serial device.
class KovaSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int run = 0;
    folder = fs::temp_directory_path() /
             ("kova-send-test-" + std::to_string(getpid()) + "-" + std::to_string(++run));
    fs::create_directories(folder);
    ASSERT_TRUE(pty.Ok());
  }
  void TearDown() override { fs::remove_all(folder); }

  shelltest::Ran Send(std::vector<std::string> args) {
    args.insert(args.begin(), KOVA_SEND);
    return shelltest::RunDetached(args, folder, pty.SlavePath());
  }
  // Everything the program wrote to the port; it has ended, so all of it is
  // waiting at the far end.
  std::string Received() {
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = read(pty.Master(), buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    return got;
  }

  fs::path folder;
  link::PtyPair pty;
};

TEST_F(KovaSendTest, OneKeyIsThePreambleAndItsCode) {
  const shelltest::Ran ran = Send({"--device", pty.SlavePath(), "tv"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Received(), "\xBC\xBC\x0E");
  EXPECT_EQ(ran.err, "") << "no progress when standard error is no terminal";
}

// The same name is another key on the other remote, chosen by the option or
// by KOVA.INI; the option wins over the file.
TEST_F(KovaSendTest, TheModelComesFromTheSettingsFileOrTheOption) {
  std::ofstream(folder / "KOVA.INI") << "Model=12\r\n";
  shelltest::Ran ran = Send({"-d", pty.SlavePath(), "VOL-UP", "sat"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Received(), "\xBC\xBC\x03\xBC\xBC\x07");
  ran = Send({"-d", pty.SlavePath(), "-m", "6", "vol-up"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Received(), "\xBC\xBC\x01");
}

TEST_F(KovaSendTest, ACodeRunsItsKeysInOrderWithTheKeysAround) {
  const shelltest::Ran ran = Send({"-d", pty.SlavePath(), "power", "--code", "TV,12", "mute"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Received(), std::string("\xBC\xBC\x06"     // POWER
                                    "\xBC\xBC\x0E"     // TV, the device
                                    "\xBC\xBC\x3A"     // A, the code key
                                    "\xBC\xBC\x1A"     // 1
                                    "\xBC\xBC\x13"     // 2
                                    "\xBC\xBC\x03"));  // MUTE
}

TEST_F(KovaSendTest, AnUnknownKeySendsNothingAndIsAUsageError) {
  const shelltest::Ran ran = Send({"-d", pty.SlavePath(), "tv", "telly"});
  EXPECT_EQ(ran.status, 2);
  EXPECT_THAT(ran.err, HasSubstr("unknown key 'telly'"));
  EXPECT_EQ(Received(), "");
}

TEST_F(KovaSendTest, ABadSettingsFileIsNamedWithItsLineAndSendsNothing) {
  std::ofstream(folder / "KOVA.INI") << ";\r\nBW=NO\r\nMODEL=7\r\n";
  const shelltest::Ran ran = Send({"-d", pty.SlavePath(), "tv"});
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.err, "kova-send: ERROR: Invalid Model specified in KOVA.INI (line 3: MODEL=7)\n");
  EXPECT_EQ(Received(), "");
}

// A KOVA.INI that cannot be read is named with the reason, like kova's.
TEST_F(KovaSendTest, ASettingsFileThatCannotBeReadIsNamedWithTheReasonAndSendsNothing) {
  fs::create_directory(folder / "KOVA.INI");
  shelltest::Ran ran = Send({"-d", pty.SlavePath(), "tv"});
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.err, "kova-send: ERROR: Invalid KOVA.INI directive (KOVA.INI: Is a directory)\n");
  fs::remove(folder / "KOVA.INI");
  {
    std::ofstream out(folder / "KOVA.INI", std::ios::binary);
    for (int i = 0; i < 100000; ++i) out << "CODE=TV,12,LIVING ROOM\r\n";
  }
  ran = Send({"-d", pty.SlavePath(), "tv"});
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.err, "kova-send: ERROR: Invalid KOVA.INI directive (KOVA.INI: larger than 1 MiB)\n");
  EXPECT_EQ(Received(), "");
}

TEST_F(KovaSendTest, APortThatCannotBeOpenedNamesTheDeviceAndTheReason) {
  const std::string missing = (folder / "no-such-port").string();
  shelltest::Ran ran = Send({"-d", missing, "tv"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "kova-send: cannot open " + missing + ": No such file or directory\n");
  // Without --device the port's KOVA_COMn is the device named.
  ran = shelltest::RunDetached({KOVA_SEND, "-p", "2", "tv"}, folder);
  EXPECT_EQ(ran.status, 1);
  EXPECT_THAT(ran.err, HasSubstr("cannot open /nonexistent/kova-com2:"));
  EXPECT_EQ(Received(), "");
}

TEST_F(KovaSendTest, ListsTheKeysOfTheModelAndSendsNothing) {
  const shelltest::Ran ran = Send({"--list", "-m", "12"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_THAT(ran.out, HasSubstr("vol-up     VOL \u25B2        3\n"));
  EXPECT_THAT(ran.out, HasSubstr("f4         F4          39\n"));
  EXPECT_EQ(Received(), "");
}

#endif  // KOVA_SEND

}  // namespace
}  // namespace kova::send
