// The message box: layout, wrapping, keys and results.
#include "forms/message_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "forms_fixture.h"

namespace forms_test {
namespace {

using forms::MsgButtons;
using forms::MsgResult;
namespace key = forms::key;
namespace setting = forms::setting;

class MessageBoxTest : public FormsTest {
 protected:
  // Shows the box; once it waits for input, `look` sees it and `answer`
  // queues the keys that close it.
  MsgResult Show(const std::string& text, MsgButtons buttons, const std::string& title,
                 const std::function<void()>& answer) {
    bool answered = false;
    term.SetIdleHandler([&] {
      if (answered) return;
      answered = true;
      shown = term.Shown();
      const forms::Form* box = app.ActiveForm();
      rect = box ? box->ScreenRect() : forms::Rect{};
      answer();
    });
    const MsgResult result = forms::MessageBox(app, text, buttons, title);
    term.SetIdleHandler(nullptr);
    return result;
  }
  std::string ShownText(int row, int col, int width) const {
    return shown.RowText(row).substr(col, width);
  }

  forms::Screen shown;
  forms::Rect rect;
};

TEST_F(MessageBoxTest, KeysAndTheResultsTheyGive) {
  struct Case {
    const char* what;
    MsgButtons buttons;
    std::vector<std::pair<int, uint8_t>> keys;
    int shiftState;
    MsgResult result;
  };
  const std::vector<Case> cases = {
      {"Enter, OK only", MsgButtons::kOk, {{key::kEnter, 13}}, 0, MsgResult::kOk},
      {"Space, OK only", MsgButtons::kOk, {{key::kSpace, ' '}}, 0, MsgResult::kOk},
      {"Esc, OK only", MsgButtons::kOk, {{key::kEscape, 27}}, 0, MsgResult::kOk},
      {"Enter", MsgButtons::kOkCancel, {{key::kEnter, 13}}, 0, MsgResult::kOk},
      {"Esc", MsgButtons::kOkCancel, {{key::kEscape, 27}}, 0, MsgResult::kCancel},
      {"Tab, Space",
       MsgButtons::kOkCancel,
       {{key::kTab, 9}, {key::kSpace, ' '}},
       0,
       MsgResult::kCancel},
      {"Tab, Enter",
       MsgButtons::kOkCancel,
       {{key::kTab, 9}, {key::kEnter, 13}},
       0,
       MsgResult::kCancel},
      {"Alt+C",
       MsgButtons::kOkCancel,
       {{key::kA + 2, 'c'}},
       forms::shift::kAlt,
       MsgResult::kCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MsgResult r = Show("Message", c.buttons, "Title", [&] {
      for (const auto& [code, ch] : c.keys) term.PushKey(code, ch, c.shiftState);
    });
    EXPECT_EQ(r, c.result);
    EXPECT_TRUE(app.Forms().empty());
    EXPECT_TRUE(term.QueueEmpty());
  }
}

TEST_F(MessageBoxTest, ClosingFromTheControlMenuMeansCancelWhereThereIsOne) {
  for (MsgButtons buttons : {MsgButtons::kOk, MsgButtons::kOkCancel}) {
    const MsgResult r = Show("Message", buttons, "Title", [&] {
      term.PushKey(key::kSpace, ' ', forms::shift::kAlt);
      term.PushKey(key::kA + 2, 'c');
    });
    EXPECT_EQ(r, buttons == MsgButtons::kOk ? MsgResult::kOk : MsgResult::kCancel);
  }
}

TEST_F(MessageBoxTest, CentredWithTheDisplaySettingsColours) {
  app.SetDisplaySetting(setting::kTitleBackColour, 4);
  app.SetDisplaySetting(setting::kTitleForeColour, 14);
  app.SetDisplaySetting(setting::kButtonTextColour, 1);
  app.SetDisplaySetting(setting::kAccessKeyColour, 10);
  Show("Hello", MsgButtons::kOk, "T", [&] { term.PushKey(key::kEnter, 13); });
  // One text row with blank rows around it and the buttons under it; as
  // wide as the button needs.
  EXPECT_EQ(rect.height, 8);
  EXPECT_EQ(rect.width, 14);
  EXPECT_EQ(rect.top, (25 - rect.height) / 2);
  EXPECT_EQ(rect.left, (80 - rect.width) / 2);
  const int top = rect.top;
  const int left = rect.left;
  EXPECT_EQ(ShownText(top + 2, left + 2, 10), "Hello     ");
  EXPECT_NE(ShownText(top, left, rect.width).find(" T "), std::string::npos);
  EXPECT_EQ(shown.At(top, left + 1).bg, 4);
  EXPECT_EQ(shown.At(top, left + 1).fg, 14);
  // The OK button, focused: "►   OK   ◄" on the middle row of its three.
  const int buttonRow = top + 1 + 3 + 1;
  EXPECT_EQ(ShownText(buttonRow, left + 2, 10), "\x10   OK   \x11");
  EXPECT_EQ(shown.At(buttonRow, left + 6).fg, 10);  // "O", the access key
  EXPECT_EQ(shown.At(buttonRow, left + 7).fg, 1);   // "K", button text
}

TEST_F(MessageBoxTest, LongLinesWrapAtABlankWithoutChangingTheText) {
  const std::string line =
      " /Annnn \xF9 where nnnn = BASE I/O ADDRESS (Decimal Notation, eg. 3F8 = 1016)";
  ASSERT_EQ(line.size(), 74u);
  Show(line + "\r\n /? \xF9 for this screen\r\n", MsgButtons::kOk, "KOVA \xF9 Lumarel",
       [&] { term.PushKey(key::kSpace, ' '); });
  // As wide as the screen allows: two columns free on either side.
  EXPECT_EQ(rect.left, 2);
  EXPECT_EQ(rect.width, 76);
  const int textCol = rect.left + 2;
  const std::string first = ShownText(rect.top + 2, textCol, 72);
  const std::string second = ShownText(rect.top + 3, textCol, 72);
  EXPECT_EQ(first, line.substr(0, 69) + "   ");
  EXPECT_EQ(second, "1016)" + std::string(67, ' '));
  // Put back together, the rows are the line as it was.
  EXPECT_EQ(first.substr(0, 69) + second.substr(0, 5), line);
  EXPECT_EQ(ShownText(rect.top + 4, textCol, 21), " /? \xF9 for this screen");
  // Three text rows: the trailing CR LF adds no empty one.
  EXPECT_EQ(rect.height, 3 + 7);
}

TEST_F(MessageBoxTest, LineBreaksMakeRowsAndATrailingBreakNone) {
  struct Case {
    const char* text;
    int rows;
  };
  for (const Case& c : {Case{"a\r\nb", 2}, Case{"a\r\nb\r\n", 2}, Case{"a\r\n\r\nb", 3},
                        Case{"a\nb", 2}, Case{"", 0}, Case{" \r\n", 1}}) {
    SCOPED_TRACE(c.text);
    Show(c.text, MsgButtons::kOk, "T", [&] { term.PushKey(key::kEnter, 13); });
    EXPECT_EQ(rect.height, c.rows + 7);
  }
  // A hard break where a line has no blank to break at.
  Show(std::string(100, 'x'), MsgButtons::kOk, "T", [&] { term.PushKey(key::kEnter, 13); });
  EXPECT_EQ(rect.height, 2 + 7);
  EXPECT_EQ(ShownText(rect.top + 2, rect.left + 2, 72), std::string(72, 'x'));
  EXPECT_EQ(ShownText(rect.top + 3, rect.left + 2, 28), std::string(28, 'x'));
  // A word that ends right at the edge: the blank after it does not start
  // the next row.
  Show(std::string(72, 'y') + " next", MsgButtons::kOk, "T",
       [&] { term.PushKey(key::kEnter, 13); });
  EXPECT_EQ(rect.height, 2 + 7);
  EXPECT_EQ(ShownText(rect.top + 2, rect.left + 2, 72), std::string(72, 'y'));
  EXPECT_EQ(ShownText(rect.top + 3, rect.left + 2, 6), "next  ");
}

TEST_F(MessageBoxTest, TheFormBelowGetsItsFocusBack) {
  auto form = MakeForm(forms::BorderStyle::kFixed, 0, 0, 10, 30);
  auto& a = form->Add<forms::CommandButton>("a", nullptr, 0, 0, 3, 10);
  auto& b = form->Add<forms::CommandButton>("b", nullptr, 3, 0, 3, 10);
  b.SetTabIndex(1);
  form->Show();
  b.SetFocus();
  int lost = 0;
  b.onLostFocus = [&](int) { ++lost; };
  Show("x", MsgButtons::kOk, "T", [&] { term.PushKey(key::kEnter, 13); });
  EXPECT_EQ(app.ActiveForm(), form.get());
  EXPECT_EQ(app.ActiveControl(), &b);
  EXPECT_EQ(lost, 0);
  (void)a;
}

}  // namespace
}  // namespace forms_test
