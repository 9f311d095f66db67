/*
 * Serves a line protocol on a Unix stream socket and passes the requests it reads to a hub. Start
 * finds or creates the listening socket, and Accept then re-arms itself, making one Connection for
 * each client it takes on. A Connection gathers bytes into lines, answers queries at once and
 * submits key requests to the hub, whose events come back through Tell and join an output queue
 * written one text at a time. The adapter's connection set keeps idle clients alive, pending
 * handlers hold their own references, and Stop lets busy connections finish before they close.
 */
#include "socket_adapter.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>

#include "base/version.h"
#include "serve/protocol.h"

namespace kova::kovad {

namespace {

using boost::asio::local::stream_protocol;

// A client that stops reading while events pile up is dropped rather than
// let its answers fill the daemon's memory.
constexpr std::size_t kMaxPendingOutput = 256 * 1024;

// An unset variable and an empty one both come back as "", so callers test for emptiness alone.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string UserName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::array<char, 1024> buffer{};
  // getpwuid_r returns 0 with a null `found` when the uid has no entry, so both are tested. The
  // name points into `buffer` and is copied out by the return.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_name;
  }
  return "?";
}

// "pid 123 uid 1000 (alice)", from the kernel's word on the peer.
std::string PeerOf(int fd) {
  // The kernel recorded these credentials when the peer connected, so the process may have exited
  // or changed its user since.
  struct ucred peer {};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return "unknown peer";
  return "pid " + std::to_string(peer.pid) + " uid " + std::to_string(peer.uid) + " (" +
         UserName(peer.uid) + ")";
}

bool ConnectTo(const std::string& path) {
  sockaddr_un address{};
  // The terminating zero has to fit as well: with Linux's 108-byte sun_path, the longest path that
  // passes is 107 bytes.
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answered =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answered;
}

// The group by name or number.
bool GroupId(const std::string& name, gid_t& gid) {
  struct group entry {};
  struct group* found = nullptr;
  std::array<char, 4096> buffer{};
  // The name is looked up first, so a group that is actually called "100" wins over the group with
  // number 100.
  if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    gid = found->gr_gid;
    return true;
  }
  // At most nine digits keeps the value at or below 999999999, so stoul cannot throw and the cast
  // loses nothing; "1000000000" is refused.
  if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos ||
      name.size() > 9) {
    return false;
  }
  gid = static_cast<gid_t>(std::stoul(name));
  return true;
}

}  // namespace

std::string ListenPath(const std::optional<std::string>& option) {
  // A given option is used as it is, even when empty, while an empty environment variable counts
  // as unset. With XDG_RUNTIME_DIR=/run/user/1000 and nothing else set, the result is
  // /run/user/1000/kova/kovad.sock.
  if (option) return *option;
  if (std::string path = Env("KOVA_SOCKET"); !path.empty()) return path;
  if (std::string runtime = Env("XDG_RUNTIME_DIR"); !runtime.empty()) {
    return runtime + "/kova/kovad.sock";
  }
  return "/run/kova/kovad.sock";
}

bool DaemonAnswers(const std::string& path) { return ConnectTo(path); }

class SocketAdapter::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(SocketAdapter& owner, stream_protocol::socket socket)
      : owner_(owner), socket_(std::move(socket)) {
    who_ = PeerOf(socket_.native_handle());
  }

  // Separate from the constructor because Read and WriteNext call shared_from_this, which needs a
  // shared_ptr to own the object already. The greeting is queued before any input is read, so it
  // precedes every answer.
  void Begin() {
    Write(serve::GreetingLine(kVersionNumber));
    Read();
  }

  // Ends the connection: what it asked and is not done is abandoned.
  void Close() {
    if (closed_) return;
    // Set before anything else, so that a Tell or Write arriving during the steps below returns at
    // once and leaves outstanding_ alone while the loop walks it.
    closed_ = true;
    for (serve::RequestId id : outstanding_) owner_.hub_.Abandon(id);
    outstanding_.clear();
    boost::system::error_code ignored;
    socket_.close(ignored);
    // Drops the adapter's reference. The object lives on only through its callers and pending
    // handlers, each of which checks closed_ first.
    owner_.connections_.erase(shared_from_this());
  }

  // Closes the connection once it has nothing left to say (kovad stopping).
  void CloseWhenDone() {
    if (!closed_ && outstanding_.empty() && output_.empty()) Close();
  }

 private:
  void Read() {
    // One read is pending at a time, so input_ can be reused. The captured `self` keeps the
    // connection alive until the handler has run, even if it is closed meanwhile.
    socket_.async_read_some(
        boost::asio::buffer(input_),
        [self = shared_from_this()](boost::system::error_code error, std::size_t length) {
          if (self->closed_) return;
          if (error) return self->EndOfInput(error);
          self->Take(length);
          if (!self->closed_) self->Read();
        });
  }

  // The client shut its side. Gone altogether (the socket hung up, or it
  // failed), its requests are dropped; only done writing (a script that
  // wrote its line and waits for the answer), it still hears the results.
  void EndOfInput(const boost::system::error_code& error) {
    // Asked for no events, poll reports only a hang-up or an error: a
    // client that shut only its writing side shows neither.
    pollfd hangup{socket_.native_handle(), 0, 0};
    const bool hungUp =
        poll(&hangup, 1, 0) == 1 && (hangup.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    const bool gone = error != boost::asio::error::eof || hungUp;
    // No further read is started after this. With requests or output still pending, the closing is
    // left to the write handler: a client that sent one line and shut its writing side gets its
    // result, and the connection closes once that has been written.
    inputEnded_ = true;
    if (gone || outstanding_.empty()) {
      if (output_.empty() || gone) return Close();
    }
  }

  // Splits input into lines across reads, so a command may arrive in pieces or several in one
  // read. Only a newline completes a line; text left without one when the input ends is not run.
  // The loop tests closed_ because handling a line can close the connection.
  void Take(std::size_t length) {
    for (std::size_t i = 0; i < length && !closed_; ++i) {
      const char c = input_[i];
      if (c == '\n') {
        // The newline that ends an overlong line is not handled as a command: its error was
        // already written when the limit was passed, and here normal reading resumes.
        if (!discarding_) Handle(line_);
        discarding_ = false;
        line_.clear();
      } else if (!discarding_) {
        if (line_.size() > serve::kMaxLineBytes) {  // a CR may follow the last byte
          discarding_ = true;
          line_.clear();
          Write(serve::ErrorLine("line longer than " + std::to_string(serve::kMaxLineBytes) +
                                 " bytes"));
        } else {
          line_ += c;
        }
      }
    }
  }

  void Handle(const std::string& line) {
    serve::Command command;
    if (std::string error = serve::ParseCommand(line, command); !error.empty()) {
      return Write(serve::ErrorLine(error));
    }
    Hub& hub = owner_.hub_;
    switch (command.verb) {
      case serve::Command::Verb::kSend:
      case serve::Command::Verb::kCode:
        return Submit(std::move(command));
      case serve::Command::Verb::kKeys: {
        // The listing and its end line go out as one text, so no event can land between the rows.
        // The whole text counts at once against kMaxPendingOutput.
        std::string lines;
        for (const ModelKey& key : hub.Model().keys) {
          lines += serve::KeyListLine({key.name, key.code, key.row, key.column, key.caption});
        }
        return Write(lines + serve::EndLine("keys"));
      }
      case serve::Command::Verb::kCodes: {
        std::string lines;
        for (const CodeItem& code : hub.Model().codes) {
          lines += serve::CodeListLine({code.device + "," + code.code, code.description});
        }
        return Write(lines + serve::EndLine("codes"));
      }
      case serve::Command::Verb::kStatus: {
        const DaemonStatus status = hub.Status();
        const std::pair<const char*, std::string> fields[] = {
            {"device", status.device},
            {"comm-port", std::to_string(status.commPort)},
            {"model", std::to_string(status.model)},
            {"port", status.portOpen ? "open" : "closed"},
            {"state", status.sending ? "sending" : "idle"},
            {"queued", std::to_string(status.queued)},
            {"line1", status.line1},
            {"line2", status.line2},
            {"last", status.lastResult},
            {"features", std::string(serve::kFeatures)},
        };
        std::string lines;
        for (const auto& [field, value] : fields) lines += serve::StatusFieldLine(field, value);
        return Write(lines + serve::EndLine("status"));
      }
      case serve::Command::Verb::kPing:
        return Write(serve::PongLine());
    }
  }

  void Submit(serve::Command command) {
    serve::Request request;
    request.items = std::move(command.items);
    request.text = std::move(command.text);
    request.from = {"socket", who_};
    // The hub's callback holds a weak reference, so a request still in progress does not keep a
    // closed connection alive; its later events find nothing to lock and are dropped.
    std::weak_ptr<Connection> weak = weak_from_this();
    serve::Result refusal;
    const serve::RequestId id = owner_.hub_.Submit(
        std::move(request),
        [weak](const serve::Event& event) {
          if (auto self = weak.lock()) self->Tell(event);
        },
        &refusal);
    // An id of 0 means the hub refused the request. The refusal is then wrapped in a result event,
    // so the client reads it in the same form as the result of a request that ran.
    if (id != 0) {
      outstanding_.insert(id);
      return;
    }
    serve::Event refused;
    refused.kind = serve::Event::Kind::kResult;
    refused.result = std::move(refusal);
    Write(serve::EventLines(refused));
  }

  void Tell(const serve::Event& event) {
    if (closed_) return;
    // Erased before the result is written, so that the write handler finds outstanding_ empty and
    // can close a connection whose input has ended.
    if (event.kind == serve::Event::Kind::kResult) outstanding_.erase(event.id);
    Write(serve::EventLines(event));
  }

  void Write(const std::string& text) {
    if (closed_ || text.empty()) return;
    // The limit includes the text now being written. With 262000 bytes pending, another 144 bring
    // the total to exactly 262144 and are queued, while 145 close the connection. Callers must
    // therefore expect closed_ to be set after a Write.
    if (pendingBytes_ + text.size() > kMaxPendingOutput) return Close();
    pendingBytes_ += text.size();
    output_.push_back(text);
    // A size of 1 means no write was under way. Otherwise the running write's handler picks this
    // text up, since two overlapping async_write calls could mix their bytes.
    if (output_.size() == 1) WriteNext();
  }

  void WriteNext() {
    boost::asio::async_write(
        socket_, boost::asio::buffer(output_.front()),
        [self = shared_from_this()](boost::system::error_code error, std::size_t) {
          if (self->closed_) return;
          if (error) return self->Close();
          self->pendingBytes_ -= self->output_.front().size();
          self->output_.pop_front();
          if (!self->output_.empty()) return self->WriteNext();
          // This is where a half-closed client, or one still busy when the adapter stopped, is
          // finally let go. While requests are outstanding CloseWhenDone does nothing, and the
          // handler of a later write tries again.
          if ((self->inputEnded_ && self->outstanding_.empty()) || self->owner_.stopping_) {
            self->CloseWhenDone();
          }
        });
  }

  SocketAdapter& owner_;
  stream_protocol::socket socket_;
  std::string who_;
  // Small: a line collects in line_, and 256 idle connections each hold one.
  std::array<char, 512> input_{};
  std::string line_;
  bool discarding_ = false;  // the rest of an overlong line
  bool inputEnded_ = false;
  bool closed_ = false;
  // The front text is the one being written; the rest wait in order.
  std::deque<std::string> output_;
  std::size_t pendingBytes_ = 0;
  // Requests the hub accepted and has not yet reported a result for. Close abandons them, and
  // while any remain CloseWhenDone keeps the connection open.
  std::set<serve::RequestId> outstanding_;
};

SocketAdapter::SocketAdapter(Hub& hub, SocketOptions options)
    : hub_(hub), options_(std::move(options)), acceptor_(hub.Io()), acceptPause_(hub.Io()) {}

SocketAdapter::~SocketAdapter() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  // Stop clears ownsPath_ after its own unlink, so the file is not removed a second time here,
  // when another daemon may already have bound the same path.
  if (ownsPath_) unlink(options_.path.c_str());
}

bool SocketAdapter::CheckPath(const std::string& path, std::string& error) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link is refused below even if it leads to a socket.
  // When lstat fails, usually because nothing is there, the path passes and any real trouble shows
  // up at bind.
  if (lstat(path.c_str(), &info) != 0) return true;
  if (!S_ISSOCK(info.st_mode)) {
    error = path + " exists and is not a socket";
    return false;
  }
  if (ConnectTo(path)) {
    error = "another kovad answers on " + path;
    return false;
  }
  // A socket file that no one listens on is left from a daemon that died.
  if (unlink(path.c_str()) != 0) {
    error = "cannot remove the stale socket " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool SocketAdapter::Start(std::string& error) {
  // A passed-in socket needs no path check, folder, mode or group here. ownsPath_ stays false, so
  // its file is left in place on stopping.
  if (options_.activatedFd >= 0) {
    boost::system::error_code failed;
    acceptor_.assign(stream_protocol(), options_.activatedFd, failed);
    if (failed) {
      error = "cannot take the socket from the service manager: " + failed.message();
      return false;
    }
    Accept();
    return true;
  }
  const std::string& path = options_.path;
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) {
    error = "the socket path " + path + " is too long";
    return false;
  }
  // The group is resolved before anything on disk is touched, so a mistyped name leaves no folder
  // or socket behind.
  std::optional<gid_t> gid;
  if (options_.group) {
    gid_t named = 0;
    if (!GroupId(*options_.group, named)) {
      error = "no group '" + *options_.group + "'";
      return false;
    }
    gid = named;
  } else {
    gid = options_.deviceGroup;
  }
  // Our own folder (not /tmp or a home) gets the socket's mode and group, so
  // that only the group may even reach the socket.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // mkdir succeeds only if the folder was missing, so an existing folder keeps its mode and owner.
  // Just the last level is created.
  if (!folder.empty() && mkdir(folder.c_str(), 0770) == 0) {
    // mkdir's mode is cut by the umask: under 022, 0770 would become 0750, without write
    // permission for the group.
    chmod(folder.c_str(), 0770);
    if (gid && chown(folder.c_str(), static_cast<uid_t>(-1), *gid) != 0 && options_.group) {
      error = "cannot give " + folder.string() + " to group " + *options_.group + ": " +
              std::strerror(errno);
      return false;
    }
  }
  if (!CheckPath(path, error)) return false;
  boost::system::error_code failed;
  acceptor_.open(stream_protocol(), failed);
  // No moment when the socket is open to others than the group.
  const mode_t mask = umask(0117);
  if (!failed) acceptor_.bind(stream_protocol::endpoint(path), failed);
  umask(mask);
  if (!failed) {
    // Set once bind has created the file and before listen, so that the destructor also removes it
    // if listen or a later step fails. After a failed bind the file is not ours.
    ownsPath_ = true;
    acceptor_.listen(static_cast<int>(serve::kMaxConnections), failed);
  }
  if (failed) {
    error = "cannot listen on " + path + ": " + failed.message();
    return false;
  }
  chmod(path.c_str(), 0660);
  if (gid && chown(path.c_str(), static_cast<uid_t>(-1), *gid) != 0) {
    // Taken at once, since later calls may change errno. Failing to give the socket to a group
    // asked for by name ends the start; with the device's group, it is only logged.
    const std::string why = std::strerror(errno);
    if (options_.group) {
      error = "cannot give " + path + " to group " + *options_.group + ": " + why;
      return false;
    }
    hub_.Log("the socket keeps kovad's own group (the device's group " + std::to_string(*gid) +
                 ": " + why + ")",
             true);
  }
  Accept();
  return true;
}

void SocketAdapter::Stop() {
  if (stopping_) return;
  // Set before the acceptor closes and the timer is cancelled, so that their handlers, which still
  // run, do not start accepting again.
  stopping_ = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  acceptPause_.cancel();
  if (ownsPath_) unlink(options_.path.c_str());
  ownsPath_ = false;
  // A copy, because CloseWhenDone may erase the connection from connections_ during the loop.
  // Connections with work left stay and close from their write handler.
  const std::set<std::shared_ptr<Connection>> all = connections_;
  for (const std::shared_ptr<Connection>& connection : all) connection->CloseWhenDone();
}

void SocketAdapter::Accept() {
  acceptor_.async_accept([this](boost::system::error_code error, stream_protocol::socket socket) {
    if (stopping_ || !acceptor_.is_open()) return;
    if (!error) {
      // Said only if the failure itself was logged, so the log has no recovery without its cause.
      // A connection that is then refused for the limit also counts as a recovery.
      if (acceptFailing_ && acceptFailureSaid_) hub_.Log("accepting connections again");
      acceptFailing_ = false;
      if (connections_.size() >= serve::kMaxConnections) {
        Refuse(std::move(socket));
      } else {
        auto connection = std::make_shared<Connection>(*this, std::move(socket));
        // Inserted before Begin, because a Write in there can already close the connection, and
        // Close erases it from this set.
        connections_.insert(connection);
        connection->Begin();
      }
    } else if (error == boost::asio::error::no_descriptors ||
               error == boost::system::errc::too_many_files_open_in_system ||
               error == boost::asio::error::no_buffer_space ||
               error == boost::asio::error::no_memory) {
      return PauseAccepting(error);
    }
    // Reached after a connection taken or refused, and after errors that concern a single client,
    // such as one that hung up while queued.
    Accept();
  });
}

void SocketAdapter::PauseAccepting(const boost::system::error_code& error) {
  constexpr auto kPause = std::chrono::milliseconds(100);
  constexpr auto kSayAgainAfter = std::chrono::minutes(1);
  // Only the first failure of a run decides whether to log. If one is logged at 0 s and accepting
  // recovers at 5 s, a new failure at 20 s and its recovery pass silently; one at 70 s is logged
  // again.
  if (!acceptFailing_) {
    const auto now = std::chrono::steady_clock::now();
    acceptFailureSaid_ = !acceptFailureSaidAt_ || now - *acceptFailureSaidAt_ >= kSayAgainAfter;
    if (acceptFailureSaid_) {
      acceptFailureSaidAt_ = now;
      hub_.Log("cannot accept connections: " + error.message() + "; trying again every " +
                   std::to_string(kPause.count()) + " ms",
               true);
    }
  }
  acceptFailing_ = true;
  acceptPause_.expires_after(kPause);
  acceptPause_.async_wait([this](const boost::system::error_code& cancelled) {
    // stopping_ is tested too, because a timer that expired just before the cancel still runs its
    // handler without an error.
    if (!cancelled && !stopping_ && acceptor_.is_open()) Accept();
  });
}

void SocketAdapter::Refuse(stream_protocol::socket socket) {
  const std::string line =
      serve::ErrorLine("too many connections (" + std::to_string(serve::kMaxConnections) + ")");
  // One try, without waiting: a client that cannot take one line loses it.
  ::send(socket.native_handle(), line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  boost::system::error_code ignored;
  socket.close(ignored);
}

}  // namespace kova::kovad
