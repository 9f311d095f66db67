// kova as a shell sees it: --help and --version without a terminal, and what
// a user without a terminal learns instead of a message box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/kova.h"
#include "support/run_detached.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using kova::shelltest::Ran;
using kova::shelltest::RunDetached;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Gives each test a folder of its own and runs kova against it, so a KOVA.INI written by one test
// can't be read by another.
class KovaShell : public ::testing::Test {
 protected:
  void SetUp() override {
    static int run = 0;
    // The process id keeps test processes running side by side apart, and the counter keeps apart
    // the tests within one process: the second test of process 4242 gets kova-shell-test-4242-2.
    folder = fs::temp_directory_path() /
             ("kova-shell-test-" + std::to_string(getpid()) + "-" + std::to_string(++run));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  Ran Kova(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kKova};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunDetached(argv, folder);
  }

  fs::path folder;
};

// Both answer on standard output with status 0 and never need the terminal
// (the program runs in a session without one).
TEST_F(KovaShell, HelpAndVersionNeedNoTerminal) {
  const Ran help = Kova({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_THAT(help.out, HasSubstr("Command Line Arguments:\n"));
  EXPECT_THAT(help.out, HasSubstr(" /Mn \u2219 where n = Model (6 or 12) DEFAULT: 6\n"));
  EXPECT_THAT(help.out, HasSubstr(" /? \u2219 for this screen\n"));
  EXPECT_THAT(help.out, HasSubstr("KOVA_COM1"));
  EXPECT_THAT(help.out, HasSubstr("KOVA.INI"));
  EXPECT_THAT(help.out, HasSubstr("KOVA.HLP"));
  EXPECT_EQ(help.out.find('\r'), std::string::npos);
  // Everything a user asks the help for, and nothing wider than a terminal.
  for (const char* told :
       {"/BW-", "/NW-", "/DEBUGMODE", "kova '/?'", "-h, --help", "Esc ", "Ctrl+F6", "Ctrl+Z",
        "Shift+letter", "double click", "set -g mouse on", "KOVA_DATADIR", "XDG_CONFIG_HOME",
        "~/.config/kova/KOVA.INI", "/etc/kova/KOVA.INI", "UTF-8"}) {
    EXPECT_THAT(help.out, HasSubstr(told));
  }
  std::size_t lineStart = 0;
  // Each pass measures the text up to the next line feed; the search after the last one gives npos
  // and ends the loop.
  for (std::size_t end; (end = help.out.find('\n', lineStart)) != std::string::npos;
       lineStart = end + 1) {
    const std::string line = help.out.substr(lineStart, end - lineStart);
    std::size_t width = 0;
    // Counts characters, not bytes: UTF-8 continuation bytes have 10 as their top bits and are
    // skipped. The bullet U+2219 is E2 88 99, of which only E2 counts, so it adds 1 to the width
    // and not 3.
    for (char c : line) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_LE(width, 80u) << line;
  }

  const Ran shortHelp = Kova({"-h"});
  EXPECT_EQ(shortHelp.status, 0);
  EXPECT_EQ(shortHelp.out, help.out) << "-h is --help";

  const Ran version = Kova({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kova 1.00\n");
}

TEST_F(KovaShell, WithoutATerminalTheBoxesGoToStandardErrorWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    const char* iniFile;  // nullptr: none
    std::string err;      // what standard error starts with
  };
  const Case cases[] = {
      {{"/?"}, nullptr, "Command Line Arguments:\n /Cn \u2219 where n=COMMPORT"},
      {{"/c9"},
       nullptr,
       "kova: ERROR: Invalid CommPort specified on Command Line (kova --help lists the "
       "options)\n"},
      {{"--bogus"},
       nullptr,
       "kova: ERROR: Invalid Command Line argument (kova --help lists the options)\n"},
      {{"/?"},
       "MODEL=12\r\nBW=MAYBE\r\n",
       "kova: ERROR: Invalid BW specified in KOVA.INI (line 2: BW=MAYBE)\n"},
      {{}, nullptr, "kova: needs a terminal to run in"},
  };
  for (const Case& c : cases) {
    // The cases share one folder: without this the fourth case's KOVA.INI would still be there for
    // the fifth, which expects the terminal message. Removing a file that isn't there is no error.
    fs::remove(folder / "KOVA.INI");
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before kova starts.
    if (c.iniFile) std::ofstream(folder / "KOVA.INI") << c.iniFile;
    const Ran ran = Kova(c.args);
    EXPECT_EQ(ran.status, 1) << c.err;
    EXPECT_THAT(ran.err, StartsWith(c.err));
    EXPECT_EQ(ran.out, "");
  }
}

}  // namespace
}  // namespace e2e
