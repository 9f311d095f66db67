#include "common/signals.h"

namespace common::signals {

void RaiseAs(int sig, const struct sigaction& action) {
  sigaction(sig, &action, nullptr);
  raise(sig);
  // Inside the handler the signal is blocked: it arrives once unblocked.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void RaiseWithDefault(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  RaiseAs(sig, action);
}

}  // namespace common::signals
