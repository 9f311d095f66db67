#include "forms/message_box.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/form.h"
#include "forms/painter.h"

namespace forms {
namespace {

// Columns kept free on either side of the widest box.
constexpr int kScreenMargin = 2;
constexpr int kButtonWidth = 10;
constexpr int kButtonGap = 2;
constexpr int kBackColour = 7;
constexpr int kForeColour = 0;

// Lines end at CR LF (a lone LF or CR counts too). A break at the very end
// makes no empty last line: texts commonly end each line with CR LF.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      open = false;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

// The text shown verbatim: no "&" handling, no focus.
class TextBlock : public Control {
 public:
  using Control::Control;
  std::vector<std::string> rows;
  void Draw(Painter& p) override {
    p.Fill(0, 0, Height(), Width(), ' ', ForeColor(), BackColor());
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      p.Text(r, 0, rows[r], ForeColor(), BackColor(), Width());
    }
  }
};

}  // namespace

MsgResult MessageBox(Application& app, const std::string& text, MsgButtons buttons,
                     const std::string& title) {
  const bool withCancel = buttons == MsgButtons::kOkCancel;
  const std::vector<std::string> lines = SplitLines(text);

  // As wide as the longest line, the buttons and the title need, up to the
  // screen less its margins; one blank column inside either side.
  const int maxInner = kScreenColumns - 2 * kScreenMargin - 2;
  const int buttonsWidth = withCancel ? 2 * kButtonWidth + kButtonGap : kButtonWidth;
  int want = std::max(buttonsWidth, static_cast<int>(title.size()) + 6);
  for (const auto& line : lines) want = std::max(want, static_cast<int>(line.size()));
  const int inner = std::min(want + 2, maxInner);
  const int textWidth = inner - 2;

  std::vector<std::string> rows;
  for (const auto& line : lines) {
    for (const auto& [start, length] : WrapText(line, textWidth)) {
      rows.push_back(line.substr(start, length));
    }
  }
  // Blank rows above and below the text, then the buttons.
  const int maxRows = kScreenRows - 2 - 5;
  if (static_cast<int>(rows.size()) > maxRows) rows.resize(maxRows);
  const int textRows = static_cast<int>(rows.size());
  const int height = textRows + 5 + 2;
  const int width = inner + 2;

  Form box(app, "MessageBox");
  box.SetBorderStyle(BorderStyle::kFixed);
  box.SetControlBox(true);
  box.SetMinButton(false);
  box.SetMaxButton(false);
  box.SetCaption(title);
  box.SetBackColor(kBackColour);
  box.SetForeColor(kForeColour);
  box.SetBounds((kScreenRows - height) / 2, (kScreenColumns - width) / 2, height, width);

  auto& block = box.Add<TextBlock>("Text", nullptr, 1, 1, textRows, textWidth);
  block.rows = rows;
  block.SetBackColor(kBackColour);
  block.SetForeColor(kForeColour);

  // Closing from the control menu means Cancel where there is one.
  MsgResult result = withCancel ? MsgResult::kCancel : MsgResult::kOk;
  const int buttonsLeft = (inner - buttonsWidth) / 2;
  const int buttonsTop = textRows + 2;
  auto& ok = box.Add<CommandButton>("OK", nullptr, buttonsTop, buttonsLeft, 3, kButtonWidth);
  ok.SetCaption("&OK");
  ok.SetBackColor(kBackColour);
  ok.SetTabIndex(0);
  ok.SetDefault(true);
  ok.onClick = [&](int) {
    result = MsgResult::kOk;
    box.Hide();
  };
  if (withCancel) {
    auto& cancel = box.Add<CommandButton>("Cancel", nullptr, buttonsTop,
                                          buttonsLeft + kButtonWidth + kButtonGap, 3, kButtonWidth);
    cancel.SetCaption("&Cancel");
    cancel.SetBackColor(kBackColour);
    cancel.SetTabIndex(1);
    cancel.SetCancel(true);
    cancel.onClick = [&](int) {
      result = MsgResult::kCancel;
      box.Hide();
    };
  } else {
    // Esc means OK when OK is all there is.
    ok.SetCancel(true);
  }

  box.Show(true);
  box.Unload();
  return result;
}

}  // namespace forms
