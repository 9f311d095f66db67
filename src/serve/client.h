// The client side of kovad's socket, for kova-send and KOVA: finding a
// daemon, asking what it serves, and sending a request while its events come
// in. The one part of src/serve with a socket in it; blocking, with a time
// limit on everything but the wait for a request's own turn.
#pragma once

#include <functional>
#include <optional>
#include <string>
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
  void Close();
  const DaemonInfo& Info() const { return info_; }

  // Sends one request and waits for its result, calling `onEvent` with each
  // event of it as it comes (texts in code page 437, as the status lines
  // show them). A daemon that goes away makes a kFailed result.
  Result Send(const std::vector<RequestItem>& items,
              const std::function<void(const Event&)>& onEvent);

  // The model's keys, as the daemon lists them.
  bool Keys(std::vector<KeyLine>& keys, std::string& error);

 private:
  bool WriteAll(const std::string& text);
  // The next line without its LF; false when the daemon went away, or
  // nothing came within `timeoutMs` (-1: no limit).
  bool ReadLine(std::string& line, int timeoutMs);
  bool ReadStatus(std::string& error);

  int fd_ = -1;
  std::string buffer_;
  DaemonInfo info_;
};

}  // namespace kova::serve
