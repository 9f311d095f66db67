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
  std::vector<char*> args;
  std::vector<std::string> argvCopy = argv;
  for (std::string& a : argvCopy) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) _exit(126);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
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
