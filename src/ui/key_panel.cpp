/*
 * Forwards the key protocol's calls to the main window's controls and to the application's pointer
 * and speaker. It keeps no state beyond its two references, so each read gives the control's
 * present value. Status texts pass through Literal first, while the flasher's text goes to its
 * label unchanged.
 */
#include "ui/key_panel.h"

#include "ui/main_window.h"

namespace kova {

namespace {

// A label takes "&" for its access-key mark; doubling it prints it.
std::string Literal(const std::string& text) {
  std::string caption;
  caption.reserve(text.size());
  for (char c : text) {
    caption += c;
    if (c == '&') caption += '&';
  }
  return caption;
}

}  // namespace

// The index must be 2 to 49: at() throws outside 0 to 49, and elements 0 and 1 hold null.
std::string MainKeyPanel::KeyCaption(int index) { return main_.Button.at(index)->Caption(); }

std::string MainKeyPanel::KeyTag(int index) { return main_.Button.at(index)->Tag(); }

void MainKeyPanel::SetKeyTag(int index, const std::string& tag) {
  main_.Button.at(index)->SetTag(tag);
}

bool MainKeyPanel::ConfigureVisible() { return main_.cmdConfigure->Visible(); }

void MainKeyPanel::SetStatus1(const std::string& text) {
  main_.lblStatus1->SetCaption(Literal(text));
}

void MainKeyPanel::SetStatus2(const std::string& text) {
  main_.lblStatus2->SetCaption(Literal(text));
}

void MainKeyPanel::SetFlasher(const std::string& text) { main_.lblFlasher->SetCaption(text); }

void MainKeyPanel::SetPointer(int shape) { app_.SetMousePointer(shape); }

void MainKeyPanel::Tone(int frequencyHz, int ticks) { app_.Tone(frequencyHz, ticks); }

}  // namespace kova
