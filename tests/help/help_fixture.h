// The help engine on the headless display, with a help file of the test's
// own. Message boxes the engine shows are read and closed as they come.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/help_service.h"
#include "forms/application.h"
#include "forms/events.h"
#include "forms/form.h"
#include "forms/term/headless_terminal.h"
#include "help/help_engine.h"
#include "help/help_messages.h"
#include "temp_folder.h"

namespace kova::help {

// Where the help window's parts are on an 80 x 25 screen: the window at row
// 3, column 7, its text area 64 x 14 from row 7, column 8.
inline constexpr int kTextRow = 7;
inline constexpr int kTextCol = 8;
inline constexpr int kTextWidth = 64;
inline constexpr int kTextHeight = 14;

// A message box as the user saw it.
struct ShownMessage {
  std::string title;
  std::vector<std::string> rows;  // its text rows, blanks at the ends removed
  friend bool operator==(const ShownMessage&, const ShownMessage&) = default;
};

inline void PrintTo(const ShownMessage& m, std::ostream* out) {
  *out << m.title << ": " << testing::PrintToString(m.rows);
}

inline std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A topic file: each topic is a name and its lines.
struct TopicSource {
  std::string name;
  std::vector<std::string> lines;
};

inline std::string HelpSource(const std::vector<TopicSource>& topics) {
  std::string text;
  for (const TopicSource& t : topics) {
    text += ".TOPIC:\r\n" + t.name + "\r\n";
    for (const std::string& line : t.lines) text += line + "\r\n";
  }
  return text;
}

// A link to `name` as it stands in a help file.
inline std::string LinkTo(const std::string& name) { return "\x11" + name + "\x10"; }

class HelpTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    term.SetIdleHandler([this] { OnIdle(); });
  }

  // Registers `content` as the help file; whether the engine took it.
  bool Register(const std::string& content, const std::string& name = "TEST.HLP") {
    Put(name, content);
    bool ok = false;
    engine.HelpRegister(PathOf(name), ok);
    return ok;
  }
  // As the program opens help: its colours and flags 65, then a topic.
  void Open(const std::string& topic = kContentsTopic, int16_t flags = 65) {
    HelpOptions options;
    options.TextBackColor = 7;
    options.TextForeColor = 0;
    options.TitleBackColor = 3;
    options.TitleForeColor = 15;
    options.ButtonBarColor = 7;
    options.LinkColor = 14;
    options.OptionFlags = flags;
    engine.HelpSetOptions(options);
    engine.HelpShowTopic(topic);
    app.Refresh();
  }

  void Key(int code, uint8_t ch = 0, int shiftState = 0) {
    term.PushKey(code, ch, shiftState);
    app.DoEvents();
    app.Refresh();
  }
  void Letter(char c) { Key(forms::key::kA + (std::toupper(c) - 'A'), static_cast<uint8_t>(c)); }
  void Click(int col, int row) {
    term.PushClick(col, row);
    app.DoEvents();
    app.Refresh();
  }

  // Row `r` of the text area as shown.
  std::string TextRow(int r) const { return term.TextAt(kTextRow + r, kTextCol, kTextWidth); }
  const forms::Cell& TextCell(int r, int c) const { return term.At(kTextRow + r, kTextCol + c); }
  frmHelpMain& Window() {
    frmHelpMain* w = engine.Window();
    EXPECT_NE(w, nullptr);
    return *w;
  }
  bool WindowShown() { return engine.Window() && engine.Window()->IsShown(); }

  // What to do with a modal form when the program waits; the default closes
  // message boxes with Enter after noting them. Set `onDialog` to work a
  // topic-list dialog.
  std::function<void(forms::Form&)> onDialog;
  std::vector<ShownMessage> messages;

  forms::term::HeadlessTerminal term;
  forms::Application app{term};
  HelpEngine engine{app};

 private:
  void OnIdle() {
    forms::Form* form = app.ActiveForm();
    if (!form || !form->IsModal()) return;
    app.Refresh();
    if (form->Name() == "frmHelpUtils") {
      if (onDialog) {
        onDialog(*form);
      } else {
        term.PushKey(forms::key::kEscape);
      }
      return;
    }
    ShownMessage m{form->Caption(), {}};
    const forms::Rect r = form->ScreenRect();
    for (int row = r.top + 1; row < r.top + r.height - 1; ++row) {
      const std::string text = Trim(term.TextAt(row, r.left + 1, r.width - 2));
      // The button rows hold only the button's drawing and caption.
      if (text.empty() || text == "OK" || text.find_first_of("\x10\xDC\xDF") != std::string::npos) {
        continue;
      }
      m.rows.push_back(text);
    }
    messages.push_back(m);
    term.PushKey(forms::key::kEnter, '\r');
  }
};

}  // namespace kova::help
