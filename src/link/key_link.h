// What pressing one key needs of the line, whoever owns it: the port itself
// (RemoteLink), or kovad when a daemon owns the port and KOVA relays its keys
// to it. The keypad and the command list only see this, so the status lines
// read the same either way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// A part of a command of several keys (the command list's): a key by its
// code, or a pause in clock ticks.
struct CommandPart {
  enum class Kind { kKey, kWait };
  Kind kind = Kind::kKey;
  int value = 0;  // the key code, or the ticks

  friend bool operator==(const CommandPart&, const CommandPart&) = default;
};

// A line to the remote that keys can be sent on.
class KeyLink {
 public:
  virtual ~KeyLink() = default;

  // The line is ready for a key without opening it first.
  virtual bool PortIsOpen() const = 0;
  // Makes the line ready, announcing kOpening first. A failure leaves it
  // closed.
  virtual SendResult OpenRemotePort(const StageReport& report) = 0;
  // Lets the line go (the port closed, the daemon's connection ended); the
  // next key opens it afresh.
  virtual void CloseRemotePort() = 0;
  // Makes the remote press the key whose code is `code`, opening the line
  // first when it is closed, and reports each stage as it begins. A line
  // that fails is closed.
  virtual SendResult SendKeyCode(uint8_t code, const StageReport& report) = 0;
  // The last failure of the line since the program started (kNone when it
  // never failed); a timing lost is no failure of the line.
  virtual const SendResult& LastFailure() const = 0;

  // Within a command of several keys, told before each of its keys: the
  // parts that follow that key to the command's end. A line shared with
  // other clients sends the rest of the command in one go, so that no one
  // else's keys come between its keys; a line of KOVA's own needs nothing
  // of it. SendKeyCode is then called for each key as ever, and the waits
  // pass as ever.
  virtual void FollowedBy(std::vector<CommandPart> parts) { (void)parts; }
  // The command is over (however far it got).
  virtual void EndCommand() {}
};

}  // namespace kova::link
