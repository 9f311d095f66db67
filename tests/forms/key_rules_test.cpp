// The focused control sees a key before the toolkit's rules (Tab, access
// keys, default and cancel buttons), and access keys act through the
// control's own virtual.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/events.h"
#include "forms_fixture.h"

namespace forms_test {
namespace {

using forms::BorderStyle;
using forms::InputEvent;
namespace key = forms::key;
namespace shift = forms::shift;

constexpr int kLetterX = key::kA + ('X' - 'A');

// Alt+letter as the terminal reports it.
void PushAlt(forms::term::HeadlessTerminal& term, char letter) {
  term.PushKey(key::kA + (letter - 'A'), static_cast<uint8_t>(letter - 'A' + 'a'), shift::kAlt);
}

// A text area as a help viewer has one: it takes Tab, Enter, Esc and
// letters itself while `takes` is set, and nothing while it is clear.
class TextArea : public forms::Control {
 public:
  using Control::Control;
  bool takes = true;
  std::vector<std::string>* log = nullptr;

  bool TakesFocus() const override { return true; }
  void Draw(forms::Painter&) override {}
  bool HandleKey(const InputEvent& event) override {
    const int code = event.keyCode;
    const bool mine = code == key::kTab || code == key::kEnter || code == key::kEscape ||
                      (code >= key::kA && code <= key::kA + 25);
    if (!takes || !mine) return false;
    uint8_t ch = 0;
    const bool go = RaiseKeyPress(event, ch);
    // Asking again raises no second KeyPress.
    RaiseKeyPress(event);
    log->push_back(go ? "area " + std::to_string(code) + " " + std::to_string(ch)
                      : "area leaves " + std::to_string(code));
    return true;
  }
};

// A control that takes no focus, with its own use for its access key.
class Marker : public forms::Control {
 public:
  using Control::Control;
  int calls = 0;

  void Draw(forms::Painter&) override {}
  bool UseAccessKey() override {
    ++calls;
    return true;
  }
};

class KeyRulesTest : public FormsTest {
 protected:
  void SetUp() override {
    form = MakeForm(BorderStyle::kNone, 0, 0, 25, 80);
    area = &form->Add<TextArea>("area", nullptr, 0, 0, 5, 40);
    area->SetTabIndex(0);
    area->log = &log;
    next = &Button("next", 1, 6);
    ok = &Button("ok", 2, 10);
    ok->SetDefault(true);
    cancel = &Button("cancel", 3, 14);
    cancel->SetCancel(true);
    save = &Button("save", 4, 18);
    save->SetCaption("&Save");
    for (forms::CommandButton* b : {ok, cancel, save}) {
      const std::string name = b->Name();
      b->onClick = [this, name](int) { log.push_back("click " + name); };
    }
    area->onKeyDown = [this](int, int code, int) { log.push_back("down " + std::to_string(code)); };
    area->onKeyPress = [this](int, uint8_t& ch) { log.push_back("press " + std::to_string(ch)); };
    area->onKeyUp = [this](int, int code, int) { log.push_back("up " + std::to_string(code)); };
    form->Show();
    area->SetFocus();
    Pump();
    log.clear();
  }

  forms::CommandButton& Button(const std::string& name, int tabIndex, int top) {
    auto& b = form->Add<forms::CommandButton>(name, nullptr, top, 50, 3, 10);
    b.SetCaption(name);
    b.SetTabIndex(tabIndex);
    return b;
  }
  std::string Focused() const {
    const forms::Control* c = app.ActiveControl();
    return c ? c->Name() : "(none)";
  }

  std::unique_ptr<forms::Form> form;
  TextArea* area = nullptr;
  forms::CommandButton* next = nullptr;
  forms::CommandButton* ok = nullptr;
  forms::CommandButton* cancel = nullptr;
  forms::CommandButton* save = nullptr;
  std::vector<std::string> log;
};

TEST_F(KeyRulesTest, AKeyTheFocusedControlUsesRunsNoToolkitRule) {
  Key(key::kTab, 9);
  EXPECT_EQ(Focused(), "area");
  Key(key::kEnter, 13);
  Key(key::kEscape, 27);
  PushAlt(term, 'S');
  Pump();
  EXPECT_EQ(Focused(), "area");
  // No Tab, no default or cancel button, no access key: the area had each
  // key, after its KeyPress (none with Alt), and KeyUp came last.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "down 9", "press 9", "area 9 9", "up 9",       //
                     "down 13", "press 13", "area 13 13", "up 13",  //
                     "down 27", "press 27", "area 27 27", "up 27",  //
                     "down 83", "area 83 115", "up 83",             //
                 }));
}

TEST_F(KeyRulesTest, AKeyTheFocusedControlLeavesGoesToTheToolkitRules) {
  area->takes = false;
  Key(key::kTab, 9);
  EXPECT_EQ(Focused(), "next");
  area->SetFocus();
  Key(key::kEnter, 13);
  Key(key::kEscape, 27);
  log.push_back("alt");
  PushAlt(term, 'S');
  Pump();
  EXPECT_EQ(Focused(), "save");
  EXPECT_EQ(log, (std::vector<std::string>{
                     "down 9",                            //
                     "down 13", "up 13", "click ok",      //
                     "down 27", "up 27", "click cancel",  //
                     "alt", "down 83", "click save",      //
                 }));
}

TEST_F(KeyRulesTest, LettersTheControlTakesComeAfterTheirKeyPress) {
  Key(kLetterX, 'x');
  EXPECT_EQ(log, (std::vector<std::string>{"down 88", "press 120", "area 88 120", "up 88"}));

  // The control leaves what KeyPress swallowed, and the key stays its own:
  // no default button for a swallowed Enter either.
  log.clear();
  area->onKeyPress = [this](int, uint8_t& ch) {
    log.push_back("swallow " + std::to_string(ch));
    ch = 0;
  };
  Key(kLetterX, 'x');
  Key(key::kEnter, 13);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "down 88", "swallow 120", "area leaves 88", "up 88",  //
                     "down 13", "swallow 13", "area leaves 13", "up 13",   //
                 }));

  // A letter the control leaves gets its KeyPress from the toolkit.
  log.clear();
  area->takes = false;
  area->onKeyPress = [this](int, uint8_t& ch) { log.push_back("press " + std::to_string(ch)); };
  Key(kLetterX, 'x');
  EXPECT_EQ(log, (std::vector<std::string>{"down 88", "press 120", "up 88"}));
}

TEST_F(KeyRulesTest, AccessKeysActThroughTheControlsOwnVirtual) {
  auto& marker = form->Add<Marker>("marker", nullptr, 22, 0, 1, 10);
  marker.SetCaption("&Mark");
  marker.SetTabIndex(5);
  auto& label = form->Add<forms::Label>("label", nullptr, 23, 0, 1, 10);
  label.SetCaption("&Label");
  label.SetTabIndex(6);
  auto& after = Button("after", 7, 20);
  next->SetFocus();

  // The marker's own rule: counted, and the focus stays where it was.
  PushAlt(term, 'M');
  Pump();
  EXPECT_EQ(marker.calls, 1);
  EXPECT_EQ(Focused(), "next");

  // The default for a kind that takes no focus: the next tab stop.
  PushAlt(term, 'L');
  Pump();
  EXPECT_EQ(app.ActiveControl(), &after);

  // A control hidden or disabled is not asked.
  marker.SetEnabled(false);
  PushAlt(term, 'M');
  Pump();
  EXPECT_EQ(marker.calls, 1);
}

}  // namespace
}  // namespace forms_test
