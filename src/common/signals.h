// What every handler that puts something back before the process ends does
// the same, whatever it puts back (a terminal's modes, a serial port's): the
// signals that ask a program to end, a stretch with signals blocked, and the
// signal's own course taken again from inside its handler. Handlers call
// these, so each is async-signal-safe.
#pragma once

#include <signal.h>

#include <array>

namespace common::signals {

// The signals that ask a program to end: a supervisor's SIGTERM, a hang-up,
// and Ctrl+C and Ctrl+\ from a terminal.
inline constexpr std::array<int, 4> kTerminating = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Gives `sig` the action `action`, sends it again and unblocks it, so that
// even inside the handler of `sig` (where it is blocked) the action is taken
// at once: a process that dies of it dies here, one that stops goes on here
// once continued, a handler runs and returns.
void RaiseAs(int sig, const struct sigaction& action);
// RaiseAs with the default action: the process ends (or stops) as it would
// have without a handler, and the shell sees that signal.
void RaiseWithDefault(int sig);

// Blocks the signals of `lists` (arrays of signal numbers) for as long as it
// lives, so that a handler never sees half an update.
class Blocked {
 public:
  template <typename... Lists>
  explicit Blocked(const Lists&... lists) {
    sigset_t set;
    sigemptyset(&set);
    (Add(set, lists), ...);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~Blocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;

 private:
  template <typename List>
  static void Add(sigset_t& set, const List& list) {
    for (int s : list) sigaddset(&set, s);
  }

  sigset_t old_;
};

}  // namespace common::signals
