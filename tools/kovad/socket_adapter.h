// kovad's Unix socket: the line protocol of serve/protocol.h for kova-send,
// KOVA and anyone with socat, for the users of the socket's group.
#pragma once

#include <sys/types.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "hub.h"

namespace kova::kovad {

struct SocketOptions {
  std::string path;
  // The socket's group: by name (--group), else `deviceGroup`.
  std::optional<std::string> group;
  std::optional<gid_t> deviceGroup;
  // A socket the service manager passed in, listening already (-1: none).
  int activatedFd = -1;
};

// The socket path from --socket, else $KOVA_SOCKET, else
// $XDG_RUNTIME_DIR/kova/kovad.sock, else /run/kova/kovad.sock.
std::string ListenPath(const std::optional<std::string>& option);

// Whether a daemon answers on `path`: a stale socket file (no one listening)
// is no daemon.
bool DaemonAnswers(const std::string& path);

class SocketAdapter : public Adapter {
 public:
  SocketAdapter(Hub& hub, SocketOptions options);
  ~SocketAdapter() override;

  // Checks the path before anything else happens: a live daemon there, or a
  // file that is no socket, is an error; a stale socket is removed.
  static bool CheckPath(const std::string& path, std::string& error);

  bool Start(std::string& error) override;
  void Stop() override;

  std::size_t Connections() const { return connections_.size(); }

  class Connection;

 private:
  void Accept();
  // Out of descriptors (or kernel memory): the connection waits in the
  // listen queue, so accepting again at once would only fail again, as fast
  // as the loop turns. Accepting pauses for a while instead, said once (and
  // not again within a minute, however often it comes and goes).
  void PauseAccepting(const boost::system::error_code& error);
  void Refuse(boost::asio::local::stream_protocol::socket socket);
  friend class Connection;

  Hub& hub_;
  SocketOptions options_;
  boost::asio::local::stream_protocol::acceptor acceptor_;
  boost::asio::steady_timer acceptPause_;
  bool acceptFailing_ = false;  // since the last connection taken
  bool acceptFailureSaid_ = false;  // this time it was logged
  std::optional<std::chrono::steady_clock::time_point> acceptFailureSaidAt_;
  bool ownsPath_ = false;       // the socket file is ours to remove
  bool stopping_ = false;
  std::set<std::shared_ptr<Connection>> connections_;
};

}  // namespace kova::kovad
