// The web side's checks that need no socket: which Host and Origin a request
// may carry, whether its body is JSON, where its credentials are, and the
// count of failed token attempts per address.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kova::kovad {

// A Host header ("name", "name:port", "[v6]:port") split into its name, lower
// case and without brackets, and its port (0 when none). Empty name when the
// header is no host at all.
struct HostPort {
  std::string name;
  unsigned port = 0;
};
HostPort SplitHost(std::string_view host);

// Host must name this server: the address the connection came in on, a
// loopback name, or one of `extraNames` (--http-host); a port in it must be
// ours. Anything else is a name some other site made point at us (DNS
// rebinding).
bool HostAllowed(std::string_view host, std::string_view localAddress, unsigned localPort,
                 const std::vector<std::string>& extraNames);

// An Origin header equals "http(s)://" and the Host the request was sent to.
bool OriginMatches(std::string_view origin, std::string_view host, bool tls);

// "application/json", any case, with parameters after ";" or none.
bool IsJsonType(std::string_view contentType);

// The value of `name` in a query string ("a=1&token=x"), percent-decoded;
// nullopt when the query has no such parameter.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name);

// The value of cookie `name` in a Cookie header; nullopt when absent.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);

// The token of an "Authorization: Bearer TOKEN" header; nullopt when the
// header is another scheme.
std::optional<std::string> BearerToken(std::string_view header);

// Failed token attempts per address: the tenth within a minute blocks that
// address for a minute. Bounded: old entries go first when it is full.
class FailureLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kAttempts = 10;
  static constexpr std::chrono::seconds kWindow{60};
  static constexpr std::chrono::seconds kBlock{60};
  static constexpr std::size_t kMaxAddresses = 4096;

  // True while `address` is blocked.
  bool Blocked(const std::string& address, Clock::time_point now);
  // Counts one failure; true when this one started the block (log it once).
  bool Fail(const std::string& address, Clock::time_point now);
  std::size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    std::array<Clock::time_point, kAttempts> failures{};  // a ring, oldest at `next`
    std::size_t count = 0;
    std::size_t next = 0;
    Clock::time_point blockedUntil{};
    Clock::time_point last{};
  };
  void MakeRoom(Clock::time_point now);
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace kova::kovad
