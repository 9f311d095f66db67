// Pressing a keypad key: the keypad's policy around sending one key code (the
// refusal while the panel is open, the Tag's code, the "Pressing: " line with
// its debug suffix, the marker and the pointer), and the main window as the
// place where all of it shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings_record.h"
#include "link/command_list.h"
#include "link/key_link.h"
#include "link/status_texts.h"
#include "link/tick_clock.h"

namespace forms {
class Application;
}

namespace kova {

class Kovamain;

// What sending a key sees of the main window.
class KeyPanel {
 public:
  virtual ~KeyPanel() = default;
  // Caption and Tag of keypad key `index` (2 to 49).
  virtual std::string KeyCaption(int index) = 0;
  virtual std::string KeyTag(int index) = 0;
  virtual void SetKeyTag(int index, const std::string& tag) = 0;
  // The configuration panel is closed exactly while Configure is visible.
  virtual bool ConfigureVisible() = 0;
  virtual void SetStatus1(const std::string& text) = 0;
  virtual void SetStatus2(const std::string& text) = 0;
  virtual void SetFlasher(const std::string& text) = 0;
  // Mouse-pointer shape 0 (default) or 11 (hourglass).
  virtual void SetPointer(int shape) = 0;
  virtual void Tone(int frequencyHz, int ticks) = 0;
};

// The panel on the real main window.
class MainKeyPanel : public KeyPanel {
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

class KeySender {
 public:
  // `line` is the port itself or kovad's relay: the texts are the same.
  KeySender(link::KeyLink& line, KeyPanel& panel, const SettingsRecord& settings)
      : remote_(line), panel_(panel), settings_(settings) {}

  // Makes the remote press keypad key `index`, or sounds the refusal tone
  // while the configuration panel is open. A port that cannot be opened or
  // fails on the way is named on the status lines.
  void SendKey(int index);

  // Runs the steps of a command-list item: its texts on the first status
  // line, each key as SendKey sends it, each wait on `clock`. The line hears
  // before each key what follows it, so that one shared with other clients
  // can send the command's keys back to back.
  void SendCommand(const std::vector<link::CommandStep>& steps, link::TickClock& clock);

 private:
  // Shows the status lines of a stage.
  void Show(const link::StatusLines& lines);
  // Names the failure and puts the marker and the pointer back.
  void GiveUp(const link::SendResult& result);
  // The keys (by the codes their Tags send) and waits of `steps` after step
  // `at`, up to the last key.
  std::vector<link::CommandPart> PartsAfter(const std::vector<link::CommandStep>& steps,
                                            std::size_t at);

  link::KeyLink& remote_;
  KeyPanel& panel_;
  const SettingsRecord& settings_;
};

// The byte a key's Tag sends: its number rounded to the nearest integer,
// halves to the even one, and held to 0 to 255. A Tag without a number
// (empty, or the 0xFF placeholder) sends 0.
uint8_t KeyCodeOfTag(std::string_view tag);

}  // namespace kova
