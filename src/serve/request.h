// What a client of the daemon asks for and what it hears back: requests,
// their results and the events between. Shared by every way in (the Unix
// socket, MQTT, HTTP) so that a key takes one path to the line whoever asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/key_link.h"

namespace kova::serve {

using RequestId = std::uint64_t;  // 1, 2, 3 ... per daemon run; 0 = none

// One thing to press, in the order asked: a key by name ("power"), an
// extended code "DEVICE,CODE" as the command list runs it, a key by the
// code byte it sends ("14", 0 to 255), as KOVA's keypad sends a key's Tag
// whatever model the daemon was told of, or a pause between two keys in
// clock ticks ("2"), as KOVA's command list leaves after a device key.
struct RequestItem {
  enum class Kind { kKey, kCode, kKeyCode, kWait };
  Kind kind = Kind::kKey;
  std::string text;

  friend bool operator==(const RequestItem&, const RequestItem&) = default;
};

// The limits every client meets, whatever its wire: memory stays bounded.
inline constexpr std::size_t kMaxLineBytes = 4096;   // a request line / payload
inline constexpr std::size_t kMaxKeys = 64;          // items a request
inline constexpr std::size_t kMaxQueued = 64;        // queued requests
inline constexpr std::size_t kMaxConnections = 256;  // Unix socket connections

enum class Outcome { kOk, kFailed, kTimingLost, kDropped, kRefused };
// "ok", "failed", "timing lost", "dropped", "refused"
std::string_view OutcomeWord(Outcome outcome);
// The outcome `word` names; false when it names none.
bool OutcomeOfWord(std::string_view word, Outcome& outcome);

struct Client {     // who asked, for the log
  std::string via;  // "socket", "mqtt", "http"
  std::string who;  // "pid 123 uid 1000 (alice)", "mqtt", "192.168.1.5"
};

struct Request {
  std::vector<RequestItem> items;
  std::string text;  // as the client wrote it (logs, MQTT's "request")
  Client from;
};

struct Result {
  RequestId id = 0;
  Outcome outcome = Outcome::kOk;
  std::string reason;                 // empty for ok; "queue full", "kovad stopping",
                                      // the port problem text, "unknown key ...", ...
  std::vector<std::string> keysSent;  // names of the keys that went out, in order
  // The port's own account of a kFailed or kTimingLost: the step, the errno
  // and the system's words, so that a client can name the failure as if it
  // had sent the key itself. kNone for every other result.
  link::SendResult portFailure;

  // "ok", "failed: cannot open /dev/ttyUSB0: ...", "dropped: kovad stopping".
  std::string Text() const;
};

// Everything a client can watch of a request, in the order it happens.
struct Event {
  enum class Kind {
    kQueued,   // accepted; `position` = requests ahead of it
    kStarted,  // its first step is about to run; the daemon state is now "sending"
    kStatus,   // the two status lines changed: line1 / line2 hold the new texts
               // (only the ones that changed), exactly KOVA's status-line texts:
               // "Pressing: TV", "Opening CommPort 1", "Waking up Remote", ..., "OK",
               // "Macro Command Invoked", "Cannot open COM1", ...
    kResult,   // the end; `result` holds it; the daemon state is "idle" if the queue is empty
  };
  Kind kind = Kind::kQueued;
  RequestId id = 0;
  std::size_t position = 0;
  std::optional<std::string> line1, line2;  // code page 437 texts, as on screen
  Result result;
  // The stage of the key protocol a kStatus event announces (the texts then
  // are its status lines); none for the other status lines (the "Pressing: "
  // line, a command's progress, a failure).
  std::optional<link::SendStage> stage;
};

}  // namespace kova::serve
