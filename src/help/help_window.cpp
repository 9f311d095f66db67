/*
 * Builds the help window's controls in their starting state and turns keys pressed in the text
 * area into calls to its two callbacks. HandleKey sorts a key into a move key, a character or
 * neither: true means the key is used up, false leaves it to the caller. A key it takes goes
 * through RaiseKeyPress first, and the callback runs only if that returns true and one is set.
 */
#include "help/help_window.h"

#include <cctype>

#include "forms/events.h"

namespace kova::help {
namespace {

namespace key = forms::key;
namespace shift = forms::shift;

constexpr const char* kDesignTitle = "Help";
constexpr int kDesignHeight = 19;
constexpr int kDesignWidth = 66;
constexpr int kDesignBack = 7;
constexpr int kDesignFore = 0;
// Equal to kButtonBarRows, so the text begins right under the buttons; 3 + 14 rows and 64 columns
// are each two less than the window's 19 by 66.
constexpr int kTextTop = 3;
constexpr int kTextHeight = 14;
constexpr int kTextWidth = 64;
constexpr int kButtonWidth = 12;
constexpr int kHorizontalPageStep = 20;

constexpr std::array<const char*, kButtonCount> kButtonCaptions = {
    "&Contents", "&Search...", "&Back", "His&tory...", "E&xit",
};

bool IsMoveKey(int code) {
  switch (code) {
    case key::kTab:
    case key::kLeft:
    case key::kRight:
    case key::kUp:
    case key::kDown:
    case key::kHome:
    case key::kEnd:
    case key::kPageUp:
    case key::kPageDown:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool HelpTextArea::HandleKey(const forms::InputEvent& event) {
  // Alt with a letter is a button's access key, and Ctrl with a key belongs
  // to the window rules (Ctrl+F6); only Ctrl+Home, Ctrl+End and Ctrl+Tab are
  // the area's.
  if ((event.shiftState & shift::kAlt) != 0) return false;
  const int code = event.keyCode;
  if (IsMoveKey(code)) {
    // Ctrl+Tab is left to the toolkit, as a Tab that moves nowhere.
    if (code == key::kTab && (event.shiftState & shift::kCtrl) != 0) return false;
    if (!RaiseKeyPress(event)) return true;
    if (onMoveKey) onMoveKey(code, event.shiftState);
    return true;
  }
  const bool letter = std::isalpha(event.ch) != 0 && event.ch < 0x80;
  // Digits, punctuation and bytes from 0x80 up are not taken.
  if (code != key::kEnter && code != key::kEscape && !letter) return false;
  if ((event.shiftState & shift::kCtrl) != 0) return false;
  uint8_t ch = 0;
  if (!RaiseKeyPress(event, ch)) return true;
  // Enter and Esc go out as their key codes, whatever RaiseKeyPress left in ch.
  if (code == key::kEnter) ch = key::kEnter;
  if (code == key::kEscape) ch = key::kEscape;
  if (onCharacter) onCharacter(ch);
  return true;
}

frmHelpMain::frmHelpMain(forms::Application& app) : Form(app, "frmHelpMain") {
  SetBorderStyle(forms::BorderStyle::kSizable);
  SetCaption(kDesignTitle);
  // Centred on the screen: 25 rows by 80 columns give row 3, column 7.
  SetBounds((app.ScreenHeight() - kDesignHeight) / 2, (app.ScreenWidth() - kDesignWidth) / 2,
            kDesignHeight, kDesignWidth);
  SetBackColor(kDesignBack);
  SetForeColor(kDesignFore);

  pctBackground =
      &Add<HelpTextArea>("pctBackground", nullptr, kTextTop, 0, kTextHeight, kTextWidth);
  pctBackground->SetBackColor(kDesignBack);
  pctBackground->SetForeColor(kDesignFore);
  pctBackground->SetTabIndex(0);

  for (int i = 0; i < kButtonCount; ++i) {
    // Columns 0, 13, 26, 39 and 52; the last button ends at 52 + 12 = 64, the text area's width.
    forms::CommandButton& button = Add<forms::CommandButton>(
        "cmdButtonBar", nullptr, 0, kButtonPitch * i, kButtonBarRows, kButtonWidth, i);
    button.SetCaption(kButtonCaptions[i]);
    button.SetBackColor(kDesignBack);
    button.SetTabStop(false);
    button.SetTabIndex(1 + i);
    button.SetEnabled(i == kExitButton);
    cmdButtonBar[i] = &button;
  }

  hscHelp = &Add<forms::ScrollBar>("hscHelp", nullptr, 0, 0, 1, 1);
  hscHelp->SetOrientation(forms::ScrollBar::Orientation::kHorizontal);
  vscHelp = &Add<forms::ScrollBar>("vscHelp", nullptr, 0, 0, 1, 1);
  vscHelp->SetOrientation(forms::ScrollBar::Orientation::kVertical);
  for (forms::ScrollBar* bar : {hscHelp, vscHelp}) {
    bar->SetAttached(true);
    // With both ends at 1 the bar has a single position until a larger maximum is set.
    bar->SetMin(1);
    bar->SetMax(1);
    bar->SetValue(1);
    bar->SetSmallChange(1);
    bar->SetTabStop(false);
    bar->SetTabIndex(10);
  }
  hscHelp->SetLargeChange(kHorizontalPageStep);
  vscHelp->SetLargeChange(1);
}

}  // namespace kova::help
