// The programs a test starts (kovad, the remote simulator, the broker,
// kova-send), started so that they die with the test: a test killed
// outright (SIGKILL, a timeout's kill) runs no destructor, and a daemon it
// started would go on holding its port, socket or pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace kova::testing_process {

struct ChildSetup {
  // The environment, "NAME=value" each; none: the test's own.
  std::optional<std::vector<std::string>> env;
  std::string folder;  // where it starts; empty: where the test runs
  // Its standard input, output and error, each a file; empty: the test's
  // own. An error path equal to the output path is the same open file.
  std::string in;
  std::string out;
  std::string err;
  bool append = false;      // output and error are appended to, not emptied
  bool ownSession = false;  // a session of its own, without a controlling terminal
  // Dispositions the program starts with, whatever the test run was started
  // with (nohup, a background job): these as their defaults, then these ignored.
  std::vector<int> defaultSignals;
  std::vector<int> ignoredSignals;
  // At most this many descriptors (RLIMIT_NOFILE); 0: the test's own limit.
  rlim_t maxFiles = 0;
};

// Starts `argv` (argv[0] a path) as set up; its pid, or -1. It gets SIGKILL
// when the thread that started it ends, so start children from the test's
// own thread, not from a helper thread that ends before them.
inline pid_t StartChild(const std::vector<std::string>& argv, const ChildSetup& setup = {}) {
  // Everything is made ready before the fork: between fork and exec the
  // child of a test with threads may only make async-signal-safe calls.
  std::vector<std::string> argCopy = argv;
  std::vector<char*> args;
  for (std::string& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> envCopy = setup.env.value_or(std::vector<std::string>{});
  std::vector<char*> envp;
  for (std::string& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  char** const environment = setup.env ? envp.data() : environ;
  const int writeFlags = O_WRONLY | O_CREAT | O_NOCTTY | (setup.append ? O_APPEND : O_TRUNC);
  const bool errToOut = !setup.err.empty() && setup.err == setup.out;
  const pid_t parent = getpid();

  const pid_t child = fork();
  if (child != 0) return child;
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) _exit(126);
  // The test may have died before the line above: then this child has been
  // handed to another parent already, and no death signal will ever come.
  if (getppid() != parent) _exit(126);
  if (setup.ownSession) setsid();
  for (int sig : setup.defaultSignals) signal(sig, SIG_DFL);
  for (int sig : setup.ignoredSignals) signal(sig, SIG_IGN);
  if (!setup.folder.empty() && chdir(setup.folder.c_str()) != 0) _exit(126);
  if (setup.maxFiles > 0) {
    const rlimit limit{setup.maxFiles, setup.maxFiles};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }
  const auto redirect = [](const std::string& path, int flags, int fd) {
    if (path.empty()) return true;
    const int opened = open(path.c_str(), flags, 0644);
    if (opened < 0 || dup2(opened, fd) != fd) return false;
    if (opened != fd) close(opened);
    return true;
  };
  if (!redirect(setup.in, O_RDONLY | O_NOCTTY, 0)) _exit(126);
  if (!redirect(setup.out, writeFlags, 1)) _exit(126);
  if (errToOut ? dup2(1, 2) != 2 : !redirect(setup.err, writeFlags, 2)) _exit(126);
  execve(args[0], args.data(), environment);
  _exit(127);
}

}  // namespace kova::testing_process
