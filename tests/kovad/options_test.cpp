// kovad's command line.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::kovad {
namespace {

// Passes argument lists, without a program name, straight to ParseKovadOptions and checks the
// returned string, empty on success and otherwise the reason. The first test also checks the
// KovadOptions it fills; the second is a table of refusals.
TEST(KovadOptionsTest, EveryFormOfEveryOptionIsRead) {
  KovadOptions options;
  ASSERT_EQ(ParseKovadOptions({"-p", "2", "--model=12", "-d/dev/ttyUSB0", "--socket", "/run/k.sock",
                               "-g", "dialout", "-q"},
                              options),
            "");
  EXPECT_EQ(options.port, 2);
  EXPECT_EQ(options.model, 12);
  EXPECT_EQ(options.device, "/dev/ttyUSB0");
  EXPECT_EQ(options.socketPath, "/run/k.sock");
  EXPECT_EQ(options.group, "dialout");
  EXPECT_TRUE(options.quiet);
  KovadOptions more;
  ASSERT_EQ(ParseKovadOptions({"--port=5", "-m6", "--group=23456", "--help", "--version"}, more),
            "");
  EXPECT_EQ(more.port, 5);
  EXPECT_EQ(more.model, 6);
  // A numeric group stays text here, unlike port and model, which are compared as numbers.
  EXPECT_EQ(more.group, "23456");
  EXPECT_TRUE(more.help);
  EXPECT_TRUE(more.version);
}

TEST(KovadOptionsTest, ABadCommandLineSaysWhy) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  // The whole value must be a number, so '1x' is refused, not read as 1. An empty value and a
  // missing one get different reasons.
  const Case cases[] = {
      {{"-p", "0"}, "invalid port '0' (1 to 5)"},
      {{"--port=1x"}, "invalid port '1x' (1 to 5)"},
      {{"-m", "8"}, "invalid model '8' (6 or 12)"},
      {{"-d", ""}, "the device path is empty"},
      {{"--socket="}, "the socket path is empty"},
      {{"-g"}, "option '-g' needs a value"},
      {{"--quiet=yes"}, "option '--quiet=yes' takes no value"},
      {{"-qx"}, "option '-qx' takes no value"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"tv"}, "unexpected argument 'tv'"},
  };
  for (const Case& c : cases) {
    KovadOptions options;
    // Printing args[0] names the failing row, so every row needs at least one argument.
    EXPECT_EQ(ParseKovadOptions(c.args, options), c.reason) << c.args[0];
  }
}

}  // namespace
}  // namespace kova::kovad
