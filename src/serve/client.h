// The client side of kovad's socket, for kova-send and KOVA: finding a
// daemon, asking what it serves, and sending a request while its events come
// in. The one part of src/serve with a socket in it; blocking, with a time
// limit on everything but the wait for a request's own turn.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/protocol.h"
#include "serve/request.h"

namespace kova::serve {

// Where a client looks for a daemon, in order: --socket, else $KOVA_SOCKET,
// else $XDG_RUNTIME_DIR/kova/kovad.sock (when set) and then the system
// daemon's /run/kova/kovad.sock, so a user with a session of their own
// still finds the daemon of the machine.
std::vector<std::string> ClientSocketPaths(const std::optional<std::string>& option);

// Whether two device paths name the same device once their links are
// resolved ("/dev/serial/by-id/..." and "/dev/ttyUSB0").
bool SameDevice(const std::string& a, const std::string& b);

// What the daemon serves, from its "status" answer.
struct DaemonInfo {
  std::string path;  // the socket
  std::string device;
  int commPort = 1;
  int model = 6;
  std::size_t queued = 0;
  // What it takes beyond the protocol's first form (kWaitFeature, ...).
  std::vector<std::string> features;

  bool Takes(std::string_view feature) const;
};

class DaemonClient {
 public:
  DaemonClient() = default;
  ~DaemonClient();
  DaemonClient(const DaemonClient&) = delete;
  DaemonClient& operator=(const DaemonClient&) = delete;

  // Connects to the daemon on `path` and reads its greeting and status.
  // False (with the reason) when none answers there in `timeoutMs`, or one
  // answers that speaks another version of the protocol.
  bool Connect(const std::string& path, std::string& error, int timeoutMs = 2000);
  // The first of `paths` where a daemon answers; false when none does.
  bool ConnectFirst(const std::vector<std::string>& paths, std::string& error);
  bool Connected() const { return fd_ >= 0; }
  // Connected, and the daemon has not closed its end since: between
  // requests it says nothing, so anything waiting to be read is its going.
  bool Alive() const;
  void Close();
  const DaemonInfo& Info() const { return info_; }

  // How the client waits for the daemon's next bytes: until `fd` can be read
  // (or has hung up) or CLOCK_MONOTONIC reaches `deadlineNs` (-1: no limit),
  // true for the first. Unset: poll. KOVA's waits read the terminal
  // meanwhile and show the status lines first, as its tick waits do.
  std::function<bool(int fd, int64_t deadlineNs)> waitReadable;

  // Sends one request and waits for its result, calling `onEvent` with each
  // event of it as it comes (texts in code page 437, as the status lines
  // show them; a stage of the key protocol as an event of its own, with the
  // stage and no texts). A daemon that goes away makes a kFailed result and
  // WentAway(). With `silenceMs` >= 0 the daemon is pinged when it has said
  // nothing for half of it, and taken for gone when it has said nothing for
  // all of it (a stopped or hung daemon); -1 waits as long as the requests
  // ahead take.
  Result Send(const std::vector<RequestItem>& items,
              const std::function<void(const Event&)>& onEvent, int silenceMs = -1);

  // The same in two halves, for a caller that follows a request of several
  // keys a part at a time. Submit writes the request; false when the daemon
  // is gone (WentAway()). Await reads its events into `onEvent` as Send
  // does, until `onEvent` returns true (false is returned: the request goes
  // on, and the next Await reads on from there) or the request ended (true,
  // with its result in `result`).
  bool Submit(const std::vector<RequestItem>& items);
  bool Await(const std::function<bool(const Event&)>& onEvent, int silenceMs, Result& result);
  // A request submitted whose result has not been read yet.
  bool Awaiting() const { return awaiting_; }
  // The last Send ended because the daemon went away or stopped answering;
  // Silent(): the second.
  bool WentAway() const { return wentAway_; }
  bool Silent() const { return silent_; }

  // The model's keys, as the daemon lists them.
  bool Keys(std::vector<KeyLine>& keys, std::string& error);

 private:
  bool WriteAll(const std::string& text);
  // The next line without its LF; false when the daemon went away, or
  // nothing came within `timeoutMs` (-1: no limit).
  bool ReadLine(std::string& line, int timeoutMs);
  // Whether the next line is there, or bytes came, before the deadline.
  enum class Read { kLine, kTimeout, kGone };
  Read ReadLineBy(std::string& line, int64_t deadlineNs);
  bool ReadStatus(std::string& error);

  int fd_ = -1;
  std::string buffer_;
  DaemonInfo info_;
  // The last result when the daemon went away.
  Result Gone() const;

  bool wentAway_ = false;
  bool silent_ = false;
  int64_t heardNs_ = 0;  // when bytes last came from the daemon
  // The request being awaited: its id once queued (0 before), the port's
  // failure when one was told, and the ping not yet answered by any byte.
  bool awaiting_ = false;
  RequestId id_ = 0;
  link::SendResult failure_;
  int64_t pingedNs_ = -1;
};

}  // namespace kova::serve
