// While the terminal is too small the user sees a notice instead of the
// windows: nothing typed or clicked may act on them, only Ctrl+C (quit).
#include <memory>
#include <string>
#include <vector>

#include "forms_fixture.h"

namespace forms_test {
namespace {

using forms::InputEvent;
using Action = InputEvent::MouseAction;
namespace key = forms::key;
namespace shift = forms::shift;

// Both buttons record their clicks by name in one list, and "first" holds the focus when a test
// body starts. A test can therefore tell which button acted, and that a stray key would have had a
// target.
class HiddenScreenTest : public FormsTest {
 protected:
  HiddenScreenTest() {
    form = MakeForm(forms::BorderStyle::kFixed, 2, 2, 12, 40);
    first = &form->Add<forms::CommandButton>("first", nullptr, 1, 1, 3, 12);
    first->SetCaption("&First");
    second = &form->Add<forms::CommandButton>("second", nullptr, 5, 1, 3, 12);
    second->SetCaption("&Second");
    first->onClick = [this](int) { clicks.push_back("first"); };
    second->onClick = [this](int) { clicks.push_back("second"); };
    app.onInterrupt = [this] { ++interrupts; };
    form->Show();
    first->SetFocus();
    // Settles the drawing and the focus before the test body, so that a dump taken there is a
    // finished screen.
    Pump();
  }

  // Setting the flag is done on the terminal alone; the queued resize event is what the
  // application gets to handle, so both are needed before Pump.
  void Hide(bool hidden) {
    term.SetPictureHidden(hidden);
    term.PushEvent(InputEvent{.kind = InputEvent::Kind::kResize});
    Pump();
  }
  // Aims inside the control, two columns and one row in from its top left corner. On these buttons
  // of 3 rows by 12 columns that is the middle row.
  InputEvent MouseOn(Action action, const forms::Control& c) const {
    const forms::Rect r = c.ScreenRect();
    return InputEvent::Mouse(action, forms::mouse::kLeft, r.left + 2, r.top + 1);
  }

  // As a member of the derived class the form is destroyed before the base's app, which it was
  // built with.
  std::unique_ptr<forms::Form> form;
  forms::CommandButton* first = nullptr;
  forms::CommandButton* second = nullptr;
  std::vector<std::string> clicks;
  int interrupts = 0;
};

struct UnseenCase {
  // Doubles as the suffix of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  // What the user does, given where the second button is on the screen.
  std::vector<InputEvent> (*input)(const forms::Rect& second);
};

// GoogleTest finds this by argument lookup and shows the case's name in a failure instead of raw
// bytes.
void PrintTo(const UnseenCase& c, std::ostream* os) { *os << c.name; }

class Unseen : public HiddenScreenTest, public ::testing::WithParamInterface<UnseenCase> {};

TEST_P(Unseen, InputReachesNoWindowAndTheScreenComesBackAsItWas) {
  const std::string before = term.Dump();
  Hide(true);
  // The events are queued together and handled by one Pump, so Tab and Enter arrive back to back.
  for (const InputEvent& e : GetParam().input(second->ScreenRect())) term.PushEvent(e);
  Pump();
  // The message is evaluated when the check fails, and then the list has at least one entry for
  // front() to return.
  EXPECT_TRUE(clicks.empty()) << clicks.front();
  EXPECT_EQ(interrupts, 0);
  Hide(false);
  EXPECT_EQ(term.Dump(), before);
  EXPECT_EQ(app.ActiveControl(), first) << "the focus stayed";
  // Seen again, the same keys act.
  Key(key::kEnter, '\r');
  // Exactly one entry: input held back while hidden and delivered later would show up here as an
  // extra click.
  EXPECT_EQ(clicks, std::vector<std::string>{"first"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unseen,
    ::testing::Values(
        UnseenCase{"EnterOnTheFocusedButton",
                   [](const forms::Rect&) {
                     return std::vector<InputEvent>{InputEvent::Key(key::kEnter, '\r')};
                   }},
        UnseenCase{"SpaceOnTheFocusedButton",
                   [](const forms::Rect&) {
                     return std::vector<InputEvent>{InputEvent::Key(key::kSpace, ' ')};
                   }},
        UnseenCase{"AccessKey",
                   [](const forms::Rect&) {
                     // 'S' - 'A' is 18, so this is Alt+S, the access key of "&Second", which does
                     // not have the focus.
                     return std::vector<InputEvent>{
                         InputEvent::Key(key::kA + ('S' - 'A'), 's', shift::kAlt)};
                   }},
        UnseenCase{"TabThenEnter",
                   [](const forms::Rect&) {
                     return std::vector<InputEvent>{InputEvent::Key(key::kTab, '\t'),
                                                    InputEvent::Key(key::kEnter, '\r')};
                   }},
        UnseenCase{"Click",
                   [](const forms::Rect& at) {
                     return std::vector<InputEvent>{
                         InputEvent::Mouse(Action::kPress, forms::mouse::kLeft, at.left + 2,
                                           at.top + 1),
                         InputEvent::Mouse(Action::kRelease, forms::mouse::kLeft, at.left + 2,
                                           at.top + 1)};
                   }}),
    [](const auto& p) { return std::string(p.param.name); });

// A press seen before the terminal shrank is let go over the notice: the
// button comes up without a click.
TEST_F(HiddenScreenTest, APressFromBeforeEndsWithoutAClick) {
  // A press without its release, handled while the windows still show, so the button is held down
  // when the screen goes.
  term.PushEvent(MouseOn(Action::kPress, *second));
  Pump();
  Hide(true);
  term.PushEvent(MouseOn(Action::kRelease, *second));
  Pump();
  Hide(false);
  EXPECT_TRUE(clicks.empty());
  Click(second->ScreenRect().left + 2, second->ScreenRect().top + 1);
  EXPECT_EQ(clicks, std::vector<std::string>{"second"}) << "nothing is left half pressed";
}

TEST_F(HiddenScreenTest, CtrlCStillQuits) {
  Hide(true);
  // Key code A + 2 is C, and 3 is the control character that goes with Ctrl+C.
  Key(key::kA + 2, 3, shift::kCtrl);
  EXPECT_EQ(interrupts, 1);
}

}  // namespace
}  // namespace forms_test
