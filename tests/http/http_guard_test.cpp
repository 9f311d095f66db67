// The checks of the web side that need no socket, as tables.
#include "http_guard.h"

#include <gtest/gtest.h>

namespace kova::kovad {
namespace {

TEST(HttpGuard, SplitHost) {
  struct Case {
    std::string_view host;
    std::string name;
    unsigned port;
  };
  // An empty name means the host was refused, and port 0 means none was given, so \"host:0\" is
  // refused rather than read as no port. 65535 is the last port taken. An IPv6 address needs its
  // brackets, as the colons in a bare \"::1\" could also start a port. Names come back in lower
  // case, without outer blanks or the final dot.
  const Case cases[] = {
      {"localhost", "localhost", 0},     {"LocalHost:8080", "localhost", 8080},
      {"[::1]:80", "::1", 80},           {"[fe80::1]", "fe80::1", 0},
      {"10.0.0.2:65535", "10.0.0.2", 65535}, {"kova.lan.", "kova.lan", 0},
      {"::1", "", 0},                    {"host:0", "", 0},
      {"host:65536", "", 0},             {"host:", "", 0},
      {"host:80x", "", 0},               {"[::1", "", 0},
      {"[::1]x", "", 0},                 {"", "", 0},
      {"evil.example/x", "", 0},         {"a b", "", 0},
      {" kova.lan:81 ", "kova.lan", 81},
  };
  for (const Case& c : cases) {
    const HostPort split = SplitHost(c.host);
    EXPECT_EQ(split.name, c.name) << c.host;
    // The port has no meaning after a refusal, so it is compared only when a name is expected.
    if (!c.name.empty()) {
      EXPECT_EQ(split.port, c.port) << c.host;
    }
  }
}

TEST(HttpGuard, HostAllowed) {
  // Mixed case on purpose: the configured name must match \"kova.lan\" and \"KOVA.LAN\" alike.
  const std::vector<std::string> extra = {"Kova.Lan"};
  struct Case {
    std::string_view host;
    std::string_view local;
    bool allowed;
  };
  // Each host is judged for a server on port 8080. A missing port passes, but 8081 does not. The
  // loopback names pass whatever the local address is, while another address must equal the one
  // the connection came in on. Configured names match whole, so \"evil.kova.lan\" gains nothing
  // from \"kova.lan\".
  const Case cases[] = {
      {"192.168.1.5:8080", "192.168.1.5", true},  {"192.168.1.5", "192.168.1.5", true},
      {"192.168.1.6:8080", "192.168.1.5", false}, {"192.168.1.5:8081", "192.168.1.5", false},
      {"localhost:8080", "192.168.1.5", true},    {"127.0.0.1", "10.0.0.1", true},
      {"[::1]:8080", "::1", true},                {"kova.lan:8080", "10.0.0.1", true},
      {"KOVA.LAN", "10.0.0.1", true},             {"evil.kova.lan", "10.0.0.1", false},
      {"rebind.evil.example:8080", "127.0.0.1", false},
      {"", "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostAllowed(c.host, c.local, 8080, extra), c.allowed) << c.host << " on " << c.local;
  }
}

TEST(HttpGuard, OriginMatches) {
  struct Case {
    std::string_view origin;
    std::string_view host;
    bool tls;
    bool matches;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", false, true},
      {"HTTP://LOCALHOST:8080", "localhost:8080", false, true},
      {"http://kova.lan", "kova.lan:80", false, true},
      {"https://kova.lan", "kova.lan", true, true},
      {"https://kova.lan", "kova.lan", false, false},
      {"http://kova.lan", "kova.lan", true, false},
      {"http://127.0.0.1:8081", "127.0.0.1:8080", false, false},
      {"http://evil.example", "127.0.0.1:8080", false, false},
      {"null", "127.0.0.1:8080", false, false},
      {"http://", "127.0.0.1:8080", false, false},
      {"http://127.0.0.1:8080/path", "127.0.0.1:8080", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OriginMatches(c.origin, c.host, c.tls), c.matches) << c.origin << " to " << c.host;
  }
}

TEST(HttpGuard, IsJsonType) {
  EXPECT_TRUE(IsJsonType("application/json"));
  EXPECT_TRUE(IsJsonType("Application/JSON; charset=utf-8"));
  EXPECT_TRUE(IsJsonType(" application/json "));
  EXPECT_FALSE(IsJsonType("text/plain"));
  EXPECT_FALSE(IsJsonType("application/jsonx"));
  EXPECT_FALSE(IsJsonType("application/x-www-form-urlencoded"));
  // Only the part before the semicolon counts, so the JSON type inside a parameter does not help.
  EXPECT_FALSE(IsJsonType("multipart/form-data; boundary=application/json"));
  EXPECT_FALSE(IsJsonType(""));
}

TEST(HttpGuard, QueryCookieAndBearer) {
  EXPECT_EQ(QueryValue("token=abc", "token"), "abc");
  // %2F becomes a slash, %3d an equals sign and the plus a blank, so a%2Fb%3d+c reads \"a/b= c\".
  EXPECT_EQ(QueryValue("a=1&token=a%2Fb%3d+c", "token"), "a/b= c");
  // A name without an equals sign is present but empty, which differs from the nullopt for an
  // absent one. \"xtoken\" must not count as \"token\".
  EXPECT_EQ(QueryValue("xtoken=1&token", "token"), "");
  EXPECT_EQ(QueryValue("xtoken=1", "token"), std::nullopt);
  // An escape cut short stays as written.
  EXPECT_EQ(QueryValue("token=%4", "token"), "%4");
  EXPECT_EQ(QueryValue("", "token"), std::nullopt);

  EXPECT_EQ(CookieValue("a=1; kova_session=xyz; b=2", "kova_session"), "xyz");
  EXPECT_EQ(CookieValue("kova_session=\"xyz\"", "kova_session"), "xyz");
  EXPECT_EQ(CookieValue("xkova_session=1", "kova_session"), std::nullopt);
  // Unlike a query parameter, a cookie without an equals sign counts as absent.
  EXPECT_EQ(CookieValue("kova_session", "kova_session"), std::nullopt);

  EXPECT_EQ(BearerToken("Bearer abc"), "abc");
  EXPECT_EQ(BearerToken("bearer   abc "), "abc");
  EXPECT_EQ(BearerToken("Basic abc"), std::nullopt);
  // The scheme may be in any case and followed by several blanks, but at least one is required.
  EXPECT_EQ(BearerToken("Bearerabc"), std::nullopt);
}

TEST(HttpGuard, TheTenthFailureWithinAMinuteBlocksForAMinute) {
  FailureLimiter limiter;
  const auto start = FailureLimiter::Clock::now();
  using std::chrono::seconds;
  // Times are passed in, so the test needs no waiting. The nine failures at 0 to 8 seconds stay
  // below the limit.
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(limiter.Fail("10.0.0.1", start + seconds(i)));
  EXPECT_FALSE(limiter.Blocked("10.0.0.1", start + seconds(9)));
  // Fail returns true only for the failure that starts the block. That is at 9 seconds, so the
  // block holds at 68 and is over at 69, which is 9 + 60.
  EXPECT_TRUE(limiter.Fail("10.0.0.1", start + seconds(9)));
  EXPECT_TRUE(limiter.Blocked("10.0.0.1", start + seconds(10)));
  EXPECT_FALSE(limiter.Blocked("10.0.0.2", start + seconds(10)));
  // More failures while blocked neither extend the block nor log again.
  EXPECT_FALSE(limiter.Fail("10.0.0.1", start + seconds(30)));
  EXPECT_TRUE(limiter.Blocked("10.0.0.1", start + seconds(68)));
  EXPECT_FALSE(limiter.Blocked("10.0.0.1", start + seconds(69)));
}

TEST(HttpGuard, TenFailuresSpreadOverMoreThanAMinuteBlockNothing) {
  FailureLimiter limiter;
  const auto start = FailureLimiter::Clock::now();
  for (int i = 0; i < 30; ++i) {
    // At one failure every 7 seconds, a minute holds at most nine, for example those at 0, 7 and
    // so on up to 56; the tenth comes at 63.
    EXPECT_FALSE(limiter.Fail("10.0.0.1", start + std::chrono::seconds(7 * i))) << i;
  }
  EXPECT_FALSE(limiter.Blocked("10.0.0.1", start + std::chrono::seconds(211)));
}

TEST(HttpGuard, TheLimiterStaysBoundedAndKeepsItsBlocks) {
  FailureLimiter limiter;
  const auto start = FailureLimiter::Clock::now();
  for (int i = 0; i < 10; ++i) limiter.Fail("attacker", start);
  ASSERT_TRUE(limiter.Blocked("attacker", start));
  // 20000 other addresses fail once each at the same instant, so none of the entries is old enough
  // to be dropped for its age. The blocked address must still be there afterwards.
  for (int i = 0; i < 20000; ++i) limiter.Fail("10.1." + std::to_string(i), start);
  EXPECT_LE(limiter.Size(), FailureLimiter::kMaxAddresses);
  EXPECT_TRUE(limiter.Blocked("attacker", start + std::chrono::seconds(1)));
}

}  // namespace
}  // namespace kova::kovad
