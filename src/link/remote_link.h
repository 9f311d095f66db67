// The serial port of the remote and the protocol that makes it press one key:
// the wake-up break, the two preamble bytes and the key code, each followed by
// its tick wait. It knows nothing of the screen: what it is doing is reported
// as stages through a callback, and how it ended comes back as a typed result.
#pragma once

#include <cstdint>

#include "base/settings_record.h"
#include "link/key_link.h"
#include "link/serial_driver.h"
#include "link/tick_clock.h"

namespace kova::link {

class RemoteLink : public KeyLink {
 public:
  RemoteLink(SerialDriver& driver, TickClock& clock, const kova::SettingsRecord& settings);

  // The port has been opened and not closed since.
  bool PortOpen = false;
  bool PortIsOpen() const override { return PortOpen; }

  // Opens the port the settings name, after the 6-tick wait that kOpening
  // announces. A failure leaves the port closed.
  SendResult OpenRemotePort(const StageReport& report) override;
  // Closes the port if it is open.
  void CloseRemotePort() override;
  // Makes the remote press the key whose code is `code`, opening the port
  // first when it is closed. A port that fails part way is closed, so that
  // the next key opens it afresh; nothing after the failed step is sent.
  // When a wait between the start of the wake-up break and the end of the
  // key ends more than half a tick late, the rest of that try is dropped and
  // the key is sent once more from the break; late again, it ends with
  // kTimingLost.
  SendResult SendKeyCode(uint8_t code, const StageReport& report) override;

  // The last failure of the port since the program started (kNone when it
  // never failed), kept for the one line a shell user sees at the end: the
  // status lines have no room for the device path or a long reason.
  const SendResult& LastFailure() const override { return lastFailure_; }

  SerialDriver& Driver() { return driver_; }
  TickClock& Clock() { return clock_; }

 private:
  // The failure at `step`, with the driver's reason read before the port is
  // closed (closing may leave a reason of its own).
  SendResult Fail(SendStep step);
  // Reads and drops whatever the remote has sent; false when that fails.
  bool Drain(const StageReport& report);
  // One try at the key, from the wake-up break to the wait after the key
  // code. `late` tells whether a wait ended too late for the remote to read
  // the bytes as one key; the try stops there.
  SendResult SendFromBreak(uint8_t code, const StageReport& report, bool& late);

  SerialDriver& driver_;
  TickClock& clock_;
  const kova::SettingsRecord& settings_;
  SendResult lastFailure_;
};

}  // namespace kova::link
