// kovad's web keypad options, as kovad's command line reads them.
#include <gtest/gtest.h>

#include "options.h"

namespace kova::kovad {
namespace {

TEST(HttpOptions, ListenAddressesAndTheirMistakes) {
  struct Case {
    std::vector<std::string> args;
    std::string address;
    unsigned port;
    std::string error;  // a part of the usage error; "" for none
  };
  // Address and port are compared only in rows without an error. A port alone, or one after an
  // empty address, means 127.0.0.1. Port 0 is accepted, 65536 is not. A host name is no listen
  // address, though --http-host takes one, without a port. A certificate without its key is
  // refused with or without --http.
  const std::vector<Case> cases = {
      {{"--http", "8080"}, "127.0.0.1", 8080, ""},
      {{"--http=8080"}, "127.0.0.1", 8080, ""},
      {{"--http", "0.0.0.0:80"}, "0.0.0.0", 80, ""},
      {{"--http", "192.168.1.5:8080"}, "192.168.1.5", 8080, ""},
      {{"--http", "[::1]:8080"}, "::1", 8080, ""},
      {{"--http", "[::]:0"}, "::", 0, ""},
      {{"--http"}, "", 0, "needs a value"},
      {{"--http", "80x"}, "", 0, "the port must be a number"},
      {{"--http", "65536"}, "", 0, "the port must be a number"},
      {{"--http", "kova.lan:80"}, "", 0, "is no IP address"},
      {{"--http", "[::1]8080"}, "", 0, "is no [ADDRESS]:PORT"},
      {{"--http", ":8080"}, "127.0.0.1", 8080, ""},
      {{"--http-cert", "c.pem"}, "", 0, "go together"},
      {{"--http", "80", "--http-cert", "c.pem"}, "", 0, "go together"},
      {{"--http-host", "kova.lan"}, "", 0, "need --http"},
      {{"--http", "80", "--http-host", "kova.lan:80"}, "", 0, "is no host name"},
      {{"--token-file", "/x"}, "", 0, "need --http"},
  };
  for (const Case& c : cases) {
    KovadOptions options;
    // The parser returns the error text, and an empty text means success.
    const std::string error = ParseKovadOptions(c.args, options);
    std::string shown;
    // The arguments joined with blanks, so that a failure names its row.
    for (const std::string& a : c.args) shown += a + " ";
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << shown;
      EXPECT_TRUE(options.http.enabled) << shown;
      EXPECT_EQ(options.http.address, c.address) << shown;
      EXPECT_EQ(options.http.port, c.port) << shown;
    } else {
      // Only a part is looked for, so the rest of the message may change freely.
      EXPECT_NE(error.find(c.error), std::string::npos) << shown << "-> " << error;
    }
  }
}

TEST(HttpOptions, TheWholeGroup) {
  KovadOptions options;
  // Mixes the two spellings, a separate value and one after an equals sign. Each --http-host adds
  // a name, in the order given, instead of replacing the last. The -q at the end shows that
  // options outside the group are still read after it.
  ASSERT_EQ(ParseKovadOptions({"--http", "8443", "--http-cert", "c.pem", "--http-key", "k.pem",
                               "--http-host", "kova.lan", "--http-host=remote.home",
                               "--token-file", "/var/lib/kova/token", "-q"},
                              options),
            "");
  EXPECT_EQ(options.http.certFile, "c.pem");
  EXPECT_EQ(options.http.keyFile, "k.pem");
  EXPECT_EQ(options.http.hosts, (std::vector<std::string>{"kova.lan", "remote.home"}));
  EXPECT_EQ(options.http.tokenFile, "/var/lib/kova/token");
  EXPECT_TRUE(options.quiet);
  EXPECT_NE(KovadUsage().find("--http [ADDR:]PORT"), std::string::npos);
}

}  // namespace
}  // namespace kova::kovad
