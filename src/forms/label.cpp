#include <algorithm>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/painter.h"

namespace forms {

void Label::Draw(Painter& p) {
  const Application& app = App();
  const bool enabled = IsEnabledAll();
  const int fg = enabled ? ForeColor() : app.DisplaySetting(setting::kDisabledColour) & 15;
  const int bg = BackColor();
  const int width = Width();
  p.Fill(0, 0, Height(), width, ' ', fg, bg);
  const ParsedCaption caption = ParseCaption(Caption());
  const int accessFg = enabled ? app.DisplaySetting(setting::kAccessKeyColour) & 15 : fg;
  // A label taller than one row wraps its text over its rows.
  const auto rows =
      Height() > 1 ? WrapText(caption.text, width)
                   : std::vector<std::pair<int, int>>{{0, static_cast<int>(caption.text.size())}};
  for (int r = 0; r < static_cast<int>(rows.size()) && r < std::max(Height(), 1); ++r) {
    const auto [start, length] = rows[r];
    ParsedCaption part{caption.text.substr(start, length), -1};
    if (caption.accessPos >= start && caption.accessPos < start + length) {
      part.accessPos = caption.accessPos - start;
    }
    const int shown = std::min(length, width);
    DrawCaption(p, r, AlignedStart(GetAlignment(), shown, width), part, width, fg, bg, accessFg);
  }
}

}  // namespace forms
