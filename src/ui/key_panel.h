// The key protocol's view of the main window: the keys' captions and codes,
// the Configure button, the status lines, the flasher, pointer and speaker.
#pragma once

#include <string>

#include "forms/application.h"
#include "link/remote_link.h"

namespace kova {

class Kovamain;

class MainKeyPanel : public link::KeyPanel {
 public:
  MainKeyPanel(forms::Application& app, Kovamain& main) : app_(app), main_(main) {}

  std::string KeyCaption(int index) override;
  std::string KeyTag(int index) override;
  void SetKeyTag(int index, const std::string& tag) override;
  bool ConfigureVisible() override;
  // Status texts are shown as they are: an "&" in one (a device's error
  // reason, say) is printed, not taken for an access key.
  void SetStatus1(const std::string& text) override;
  void SetStatus2(const std::string& text) override;
  void SetFlasher(const std::string& text) override;
  void SetPointer(int shape) override;
  void Tone(int frequencyHz, int ticks) override;

 private:
  forms::Application& app_;
  Kovamain& main_;
};

}  // namespace kova
