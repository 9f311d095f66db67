// The serial port of the remote and the protocol that makes it press a key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/settings_record.h"
#include "link/serial_driver.h"
#include "link/tick_clock.h"

namespace kova::link {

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

  // Opens the port the settings name. When the device cannot be opened the
  // status lines say so and why, and PortOpen stays false.
  void OpenRemotePort();
  // Closes the port if it is open.
  void CloseRemotePort();
  // Makes the remote press keypad key `index`. A port that fails while the
  // key is sent is named on the status lines and closed, so that the next
  // key opens it afresh.
  void SendKey(int index);

  SerialDriver& Driver() { return driver_; }
  TickClock& Clock() { return clock_; }

 private:
  // Names the failure of the port on the status lines, closes the port if it
  // is open and puts the marker and the pointer back.
  void GiveUp(const std::string& what);
  // Reads and drops whatever the remote has sent.
  void Drain();

  SerialDriver& driver_;
  TickClock& clock_;
  KeyPanel& panel_;
  const kova::SettingsRecord& settings_;
};

// The byte a key's Tag sends: its number rounded to the nearest integer,
// halves to the even one, and held to 0 to 255. A Tag without a number
// (empty, or the 0xFF placeholder) sends 0.
uint8_t KeyCodeOfTag(std::string_view tag);

}  // namespace kova::link
