// The help engine's operations: registering, the options, showing topics
// with their history, closing and registering again, and every message.
#include "help/help_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help_fixture.h"

namespace kova::help {
namespace {

namespace key = forms::key;

// Contents with links to the numbered topics T1 to T25, each linking back.
std::string NumberedTopics() {
  std::vector<TopicSource> topics = {{"Contents", {"Start here: " + LinkTo("T1")}}};
  for (int i = 1; i <= 25; ++i) {
    topics.push_back({"T" + std::to_string(i), {"Topic " + std::to_string(i), LinkTo("Contents")}});
  }
  return HelpSource(topics);
}

TEST_F(HelpTest, HistoryKeepsTheLastTwentyNamesAsTheFileWritesThem) {
  ASSERT_TRUE(Register(NumberedTopics()));
  Open();
  for (int i = 1; i <= 20; ++i) engine.HelpShowTopic("t" + std::to_string(i));
  // 21 shown: Contents went.
  ASSERT_EQ(engine.HistoryCount(), kHistorySize);
  EXPECT_EQ(engine.HelpHistory().front(), "T1");
  EXPECT_EQ(engine.HelpHistory().back(), "T20");
  // The title shows the topic as it was asked for.
  EXPECT_EQ(Window().Caption(), "Help: t20");
}

// What the help says of Back: from a full history it goes back up to 19
// topics, the oldest last, and then stops.
TEST_F(HelpTest, BackFromAFullHistoryGoesBackNineteenTopics) {
  ASSERT_TRUE(Register(NumberedTopics()));
  Open();
  for (int i = 1; i <= 20; ++i) engine.HelpShowTopic("T" + std::to_string(i));
  ASSERT_EQ(engine.HistoryCount(), kHistorySize);
  std::vector<std::string> shown;
  for (int i = 0; i < 25; ++i) {
    const std::string before = Window().Caption();
    Letter('b');
    if (Window().Caption() == before) break;
    shown.push_back(Window().Caption());
  }
  std::vector<std::string> expected;
  for (int i = 19; i >= 1; --i) expected.push_back("Help: T" + std::to_string(i));
  EXPECT_EQ(shown, expected);
  EXPECT_FALSE(Window().cmdButtonBar[kBackButton]->Enabled());
}

// Contents shows the topic named "Contents", wherever it stands in the file.
TEST_F(HelpTest, ContentsShowsTheTopicNamedContents) {
  ASSERT_TRUE(Register(HelpSource({{"First", {"first"}}, {"CONTENTS", {"the contents"}}})));
  Open("First");
  Letter('c');
  EXPECT_EQ(Window().Caption(), "Help: Contents");
  EXPECT_EQ(Trim(TextRow(0)), "the contents");
}

TEST_F(HelpTest, BackAndHistoryFollowTheNumberOfTopicsShown) {
  ASSERT_TRUE(Register(NumberedTopics()));
  struct Step {
    const char* topic;
    bool back;
    bool history;
  };
  const Step steps[] = {{"Contents", false, false}, {"T1", true, false}, {"T2", true, true}};
  Open(steps[0].topic);
  for (const Step& step : steps) {
    if (step.topic != steps[0].topic) engine.HelpShowTopic(step.topic);
    EXPECT_EQ(Window().cmdButtonBar[kBackButton]->Enabled(), step.back) << step.topic;
    EXPECT_EQ(Window().cmdButtonBar[kHistoryButton]->Enabled(), step.history) << step.topic;
  }
  // Back from the third shows the second and leaves two entries.
  Letter('b');
  EXPECT_EQ(Window().Caption(), "Help: T1");
  EXPECT_EQ(engine.HelpHistory(), (std::vector<std::string>{"Contents", "T1"}));
  EXPECT_TRUE(Window().cmdButtonBar[kBackButton]->Enabled());
  EXPECT_FALSE(Window().cmdButtonBar[kHistoryButton]->Enabled());
  EXPECT_EQ(TextRow(0), "Topic 1" + std::string(kTextWidth - 7, ' '));
}

struct Placement {
  int flags;
  std::vector<int> columns;  // per button, -1 when hidden
  int barHeight;
};

TEST_F(HelpTest, OptionFlagsHideButtonsAndCloseUpTheRest) {
  ASSERT_TRUE(Register(NumberedTopics()));
  const Placement cases[] = {
      {0, {0, 13, 26, 39, 52}, 3},
      {65, {0, 13, 26, -1, 39}, 3},
      {8 | 32, {-1, 0, -1, 13, 26}, 3},
      {8 | 16 | 32 | 64 | 128, {-1, -1, -1, -1, -1}, 0},
  };
  for (const Placement& c : cases) {
    Open(kContentsTopic, static_cast<int16_t>(c.flags));
    for (int i = 0; i < kButtonCount; ++i) {
      const forms::CommandButton& b = *Window().cmdButtonBar[i];
      EXPECT_EQ(b.Visible() ? b.Left() : -1, c.columns[i])
          << "flags " << c.flags << " button " << i;
    }
    EXPECT_EQ(engine.ButtonBarHeight(), c.barHeight) << "flags " << c.flags;
    EXPECT_EQ(engine.EscapeCloses(), (c.flags & 1) != 0);
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(HelpTest, ColoursOutsideZeroToFifteenLeaveTheirSettingAlone) {
  ASSERT_TRUE(Register(NumberedTopics()));
  Open();
  HelpOptions odd;
  odd.TextBackColor = -1;
  odd.TextForeColor = 16;
  odd.TitleBackColor = -1;
  odd.TitleForeColor = 16;
  odd.ButtonBarColor = 16;
  odd.LinkColor = -1;
  odd.OptionFlags = 65;
  engine.HelpSetOptions(odd);
  EXPECT_EQ(Window().pctBackground->BackColor(), 7);
  EXPECT_EQ(Window().BackColor(), 7);
  EXPECT_EQ(Window().cmdButtonBar[0]->BackColor(), 7);
  odd.ButtonBarColor = 2;
  engine.HelpSetOptions(odd);
  EXPECT_EQ(Window().BackColor(), 2);
  EXPECT_EQ(Window().cmdButtonBar[4]->BackColor(), 2);
}

TEST_F(HelpTest, LetterKeysWorkOnlyVisibleEnabledButtons) {
  ASSERT_TRUE(Register(NumberedTopics()));
  Open("T1");
  engine.HelpShowTopic("T2");
  engine.HelpShowTopic("T3");
  // History is enabled but hidden under flags 65: "t" opens no dialog.
  bool dialogOpened = false;
  onDialog = [&](forms::Form&) {
    dialogOpened = true;
    term.PushKey(key::kEscape);
  };
  Letter('t');
  EXPECT_FALSE(dialogOpened);
  Letter('C');
  EXPECT_EQ(Window().Caption(), "Help: Contents");
  // Exit hides the window; the file stays open.
  Letter('x');
  EXPECT_FALSE(WindowShown());
  EXPECT_TRUE(engine.FileOpen());
  // With every button shown, "t" opens the history.
  Open("T1", 0);
  Letter('T');
  EXPECT_TRUE(dialogOpened);
}

TEST_F(HelpTest, EveryMessageAsItsBoxShowsIt) {
  const std::string cwd = CurrentDirectory();
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"set options unregistered",
       [&] { engine.HelpSetOptions(HelpOptions{}); },
       {"You must call the HelpRegister procedure before calling HelpSetOptions.",
        "Proposed settings ignored."}},
      {"show topic unregistered",
       [&] { engine.HelpShowTopic("Contents"); },
       {"You must call the HelpRegister procedure before calling HelpShowTopic."}},
      {"search unregistered",
       [&] { engine.HelpSearch(); },
       {"Help Search can only be used after registering a valid Help file."}},
      {"not found",
       [&] {
         bool ok = true;
         engine.HelpRegister("NOSUCH.HLP", ok);
         EXPECT_FALSE(ok);
       },
       {"Help file " + cwd + "/NOSUCH.HLP not found."}},
      {"no marker",
       [&] { EXPECT_FALSE(Register("no topic here\r\n", "PLAIN.TXT")); },
       {PathOf("PLAIN.TXT") + " is not a valid Help file."}},
      {"empty topic",
       [&] {
         ASSERT_TRUE(Register(NumberedTopics()));
         engine.HelpShowTopic("");
       },
       {"A Help topic must be supplied"}},
      {"unknown topic",
       [&] { engine.HelpShowTopic("Nowhere "); },
       {"Help topic 'Nowhere ' not found."}},
  };
  for (const Case& c : cases) {
    messages.clear();
    c.act();
    ASSERT_EQ(messages.size(), 1u) << c.what;
    EXPECT_EQ(messages[0], (ShownMessage{kHelpMessageTitle, c.rows})) << c.what;
  }
}

TEST_F(HelpTest, AnUnknownTopicChangesNothing) {
  ASSERT_TRUE(Register(NumberedTopics()));
  Open("T1");
  Key(key::kTab);
  const LinkSelection before = engine.Selection();
  engine.HelpShowTopic("T99");
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(Window().Caption(), "Help: T1");
  EXPECT_EQ(engine.HistoryCount(), 1);
  EXPECT_EQ(engine.Selection().name, before.name);
}

TEST_F(HelpTest, ClosingHidesUnlessForGoodAndReleasedHelpRegistersAgain) {
  ASSERT_TRUE(Register(NumberedTopics()));
  Open("T1");
  engine.HelpShowTopic("T2");
  // The window's own close command only hides it.
  EXPECT_FALSE(Window().Unload());
  EXPECT_FALSE(WindowShown());
  EXPECT_TRUE(engine.FileOpen());

  engine.HelpClose();
  EXPECT_EQ(engine.Window(), nullptr);
  EXPECT_FALSE(engine.FileOpen());
  EXPECT_TRUE(engine.ClosingForGood());

  // Released: showing a topic registers the file again, with a fresh window
  // in its design (every button shown) and an empty history.
  engine.HelpShowTopic("T3");
  EXPECT_TRUE(engine.FileOpen());
  ASSERT_TRUE(WindowShown());
  EXPECT_EQ(engine.HelpHistory(), std::vector<std::string>{"T3"});
  EXPECT_TRUE(Window().cmdButtonBar[kHistoryButton]->Visible());
  // Closing for good makes Exit unload from now on.
  Letter('x');
  EXPECT_EQ(engine.Window(), nullptr);
  EXPECT_FALSE(engine.FileOpen());
  EXPECT_TRUE(messages.empty());
}

TEST_F(HelpTest, UnloadOnCloseLetsEscUnload) {
  ASSERT_TRUE(Register(NumberedTopics()));
  Open(kContentsTopic, 1 | 2);
  Key(key::kEscape, 27);
  EXPECT_EQ(engine.Window(), nullptr);
  EXPECT_FALSE(engine.FileOpen());
  // Released, the options are refused (showing the topic registers the file
  // again, the options do not): the old flags still hold.
  Open(kContentsTopic, 0);
  EXPECT_EQ(messages.size(), 1u);
  Key(key::kEscape, 27);
  EXPECT_EQ(engine.Window(), nullptr);
  // Registered again, without EscapeCloses Esc does nothing.
  engine.HelpShowTopic(kContentsTopic);
  Open(kContentsTopic, 0);
  Key(key::kEscape, 27);
  EXPECT_TRUE(WindowShown());
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(HelpTest, RegisteringAFileThatIsGoneReleasesHelp) {
  ASSERT_TRUE(Register(NumberedTopics()));
  Open();
  engine.HelpClose();
  std::filesystem::remove(PathOf("TEST.HLP"));
  engine.HelpShowTopic("Contents");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rows,
            std::vector<std::string>{HelpFileNotFoundMessage(PathOf("TEST.HLP"))});
  EXPECT_EQ(messages[1].rows, std::vector<std::string>{kShowTopicUnregisteredMessage});
  EXPECT_EQ(engine.Window(), nullptr);
}

}  // namespace
}  // namespace kova::help
