/*
 * Judges a request by its header text alone and keeps count of the addresses that fail. SplitHost
 * is the shared parser: HostAllowed and OriginMatches compare the lower-case names it yields, and
 * both refuse the empty name it gives for malformed text. The query, cookie and bearer readers
 * copy out one value and give nullopt when there is none. FailureLimiter is the part with state;
 * it takes the time from its caller and holds no lock, so calls on one limiter must not overlap.
 */
#include "http_guard.h"

#include <algorithm>
#include <charconv>

namespace kova::kovad {
namespace {

// ASCII only, so the result does not depend on the locale; other bytes pass unchanged.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsLoopbackName(std::string_view name) {
  return name == "localhost" || name == "127.0.0.1" || name == "::1";
}

// -1 marks a character that is no hex digit; QueryValue tests for it before it combines two
// digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Each refusal returns an empty HostPort, never a half-filled one. "Kova:8080" gives "kova" and
// 8080; "[::1]" gives "::1" and 0.
HostPort SplitHost(std::string_view host) {
  host = Trim(host);
  HostPort split;
  std::string_view name = host;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return {};
    name = host.substr(1, close - 1);
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      // Only a port may follow the bracket: "[::1]x" is refused.
      if (rest.front() != ':') return {};
      port = rest.substr(1);
    }
  } else {
    const std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
      // A bare IPv6 address without brackets is no valid Host.
      if (host.find(':') != colon) return {};
      name = host.substr(0, colon);
      port = host.substr(colon + 1);
    }
  }
  if (name.empty()) return {};
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '_';
    if (!ok) return {};
  }
  // The test of the last character catches a colon with nothing after it: "kova:" leaves `port`
  // empty, yet goes on to from_chars and fails there instead of passing as a name without a port.
  // `host` cannot be empty here, since `name` is not.
  if (!port.empty() || host.back() == ':') {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Parsing must reach the end of the text, or "80x" would pass as 80. Port 0 is refused because
    // 0 already stands for no port given.
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      return {};
    }
    split.port = value;
  }
  split.name = Lower(name);
  // "localhost." is localhost too.
  if (split.name.size() > 1 && split.name.back() == '.') split.name.pop_back();
  return split;
}

bool HostAllowed(std::string_view host, std::string_view localAddress, unsigned localPort,
                 const std::vector<std::string>& extraNames) {
  const HostPort split = SplitHost(host);
  if (split.name.empty()) return false;
  // A Host without a port passes whatever port we listen on.
  if (split.port != 0 && split.port != localPort) return false;
  if (IsLoopbackName(split.name)) return true;
  if (split.name == Lower(localAddress)) return true;
  return std::any_of(extraNames.begin(), extraNames.end(),
                     [&](const std::string& extra) { return Lower(extra) == split.name; });
}

bool OriginMatches(std::string_view origin, std::string_view host, bool tls) {
  const std::string_view scheme = tls ? "https://" : "http://";
  origin = Trim(origin);
  // The origin "null", or a scheme with no host after it, is too short and ends here.
  if (origin.size() <= scheme.size() || Lower(origin.substr(0, scheme.size())) != scheme) {
    return false;
  }
  const HostPort from = SplitHost(origin.substr(scheme.size()));
  const HostPort to = SplitHost(host);
  if (from.name.empty() || to.name.empty()) return false;
  const unsigned standard = tls ? 443 : 80;
  const unsigned fromPort = from.port == 0 ? standard : from.port;
  const unsigned toPort = to.port == 0 ? standard : to.port;
  return from.name == to.name && fromPort == toPort;
}

bool IsJsonType(std::string_view contentType) {
  const std::size_t semicolon = contentType.find(';');
  return Lower(Trim(contentType.substr(0, semicolon))) == "application/json";
}

// The first parameter of that name wins. Names are compared as sent, before any decoding, and a
// parameter without "=" gives an empty string, not nullopt.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) != name) continue;
    const std::string_view raw =
        equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '+') {
        value += ' ';
      } else if (raw[i] == '%' && i + 2 < raw.size() && HexDigit(raw[i + 1]) >= 0 &&
                 HexDigit(raw[i + 2]) >= 0) {
        // "%41" becomes 4 * 16 + 1 = 65, "A". An escape that is cut short or not hex, such as "%4"
        // or "%zz", stays as written.
        value += static_cast<char>(HexDigit(raw[i + 1]) * 16 + HexDigit(raw[i + 2]));
        i += 2;
      } else {
        value += raw[i];
      }
    }
    return value;
  }
  return std::nullopt;
}

std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t semicolon = header.find(';');
    const std::string_view pair = Trim(header.substr(0, semicolon));
    header = semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || Trim(pair.substr(0, equals)) != name) continue;
    // The split was at the first "=", so a value may itself contain more of them.
    std::string_view value = Trim(pair.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

// The header is trimmed first, so "Bearer " alone has no space left and gives nullopt; a token
// returned is therefore never empty.
std::optional<std::string> BearerToken(std::string_view header) {
  header = Trim(header);
  const std::size_t space = header.find(' ');
  if (space == std::string_view::npos || Lower(header.substr(0, space)) != "bearer") {
    return std::nullopt;
  }
  return std::string(Trim(header.substr(space + 1)));
}

// A lookup only: asking about an unknown address makes no entry.
bool FailureLimiter::Blocked(const std::string& address, Clock::time_point now) {
  const auto found = entries_.find(address);
  return found != entries_.end() && now < found->second.blockedUntil;
}

bool FailureLimiter::Fail(const std::string& address, Clock::time_point now) {
  // Room is made before the new entry exists, so the table stays within kMaxAddresses and the
  // newcomer cannot be the one dropped.
  if (entries_.find(address) == entries_.end()) MakeRoom(now);
  Entry& entry = entries_[address];
  entry.last = now;
  // Failures during a block are not counted and do not lengthen it; only `last` moves.
  if (now < entry.blockedUntil) return false;
  // Ten failures 5 seconds apart: the tenth comes 45 seconds after the first, within kWindow, and
  // blocks. At 7 seconds apart it comes after 63, and the next failure overwrites the oldest.
  entry.failures[entry.next] = now;
  entry.next = (entry.next + 1) % kAttempts;
  entry.count = std::min(entry.count + 1, kAttempts);
  // With the ring full, `next` is the oldest of the last ten failures.
  if (entry.count == kAttempts && now - entry.failures[entry.next] < kWindow) {
    entry.blockedUntil = now + kBlock;
    // After the block the address starts from zero: it takes ten new failures to block it again.
    entry.count = 0;
    entry.next = 0;
    return true;
  }
  return false;
}

void FailureLimiter::MakeRoom(Clock::time_point now) {
  if (entries_.size() < kMaxAddresses) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Dropping such an entry loses nothing: its failures are all at least kWindow old, so none
    // could count towards a later block.
    const bool stale = now >= it->second.blockedUntil && now - it->second.last >= kWindow;
    it = stale ? entries_.erase(it) : std::next(it);
  }
  if (entries_.size() < kMaxAddresses) return;
  // Still full of live entries: the one heard of longest ago goes (a block
  // under way is kept over a count).
  auto oldest = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    const bool blocked = now < it->second.blockedUntil;
    if (blocked) continue;
    if (oldest == entries_.end() || it->second.last < oldest->second.last) oldest = it;
  }
  // Every entry is under a block: one goes all the same, in the map's own order, so that the size
  // limit holds.
  if (oldest == entries_.end()) oldest = entries_.begin();
  entries_.erase(oldest);
}

}  // namespace kova::kovad
