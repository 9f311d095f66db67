// Runs a program of ours as a script would: in a folder of the test's
// choosing, in a session of its own (so without a controlling terminal), with
// every COM port named safely, its output and errors collected.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace kova::shelltest {

struct Ran {
  int status = -1;  // the exit status; -1 when it did not exit
  std::string out;
  std::string err;
};

inline std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `env` holds extra "NAME=value" entries; KOVA_COM1 to KOVA_COM4 are always
// set, to `com1` and to paths that do not exist, so nothing falls back to the
// machine's own serial ports.
inline Ran RunDetached(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                       const std::string& com1 = "/nonexistent/kova-com1",
                       const std::vector<std::string>& env = {}) {
  const std::filesystem::path out = folder / ".out";
  const std::filesystem::path err = folder / ".err";
  std::vector<std::string> environment = {"KOVA_COM1=" + com1,
                                          "KOVA_COM2=/nonexistent/kova-com2",
                                          "KOVA_COM3=/nonexistent/kova-com3",
                                          "KOVA_COM4=/nonexistent/kova-com4",
                                          "LANG=C.UTF-8",
                                          "PATH=/usr/bin:/bin",
                                          "TERM=xterm"};
  environment.insert(environment.end(), env.begin(), env.end());
  testing_process::ChildSetup setup;
  setup.env = environment;
  setup.folder = folder.string();
  setup.in = "/dev/null";
  setup.out = out.string();
  setup.err = err.string();
  setup.ownSession = true;
  const pid_t child = testing_process::StartChild(argv, setup);
  Ran ran;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    ran.status = WEXITSTATUS(status);
  }
  ran.out = ReadWhole(out);
  ran.err = ReadWhole(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return ran;
}

}  // namespace kova::shelltest
