// The serial port of the remote and the protocol that makes it press one key:
// the wake-up break, the two preamble bytes and the key code, each followed by
// its tick wait. It knows nothing of the screen: what it is doing is reported
// as stages through a callback, and how it ended comes back as a typed result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/settings_record.h"
#include "link/serial_driver.h"
#include "link/tick_clock.h"

namespace kova::link {

// What the link is doing, reported as each part begins.
enum class SendStage {
  kOpening,         // about to open the port (the wait before the open follows)
  kWakingUp,        // the wake-up break
  kReadingAck,      // one received byte read and dropped
  kSendingSex1,     // the first preamble byte
  kSendingSex2,     // the second preamble byte
  kSendingKeyCode,  // the key code byte
  kSent,            // the key is out and the line is idle again
};

// The step at which the port failed.
enum class SendStep {
  kNone,        // nothing failed
  kOpen,        // the device could not be opened
  kOpenLines,   // DTR and RTS could not be set just after the open
  kStartLines,  // DTR, RTS or the flush at the start of the key
  kBreak,       // starting or ending the wake-up break
  kDrain,       // asking for or reading the remote's answer
  kFlush,       // discarding the receive buffer between the bytes
  kWriteSex1,
  kWriteSex2,
  kWriteKeyCode,
  kEndLines,  // dropping DTR at the end
  // Not the port: a wait ended late in the key and again when it was sent a
  // second time, so the remote may not have taken it. The port stays open;
  // there is no system reason.
  kTimingLost,
};

struct SendResult {
  SendStep failed = SendStep::kNone;
  int error = 0;       // the errno of the failure, 0 when it has none
  std::string reason;  // the system's words for it ("Permission denied")

  bool Ok() const { return failed == SendStep::kNone; }
  // The port could not be opened (rather than failing once open).
  bool NotOpened() const { return failed == SendStep::kOpen; }
};

using StageReport = std::function<void(SendStage stage)>;

class RemoteLink {
 public:
  RemoteLink(SerialDriver& driver, TickClock& clock, const kova::SettingsRecord& settings);

  // The port has been opened and not closed since.
  bool PortOpen = false;

  // Opens the port the settings name, after the 6-tick wait that kOpening
  // announces. A failure leaves the port closed.
  SendResult OpenRemotePort(const StageReport& report);
  // Closes the port if it is open.
  void CloseRemotePort();
  // Makes the remote press the key whose code is `code`, opening the port
  // first when it is closed. A port that fails part way is closed, so that
  // the next key opens it afresh; nothing after the failed step is sent.
  // When a wait between the start of the wake-up break and the end of the
  // key ends more than half a tick late, the rest of that try is dropped and
  // the key is sent once more from the break; late again, it ends with
  // kTimingLost.
  SendResult SendKeyCode(uint8_t code, const StageReport& report);

  // The last failure of the port since the program started (kNone when it
  // never failed), kept for the one line a shell user sees at the end: the
  // status lines have no room for the device path or a long reason.
  const SendResult& LastFailure() const { return lastFailure_; }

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
