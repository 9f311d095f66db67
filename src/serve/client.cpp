/*
 * Talks to kovad over a Unix stream socket, one text line at a time. Connect checks the greeting
 * and the protocol version, then fills info_ from the status answer; after that Submit writes a
 * request and Await turns the lines that follow into events until the request ends. Reading goes
 * through ReadLineBy, which cuts lines out of buffer_ and stamps heardNs_ whenever bytes arrive,
 * and Await measures the daemon's silence from that stamp. Exchanges must not overlap on one
 * connection: ReadStatus and Keys drop lines of kinds they are not looking for, a running
 * request's events included.
 */
#include "serve/client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/cp437_text.h"

namespace kova::serve {

namespace {

constexpr int kAnswerMs = 2000;  // a daemon answers a command at once

constexpr std::int64_t kNsPerMs = 1000000;

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t DeadlineAfter(int timeoutMs) {
  return timeoutMs < 0 ? -1 : NowNs() + timeoutMs * kNsPerMs;
}

// Starts the wait again after a signal with the time that is really left, since the deadline is
// absolute. False means the time ran out; a hang-up or a poll error gives true, so that the recv
// after it finds the cause.
bool PollReadable(int fd, std::int64_t deadlineNs) {
  for (;;) {
    int wait = -1;
    if (deadlineNs >= 0) {
      const std::int64_t left = deadlineNs - NowNs();
      if (left <= 0) return false;
      // Rounded up to whole milliseconds: 400,000 ns left waits 1 ms. Rounded down it would be 0,
      // and the callers would spin through the last part of a millisecond.
      wait = static_cast<int>((left + kNsPerMs - 1) / kNsPerMs);
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, wait);
    if (polled < 0 && errno == EINTR) continue;
    return polled != 0;  // an error is for recv to tell
  }
}

}  // namespace

// An explicit option or a non-empty KOVA_SOCKET is the only path tried, with no fallback to the
// standard places. A variable that is set but empty counts as unset.
std::vector<std::string> ClientSocketPaths(const std::optional<std::string>& option) {
  if (option) return {*option};
  if (const char* socket = std::getenv("KOVA_SOCKET"); socket && *socket) return {socket};
  std::vector<std::string> paths;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    paths.push_back(std::string(runtime) + "/kova/kovad.sock");
  }
  paths.push_back("/run/kova/kovad.sock");
  return paths;
}

// An empty path matches nothing, not even another empty one. When either path cannot be resolved,
// for instance because the adapter is unplugged, the two are compared as plain text.
bool SameDevice(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code failedA;
  std::error_code failedB;
  const std::filesystem::path realA = std::filesystem::canonical(a, failedA);
  const std::filesystem::path realB = std::filesystem::canonical(b, failedB);
  if (failedA || failedB) return a == b;
  return realA == realB;
}

bool DaemonInfo::Takes(std::string_view feature) const {
  return std::find(features.begin(), features.end(), feature) != features.end();
}

DaemonClient::~DaemonClient() { Close(); }

void DaemonClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  buffer_.clear();
  awaiting_ = false;
}

bool DaemonClient::Connect(const std::string& path, std::string& error, int timeoutMs) {
  Close();
  sockaddr_un address{};
  // The terminating NUL must fit as well, so a path exactly as long as sun_path is already too
  // long.
  if (path.size() >= sizeof address.sun_path) {
    error = "the socket path " + path + " is too long";
    return false;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The message is built before Close, whose close() could overwrite errno.
    error = "no kovad answers on " + path + ": " + std::strerror(errno);
    Close();
    return false;
  }
  std::string line;
  ServerLine greeting;
  if (!ReadLine(line, timeoutMs) || !ParseServerLine(line, greeting).empty() ||
      greeting.kind != ServerLine::Kind::kGreeting) {
    error = "what answers on " + path + " is no kovad";
    Close();
    return false;
  }
  if (greeting.version != kProtocolVersion) {
    error = "the kovad on " + path + " speaks protocol " + std::to_string(greeting.version) +
            ", this program " + std::to_string(kProtocolVersion);
    Close();
    return false;
  }
  // Starts from defaults so that a field this daemon does not report keeps nothing from an earlier
  // connection. The path goes in before ReadStatus, whose error texts name it.
  info_ = DaemonInfo{};
  info_.path = path;
  if (!ReadStatus(error)) {
    Close();
    return false;
  }
  return true;
}

// Each failed attempt overwrites `error`, so after a false return it holds the reason for the last
// path; with no paths it is left untouched.
bool DaemonClient::ConnectFirst(const std::vector<std::string>& paths, std::string& error) {
  for (const std::string& path : paths) {
    if (Connect(path, error)) return true;
  }
  return false;
}

bool DaemonClient::WriteAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // A stream socket may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed
    // peer into an error return instead of a SIGPIPE that would end the program.
    const ssize_t wrote = send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool DaemonClient::Alive() const {
  if (fd_ < 0) return false;
  pollfd ready{fd_, POLLIN, 0};
  if (poll(&ready, 1, 0) <= 0) return true;  // nothing to read: still there
  char byte = 0;
  // Only peeks, so a waiting byte stays there for the next read. A return of 0 is the end of the
  // stream: the daemon closed its side.
  const ssize_t got = recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  return got > 0;
}

bool DaemonClient::ReadLine(std::string& line, int timeoutMs) {
  return ReadLineBy(line, DeadlineAfter(timeoutMs)) == Read::kLine;
}

// Serves lines already in buffer_ before waiting, as one recv can bring several. After a timeout
// an unfinished line stays in buffer_, and the next call completes it.
DaemonClient::Read DaemonClient::ReadLineBy(std::string& line, std::int64_t deadlineNs) {
  for (;;) {
    const std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return Read::kLine;
    }
    // A daemon's line is never this long: what talks is something else.
    if (buffer_.size() > kMaxLineBytes + 2) return Read::kGone;
    const bool readable =
        waitReadable ? waitReadable(fd_, deadlineNs) : PollReadable(fd_, deadlineNs);
    if (!readable) {
      // A waiter may return false early, so only the clock decides whether this is a timeout.
      if (deadlineNs >= 0 && NowNs() >= deadlineNs) return Read::kTimeout;
      continue;
    }
    char chunk[4096];
    // Not blocking: a waiter may wake for its own reasons.
    const ssize_t got = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) return Read::kGone;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    // Any bytes count as a sign of life, even part of a line; Await relies on this.
    heardNs_ = NowNs();
  }
}

// Reads up to the end line and skips unknown kinds and fields. The time limit applies to each
// line, not to the whole answer.
bool DaemonClient::ReadStatus(std::string& error) {
  if (!WriteAll("status\n")) {
    error = "kovad on " + info_.path + " went away";
    return false;
  }
  for (;;) {
    std::string line;
    ServerLine parsed;
    if (!ReadLine(line, kAnswerMs) || !ParseServerLine(line, parsed).empty()) {
      error = "kovad on " + info_.path + " gave no status";
      return false;
    }
    if (parsed.kind == ServerLine::Kind::kEnd) return true;
    if (parsed.kind != ServerLine::Kind::kStatus) continue;
    if (parsed.field == "device") info_.device = parsed.text;
    if (parsed.field == "comm-port") info_.commPort = std::atoi(parsed.text.c_str());
    if (parsed.field == "model") info_.model = std::atoi(parsed.text.c_str());
    if (parsed.field == "queued") info_.queued = std::strtoul(parsed.text.c_str(), nullptr, 10);
    if (parsed.field == "features") {
      info_.features.clear();
      for (std::size_t at = 0; at < parsed.text.size();) {
        // The last word has no space after it, so npos is cut down to the length. With "a b" the
        // words end at 1 and 3, and `at` becomes 4, which ends the loop. Doubled spaces give empty
        // pieces, which are skipped.
        const std::size_t end = std::min(parsed.text.find(' ', at), parsed.text.size());
        if (end > at) info_.features.push_back(parsed.text.substr(at, end - at));
        at = end + 1;
      }
    }
  }
}

// On failure `keys` may hold the part of the list that had already come.
bool DaemonClient::Keys(std::vector<KeyLine>& keys, std::string& error) {
  keys.clear();
  if (fd_ < 0 || !WriteAll("keys\n")) {
    error = "kovad went away";
    return false;
  }
  for (;;) {
    std::string line;
    ServerLine parsed;
    if (!ReadLine(line, kAnswerMs) || !ParseServerLine(line, parsed).empty()) {
      error = "kovad gave no key list";
      return false;
    }
    if (parsed.kind == ServerLine::Kind::kEnd) return true;
    if (parsed.kind == ServerLine::Kind::kKey) keys.push_back(parsed.key);
  }
}

// The wording depends on silent_, so that flag must be set before this is called.
Result DaemonClient::Gone() const {
  Result gone;
  gone.outcome = Outcome::kFailed;
  gone.reason = "kovad on " + info_.path + (silent_ ? " does not answer" : " went away");
  return gone;
}

// Clears everything the previous request left behind. Silence is counted from the moment of
// sending, so an idle spell before it does not count against the daemon.
bool DaemonClient::Submit(const std::vector<RequestItem>& items) {
  wentAway_ = false;
  silent_ = false;
  awaiting_ = false;
  id_ = 0;
  failure_ = {};
  pingedNs_ = -1;
  if (fd_ < 0 || !WriteAll(SendLine(items))) {
    wentAway_ = true;
    return false;
  }
  awaiting_ = true;
  heardNs_ = NowNs();
  return true;
}

Result DaemonClient::Send(const std::vector<RequestItem>& items,
                          const std::function<void(const Event&)>& onEvent, int silenceMs) {
  if (!Submit(items)) return Gone();
  Result result;
  // The callback never returns true, so Await comes back only once the request has ended.
  Await(
      [&](const Event& event) {
        if (onEvent) onEvent(event);
        return false;
      },
      silenceMs, result);
  return result;
}

bool DaemonClient::Await(const std::function<bool(const Event&)>& onEvent, int silenceMs,
                         Result& result) {
  const auto ended = [&](Result end) {
    awaiting_ = false;
    result = std::move(end);
    return true;
  };
  if (!awaiting_) {
    wentAway_ = wentAway_ || fd_ < 0;
    return ended(Gone());
  }
  for (;;) {
    std::string line;
    // The wait for our turn has no limit of its own: the requests ahead may
    // be long. Silence is another thing when the caller watches for it.
    std::int64_t deadline = -1;
    if (silenceMs >= 0) {
      if (pingedNs_ >= 0 && heardNs_ > pingedNs_) pingedNs_ = -1;
      // With silenceMs 10000, a ping is due 5 s after the last bytes. If nothing follows it, the
      // daemon is given up 10 s after those bytes; any byte after the ping clears it and the count
      // starts over.
      deadline = heardNs_ + (pingedNs_ >= 0 ? silenceMs : silenceMs / 2) * kNsPerMs;
    }
    const Read read = ReadLineBy(line, deadline);
    if (read == Read::kGone) {
      wentAway_ = true;
      return ended(Gone());
    }
    if (read == Read::kTimeout) {
      // Part of a line may have come during the wait and moved heardNs_ on; then the deadline is
      // worked out afresh instead of pinging or giving up.
      if (heardNs_ + (pingedNs_ >= 0 ? silenceMs : silenceMs / 2) * kNsPerMs > NowNs()) continue;
      if (pingedNs_ >= 0) {
        wentAway_ = true;
        silent_ = true;
        return ended(Gone());
      }
      if (!WriteAll(PingLine())) {
        wentAway_ = true;
        return ended(Gone());
      }
      pingedNs_ = NowNs();
      continue;
    }
    ServerLine parsed;
    if (!ParseServerLine(line, parsed).empty()) continue;
    Event event;
    event.id = parsed.id;
    switch (parsed.kind) {
      case ServerLine::Kind::kQueued:
        // The first queued line gives the request its id, by which all later lines are matched.
        if (id_ != 0) continue;
        id_ = parsed.id;
        event.kind = Event::Kind::kQueued;
        event.position = parsed.position;
        break;
      case ServerLine::Kind::kStarted:
        event.kind = Event::Kind::kStarted;
        break;
      case ServerLine::Kind::kStage:
        event.kind = Event::Kind::kStatus;
        event.stage = parsed.stage;
        break;
      case ServerLine::Kind::kLine1:
        event.kind = Event::Kind::kStatus;
        event.line1 = Utf8ToCp437(parsed.text);
        break;
      case ServerLine::Kind::kLine2:
        event.kind = Event::Kind::kStatus;
        event.line2 = Utf8ToCp437(parsed.text);
        break;
      case ServerLine::Kind::kFailure:
        // Held until the result line, which carries it to the caller. Being a member, it survives
        // a return from Await in between.
        if (id_ != 0 && parsed.id == id_) failure_ = parsed.failure;
        continue;
      case ServerLine::Kind::kResult:
        if (parsed.id != id_) continue;  // id 0: refused before it was queued
        parsed.result.portFailure = failure_;
        if (onEvent) {
          event.kind = Event::Kind::kResult;
          event.result = parsed.result;
          // The callback's answer is ignored here, as the request is over either way.
          onEvent(event);
        }
        return ended(parsed.result);
      // Ends the request as refused whatever its id, and without an event: the caller learns of it
      // from `result` alone.
      case ServerLine::Kind::kError: {
        Result refused;
        refused.outcome = Outcome::kRefused;
        refused.reason = parsed.text;
        return ended(refused);
      }
      default:
        continue;
    }
    // Events of other requests are dropped. When the callback stops the wait, awaiting_ stays set
    // and unread lines stay in buffer_, so the next Await goes on from there.
    if (parsed.id == id_ && onEvent && onEvent(event)) return false;
  }
}

}  // namespace kova::serve
