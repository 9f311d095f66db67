// The help window frmHelpMain: a bar of five buttons over the text area that
// shows one topic, with scroll bars on the window's frame. The window holds
// no help data: the engine (help_engine.h) fills it and reacts to its events.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/form.h"

namespace kova::help {

// The buttons of cmdButtonBar, by index.
inline constexpr int kContentsButton = 0;
inline constexpr int kSearchButton = 1;
inline constexpr int kBackButton = 2;
inline constexpr int kHistoryButton = 3;
inline constexpr int kExitButton = 4;
inline constexpr int kButtonCount = 5;
// A button's columns plus the gap to the next one.
inline constexpr int kButtonPitch = 13;
inline constexpr int kButtonBarRows = 3;

// The text area. It keeps the focus while the window is used: the buttons
// are no tab stops, so Tab, Enter, the arrows, the page keys and the letters
// of the buttons are all its own, and it hands them to the engine.
class HelpTextArea : public forms::PictureBox {
 public:
  using PictureBox::PictureBox;

  // A character the area took: Enter (13), Esc (27) or a letter.
  std::function<void(uint8_t ch)> onCharacter;
  // A key without a character of its own: Tab, arrows, Home, End, the page
  // keys; `shift` holds the shift bits.
  std::function<void(int keyCode, int shift)> onMoveKey;

  bool HandleKey(const forms::InputEvent& event) override;
};

class frmHelpMain : public forms::Form {
 public:
  explicit frmHelpMain(forms::Application& app);

  std::array<forms::CommandButton*, kButtonCount> cmdButtonBar{};
  HelpTextArea* pctBackground = nullptr;
  forms::ScrollBar* hscHelp = nullptr;
  forms::ScrollBar* vscHelp = nullptr;
};

}  // namespace kova::help
