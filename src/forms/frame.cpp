#include "forms/application.h"
#include "forms/controls.h"
#include "forms/painter.h"

namespace forms {

[[gnu::hot]] void Frame::Draw(Painter& p) {
  const Application& app = App();
  const bool enabled = IsEnabledAll();
  const int fg = enabled ? ForeColor() : app.DisplaySetting(setting::kDisabledColour) & 15;
  const int bg = BackColor();
  p.Fill(0, 0, Height(), Width(), ' ', fg, bg);
  p.Box(0, 0, Height(), Width(), LineStyle::kSingle, fg, bg);
  // A change further down leaves the caption alone.
  if (!p.RowVisible(0)) return;
  ParsedCaption caption = ParseCaption(Caption());
  if (caption.text.empty() || Width() <= 2) return;
  // The caption sits in the top border with a blank on either side.
  caption.text = " " + caption.text + " ";
  if (caption.accessPos >= 0) ++caption.accessPos;
  const int accessFg = enabled ? app.DisplaySetting(setting::kAccessKeyColour) & 15 : fg;
  DrawCaption(p, 0, 1, caption, Width() - 2, fg, bg, accessFg);
}

}  // namespace forms
