// The keypad: both remotes' layouts, rebuilding from one to the other, its
// colours in both schemes, the arrow keys and what a click sends.
#include "ui/keypad.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/program.h"
#include "base/key_table.h"
#include "forms/events.h"
#include "program_fixture.h"
#include "ui/colour_scheme.h"
#include "ui/main_window.h"

namespace kova::testing {
namespace {

namespace key = forms::key;

std::set<int> Range(int from, int to) {
  std::set<int> keys;
  for (int i = from; i <= to; ++i) keys.insert(i);
  return keys;
}

std::set<int> Join(std::initializer_list<std::set<int>> parts) {
  std::set<int> keys;
  for (const auto& part : parts) keys.insert(part.begin(), part.end());
  return keys;
}

// The colour rules, written out group by group as the keypad's colouring is
// described, independently of the key table.
int SixDeviceColour(int i) {
  if (Join({Range(14, 20), Range(22, 25), {27, 29, 32, 36}}).count(i)) return 15;
  if (Join({Range(10, 13), {21, 26, 28, 31, 35}, Range(43, 49)}).count(i)) return 7;
  if (Join({Range(2, 4), Range(6, 8)}).count(i)) return 6;
  if (std::set<int>{30, 34, 37, 42}.count(i)) return 4;
  if (std::set<int>{39, 41}.count(i)) return 11;
  if (std::set<int>{5, 33}.count(i)) return 2;
  if (i == 9) return 14;
  return 5;
}

int TwelveDeviceColour(int i) {
  if (Join({Range(14, 16), Range(18, 20), Range(22, 24), {27}}).count(i)) return 15;
  if (Join({Range(10, 12), {25, 31}, Range(34, 36), {39}}).count(i)) return 14;
  if (std::set<int>{13, 41}.count(i)) return 4;
  return 7;
}

const std::set<int> kHiddenOnSix = {10, 11, 12, 13, 21, 26, 28, 31, 35, 38, 39, 40, 41};
const std::set<int> kHiddenOnTwelve = {29, 30, 32, 38, 40};

struct KeyState {
  std::string caption, tag;
  bool visible;
  int back;
  friend bool operator==(const KeyState&, const KeyState&) = default;
};

class KeypadTest : public UiTest {
 protected:
  std::vector<KeyState> Keys() {
    std::vector<KeyState> keys;
    for (int i = 2; i <= 49; ++i) {
      const forms::KeyButton& b = *Main().Button[i];
      keys.push_back({b.Caption(), b.Tag(), b.Visible(), b.BackColor()});
    }
    return keys;
  }

  void SwitchModel(int model) {
    program.Settings.Model = static_cast<int16_t>(model);
    BuildKeypad(*program.main, program.Settings);
  }

  // Every key of `model` shows what that remote's key says, where the grid
  // puts it, in the colour of `colourOf` (on the screen too).
  void ExpectLayout(int model, int (*colourOf)(int), const std::set<int>& hidden) {
    EXPECT_EQ(Main().frmButtons->Caption(), model == 12 ? "URC-5000" : "URC-4000");
    for (int i = 2; i <= 49; ++i) {
      SCOPED_TRACE("key " + std::to_string(i));
      const forms::KeyButton& b = *Main().Button[i];
      const KeyFace& face = FaceOf(i, model);
      EXPECT_EQ(b.Caption(), face.caption);
      EXPECT_EQ(b.Tag(), face.code < 0 ? "" : std::to_string(face.code));
      EXPECT_EQ(b.Visible(), hidden.count(i) == 0);
      EXPECT_EQ(b.ForeColor(), 0);
      EXPECT_EQ(b.TabIndex(), i + 22);
      const forms::Rect r = b.ScreenRect();
      EXPECT_EQ(r.top, KeyRow(i));
      EXPECT_EQ(r.left, KeyCol(i));
      EXPECT_EQ(r.height, 2);
      EXPECT_EQ(r.width, 10);
      if (i == 38 || i == 40) continue;  // hidden spares: their colour is never seen
      EXPECT_EQ(b.BackColor(), colourOf(i));
      if (b.Visible()) {
        std::string caption(face.caption);
        while (!caption.empty() && caption.back() == ' ') caption.pop_back();
        EXPECT_NE(Text(KeyRow(i), KeyCol(i), 9).find(caption), std::string::npos)
            << Screen().Dump();
        EXPECT_EQ(Cell(KeyRow(i), KeyCol(i) + 1).bg, colourOf(i));
      }
    }
  }

  int Focused() {
    const forms::Control* c = app.ActiveControl();
    return c != nullptr && c->Name() == "Button" ? c->Index() : -1;
  }
};

TEST_F(KeypadTest, SixDeviceKeypadIsTheFirstLayout) {
  StartUp();
  ExpectLayout(6, SixDeviceColour, kHiddenOnSix);
  // The spares start grey, not in the colour the rebuild gives them.
  EXPECT_EQ(Main().Button[38]->BackColor(), 7);
  EXPECT_EQ(Main().Button[40]->BackColor(), 7);
  EXPECT_EQ(Main().Button[38]->Caption(), "Dummy");
  EXPECT_EQ(Main().Button[38]->Tag(), "");
  // A few keys as the remote's own keypad has them.
  EXPECT_EQ(Main().Button[4]->Caption(), "TV");
  EXPECT_EQ(Main().Button[4]->Tag(), "14");
  EXPECT_EQ(Main().Button[33]->Tag(), "34");
  EXPECT_EQ(Main().Button[46]->Caption(), "\x11\x11");
  EXPECT_EQ(Main().Button[11]->GetAlignment(), forms::Alignment::kLeft);
  EXPECT_EQ(Main().Button[12]->GetAlignment(), forms::Alignment::kLeft);
  EXPECT_EQ(Main().Button[38]->GetAlignment(), forms::Alignment::kLeft);
  EXPECT_EQ(Main().Button[4]->GetAlignment(), forms::Alignment::kCenter);
}

TEST_F(KeypadTest, StartingWithTheTwelveDeviceModelBuildsItsKeypad) {
  StartUp({"/M12"});
  ExpectLayout(12, TwelveDeviceColour, kHiddenOnTwelve);
  EXPECT_TRUE(Main().optModel[1]->Value());
  EXPECT_EQ(Main().Button[2]->Caption(), "TV");
  EXPECT_EQ(Main().Button[2]->Tag(), "31");
  EXPECT_EQ(Main().Button[33]->Tag(), "33");
  EXPECT_EQ(Main().Button[37]->Tag(), "34");
  EXPECT_EQ(Main().Button[46]->Caption(), "F1");
  EXPECT_EQ(Main().Button[46]->Tag(), "62");
}

TEST_F(KeypadTest, RebuildingForSixDevicesRestoresWhatTwelveChanged) {
  StartUp();
  std::vector<KeyState> design = Keys();
  SwitchModel(12);
  ASSERT_NE(Keys(), design);
  SwitchModel(6);
  ExpectLayout(6, SixDeviceColour, kHiddenOnSix);
  EXPECT_EQ(Main().Button[33]->Tag(), "34");
  EXPECT_EQ(Main().Button[37]->Tag(), "35");
  // Only the hidden spares differ from the first state: the rebuild colours
  // them as the 6-device keypad's spares.
  design[38 - 2].back = 5;
  design[40 - 2].back = 5;
  EXPECT_EQ(Keys(), design);
}

TEST_F(KeypadTest, InBlackAndWhiteARebuildLeavesEveryKeyGrey) {
  StartUp({"/BW"});
  SwitchModel(12);
  EXPECT_EQ(Main().Button[2]->Caption(), "TV");
  EXPECT_TRUE(Main().Button[10]->Visible());
  EXPECT_FALSE(Main().Button[30]->Visible());
  for (int i = 2; i <= 49; ++i) EXPECT_EQ(Main().Button[i]->BackColor(), 7) << i;
  // Back to colour: the keys take the colours of the model in force.
  program.Settings.BlackWhite = kFalse;
  ApplyColourScheme(program.app, *program.main, program.Settings);
  ExpectLayout(12, TwelveDeviceColour, kHiddenOnTwelve);
}

TEST_F(KeypadTest, TheLastTwoKeysAreNeverRecoloured) {
  StartUp();
  Main().Button[48]->SetBackColor(3);
  Main().Button[49]->SetBackColor(3);
  SwitchModel(12);
  SwitchModel(6);
  ApplyColourScheme(program.app, *program.main, program.Settings);
  EXPECT_EQ(Main().Button[48]->BackColor(), 3);
  EXPECT_EQ(Main().Button[49]->BackColor(), 3);
  EXPECT_EQ(Main().Button[47]->BackColor(), 7);
}

TEST_F(KeypadTest, AnUnknownModelLeavesTheKeypadAsItIs) {
  StartUp();
  const std::vector<KeyState> before = Keys();
  SwitchModel(8);
  EXPECT_EQ(Keys(), before);
  EXPECT_EQ(Main().frmButtons->Caption(), "URC-4000");
}

struct ArrowCase {
  int model;
  int from;
  int keyCode;
  int hide;  // a key hidden for the case, 0 for none
  int to;    // where the focus ends
  bool tone;
  friend void PrintTo(const ArrowCase& c, std::ostream* os) {
    *os << "model " << c.model << ", key " << c.from << ", key code " << c.keyCode << ", hidden "
        << c.hide;
  }
};

class KeypadArrowTest : public KeypadTest, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(KeypadArrowTest, MovesTheFocusOverTheGrid) {
  const ArrowCase& c = GetParam();
  StartUp(c.model == 12 ? std::vector<std::string>{"/M12"} : std::vector<std::string>{});
  if (c.hide != 0) Main().Button[c.hide]->SetVisible(false);
  Main().Button[c.from]->SetFocus();
  ASSERT_EQ(Focused(), c.from);
  const size_t tonesBefore = terminal.Tones().size();
  app.Dispatch(forms::InputEvent::Key(c.keyCode));
  EXPECT_EQ(Focused(), c.to);
  const auto& tones = terminal.Tones();
  ASSERT_EQ(tones.size() - tonesBefore, c.tone ? 1u : 0u);
  if (c.tone) {
    EXPECT_EQ(tones.back().first, 300);
    EXPECT_NEAR(tones.back().second, 55, 1);  // one clock tick
  }
  EXPECT_TRUE(driver.Calls().empty()) << "an arrow key sends nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeypadArrowTest,
    ::testing::Values(
        // Hidden keys are jumped over, one at most.
        ArrowCase{6, 14, key::kUp, 0, 6, false},     // key 10 hidden: to AUX2
        ArrowCase{6, 9, key::kRight, 0, 9, true},    // 10 and 11 hidden
        ArrowCase{6, 27, key::kDown, 0, 27, true},   // 31 and 35 hidden
        ArrowCase{6, 34, key::kDown, 0, 42, false},  // spare 38 hidden
        ArrowCase{6, 42, key::kUp, 0, 34, false},
        ArrowCase{6, 20, key::kRight, 0, 22, false},  // 21 hidden: on to the next row
        ArrowCase{6, 22, key::kLeft, 0, 20, false}, ArrowCase{6, 33, key::kRight, 0, 34, false},
        ArrowCase{6, 6, key::kUp, 0, 2, false},
        ArrowCase{12, 25, key::kDown, 0, 33, false},  // 29 hidden
        ArrowCase{12, 14, key::kUp, 0, 10, false},
        // Round the edges.
        ArrowCase{6, 2, key::kUp, 0, 46, false}, ArrowCase{12, 2, key::kUp, 0, 46, false},
        ArrowCase{6, 2, key::kLeft, 0, 49, false}, ArrowCase{6, 49, key::kRight, 0, 2, false},
        ArrowCase{6, 47, key::kDown, 0, 3, false},
        // Nothing to go to where no second key is tried: no tone either.
        ArrowCase{6, 7, key::kUp, 3, 7, false}, ArrowCase{6, 43, key::kDown, 47, 43, false},
        ArrowCase{6, 3, key::kLeft, 2, 3, false}, ArrowCase{6, 48, key::kRight, 49, 48, false},
        ArrowCase{6, 2, key::kUp, 46, 2, false}, ArrowCase{6, 49, key::kRight, 2, 49, false},
        // A hidden key beside the second target still lets it be reached.
        ArrowCase{6, 46, key::kLeft, 45, 44, false},
        // Other keys do nothing.
        ArrowCase{6, 14, key::kHome, 0, 14, false}));

TEST_F(KeypadTest, ShiftMakesNoDifferenceToTheArrows) {
  StartUp();
  Main().Button[14]->SetFocus();
  app.Dispatch(forms::InputEvent::Key(key::kUp, 0, forms::shift::kShift));
  EXPECT_EQ(Focused(), 6);
}

TEST_F(KeypadTest, F1OnAKeyOpensHelpOnlyWhenThereIsHelp) {
  UseHelp(false);  // no help file: Help stays disabled
  StartUp();
  Main().Button[4]->SetFocus();
  app.Dispatch(forms::InputEvent::Key(key::kF1));
  EXPECT_TRUE(help->Topics().empty());

  Main().cmdHelp->SetEnabled(true);
  app.Dispatch(forms::InputEvent::Key(key::kF1));
  EXPECT_EQ(help->Topics(), std::vector<std::string>{"Contents"});
  EXPECT_TRUE(driver.Calls().empty());
}

TEST_F(KeypadTest, ClickingTvMakesTheRemotePressIt) {
  StartUp();
  ClickKey(4);
  app.DoEvents();
  EXPECT_EQ(driver.Written(), "\xBC\xBC\x0E");
  EXPECT_EQ(Text(7, 2, 29), "Pressing: TV");
  EXPECT_EQ(Text(8, 2, 29), "OK");
  EXPECT_EQ(Cell(1, 33).ch, ' ');
  EXPECT_TRUE(program.PortOpen());
}

TEST_F(KeypadTest, SpaceAndADoubleClickEachSendTheKeyOnce) {
  StartUp({"/M12"});
  Main().Button[5]->SetFocus();  // "SAT "
  terminal.PushKey(key::kSpace, ' ');
  app.DoEvents();
  EXPECT_EQ(driver.Written(), "\xBC\xBC\x07");
  terminal.PushDoubleClick(KeyCol(5) + 2, KeyRow(5));
  app.DoEvents();
  EXPECT_EQ(driver.Written(), "\xBC\xBC\x07\xBC\xBC\x07");
}

// Keyboard repeat while Enter is held on a key: the presses that pile up
// while the key is sent go out once more, not forty times; Alt+X typed
// behind them ends the program after the key in progress.
struct PiledCase {
  const char* name;
  bool exitBehind;
  std::string written;
};

void PrintTo(const PiledCase& c, std::ostream* out) { *out << c.name; }

class PiledEnters : public UiTest, public ::testing::WithParamInterface<PiledCase> {};

TEST_P(PiledEnters, OnAFocusedKey) {
  const PiledCase& c = GetParam();
  std::vector<std::function<void()>> steps = {[&] {
    Main().Button[4]->SetFocus();  // "TV"
    for (int i = 0; i < 40; ++i) terminal.PushKey(key::kEnter, '\r');
    if (c.exitBehind) terminal.PushKey(key::kA + 23, 'x', forms::shift::kAlt);
  }};
  // Without Alt+X behind them the program waits for input again once the
  // presses are worked off.
  if (!c.exitBehind) {
    steps.push_back([&] { terminal.PushKey(key::kA + 23, 'x', forms::shift::kAlt); });
  }
  const int status = Run(steps);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(driver.Written(), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PiledEnters,
    ::testing::Values(PiledCase{"FortySendTwice", false, "\xBC\xBC\x0E\xBC\xBC\x0E"},
                      PiledCase{"AltXBehindEndsAfterTheKeyInProgress", true, "\xBC\xBC\x0E"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kova::testing
