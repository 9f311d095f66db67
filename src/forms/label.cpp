#include <algorithm>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/painter.h"

namespace forms {

[[gnu::hot]] void Label::Draw(Painter& p) {
  const bool enabled = IsEnabledAll();
  const int fg = enabled ? ForeColor() : App().DisplaySetting(setting::kDisabledColour) & 15;
  const int bg = BackColor();
  const int width = Width();
  p.Fill(0, 0, Height(), width, ' ', fg, bg);
  // Most captions have no "&": drawn as they stand, with nothing copied,
  // and the access key's colour is not needed.
  const std::string& raw = Caption();
  ParsedCaption parsed;
  std::string_view text = raw;
  int accessFg = fg;
  if (raw.find('&') != std::string::npos) {
    parsed = ParseCaption(raw);
    text = parsed.text;
    if (enabled) accessFg = App().DisplaySetting(setting::kAccessKeyColour) & 15;
  }
  auto drawRow = [&](int r, int start, int length) {
    const int access = parsed.accessPos >= start && parsed.accessPos < start + length
                           ? parsed.accessPos - start
                           : -1;
    const int shown = std::min(length, width);
    DrawCaption(p, r, AlignedStart(GetAlignment(), shown, width),
                text.substr(static_cast<size_t>(start), static_cast<size_t>(length)), access, width,
                fg, bg, accessFg);
  };
  if (Height() <= 1) {
    drawRow(0, 0, static_cast<int>(text.size()));
    return;
  }
  // A label taller than one row wraps its text over its rows.
  const std::vector<std::pair<int, int>> rows = WrapText(text, width);
  for (int r = 0; r < static_cast<int>(rows.size()) && r < Height(); ++r) {
    drawRow(r, rows[r].first, rows[r].second);
  }
}

}  // namespace forms
