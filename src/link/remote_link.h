// The serial port of the remote and the protocol that makes it press a key.
#pragma once

#include <cstdint>
#include <string>

#include "core/settings_record.h"
#include "link/serial_driver.h"
#include "link/tick_clock.h"

namespace link {

// What the key protocol sees of the main window.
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

class RemoteLink {
 public:
  RemoteLink(SerialDriver& driver, TickClock& clock, KeyPanel& panel,
             const kova::SettingsRecord& settings);

  // The port has been opened and not closed since.
  bool PortOpen = false;

  void OpenRemotePort();
  void CloseRemotePort();
  // Makes the remote press keypad key `index`.
  void SendKey(int index);

  SerialDriver& Driver() { return driver_; }
  TickClock& Clock() { return clock_; }

 private:
  SerialDriver& driver_;
  TickClock& clock_;
  KeyPanel& panel_;
  const kova::SettingsRecord& settings_;
};

}  // namespace link
