// Ctrl+F6 moves the keyboard to the next window, round all the shown ones,
// and never away from a modal form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/events.h"
#include "forms_fixture.h"

namespace forms_test {
namespace {

using forms::BorderStyle;
namespace key = forms::key;
namespace shift = forms::shift;

constexpr int kF6 = key::kF1 + 5;

class NextWindowTest : public FormsTest {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      forms.push_back(
          MakeForm(BorderStyle::kFixed, 2 + 3 * i, 2 + 10 * i, 8, 30, "form" + std::to_string(i)));
      forms::CommandButton& b = forms.back()->Add<forms::CommandButton>("b", nullptr, 1, 1, 3, 10);
      b.onKeyDown = [this, i](int, int code, int) {
        keysSeen.push_back(std::to_string(i) + ":" + std::to_string(code));
      };
      forms.back()->Show();
    }
    Pump();
  }
  std::string Active() const { return app.ActiveForm() ? app.ActiveForm()->Name() : "none"; }

  std::vector<std::unique_ptr<forms::Form>> forms;
  std::vector<std::string> keysSeen;
};

TEST_F(NextWindowTest, CtrlF6GoesRoundTheShownWindows) {
  EXPECT_EQ(Active(), "form2");
  std::vector<std::string> order;
  for (int i = 0; i < 3; ++i) {
    Key(kF6, 0, shift::kCtrl);
    order.push_back(Active());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"form1", "form0", "form2"}));
  // The key is the window manager's: no control saw it.
  EXPECT_TRUE(keysSeen.empty());

  // F6 alone and Ctrl+Alt+F6 are ordinary keys of the focused control.
  Key(kF6);
  Key(kF6, 0, shift::kCtrl | shift::kAlt);
  EXPECT_EQ(Active(), "form2");
  EXPECT_EQ(keysSeen.size(), 2u);
}

TEST_F(NextWindowTest, HiddenWindowsAreSkippedAndOneWindowStays) {
  forms[1]->Hide();
  Pump();
  Key(kF6, 0, shift::kCtrl);
  EXPECT_EQ(Active(), "form0");
  forms[0]->Hide();
  Pump();
  Key(kF6, 0, shift::kCtrl);
  EXPECT_EQ(Active(), "form2");
}

TEST_F(NextWindowTest, AModalFormKeepsTheKeyboard) {
  auto modal = MakeForm(BorderStyle::kFixed, 5, 5, 6, 20, "modal");
  std::vector<std::string> seen;
  term.SetIdleHandler([&] {
    if (seen.empty()) {
      term.PushKey(kF6, 0, shift::kCtrl);
      seen.push_back(Active());
      return;
    }
    if (seen.size() == 1) seen.push_back(Active());
    modal->Hide();
    // Something to wake the loop, which then sees the modal form gone.
    forms::InputEvent wake;
    wake.kind = forms::InputEvent::Kind::kResize;
    term.PushEvent(wake);
  });
  modal->Show(true);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "modal");
  EXPECT_EQ(seen[1], "modal");
}

// Minimizing hands the keyboard to the next shown window, even when the
// minimized window's own Resize handler shows it and focuses one of its
// controls again (as the help window does); restoring takes it back.
TEST_F(NextWindowTest, MinimizingPassesTheKeyboardOnAndRestoringTakesItBack) {
  forms::Form& top = *forms[2];
  forms::Control& button = *top.Controls().back();
  top.onResize = [&top, &button] {
    top.Show();
    button.SetFocus();
  };
  top.SetWindowState(forms::WindowState::kMinimized);
  Pump();
  EXPECT_EQ(Active(), "form1");
  Key(key::kF1);
  EXPECT_EQ(keysSeen, (std::vector<std::string>{"1:" + std::to_string(key::kF1)}));

  // Chosen with Ctrl+F6, the strip takes only Enter, which restores it.
  Key(kF6, 0, shift::kCtrl);
  Key(kF6, 0, shift::kCtrl);
  EXPECT_EQ(Active(), "form2");
  keysSeen.clear();
  Key(key::kF1);
  EXPECT_TRUE(keysSeen.empty());
  Key(key::kEnter, 13);
  EXPECT_EQ(top.GetWindowState(), forms::WindowState::kNormal);
  EXPECT_EQ(Active(), "form2");

  // Restored by the program, it is active again too.
  top.SetWindowState(forms::WindowState::kMinimized);
  EXPECT_EQ(Active(), "form1");
  top.SetWindowState(forms::WindowState::kNormal);
  EXPECT_EQ(Active(), "form2");
  Key(key::kF1);
  EXPECT_EQ(keysSeen, (std::vector<std::string>{"2:" + std::to_string(key::kF1)}));
}

}  // namespace
}  // namespace forms_test
