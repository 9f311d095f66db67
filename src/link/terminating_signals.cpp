#include "link/terminating_signals.h"

#include <signal.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>

namespace kova::link::signals {
namespace {

constexpr std::array<int, 4> kTerminating = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// One program holds a port or two at most (kova-send one; a program that
// lets a port go before taking the next never more).
constexpr std::size_t kPortSlots = 4;

struct PortSlot {
  volatile sig_atomic_t used = 0;
  int fd = -1;
  termios restore{};
  bool exclusive = false;
};
std::array<PortSlot, kPortSlots> ports;

volatile sig_atomic_t installed = 0;
volatile sig_atomic_t pending = 0;

struct Saved {
  bool taken = false;
  struct sigaction action {};
};
std::array<Saved, kTerminating.size()> previous;

// Blocks the terminating signals for as long as it lives.
class Blocked {
 public:
  Blocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kTerminating) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~Blocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;

 private:
  sigset_t old_;
};

void OnTerminate(int sig) {
  const int savedErrno = errno;
  if (pending != 0) {
    // Asked before and still here: the clean-up is stuck, or the user
    // insists. The ports go back as they were, then the signal ends us.
    ReleasePortsNow();
    DieOf(sig);
  } else {
    pending = sig;
  }
  errno = savedErrno;
}

}  // namespace

bool Install() {
  if (installed) return false;
  pending = 0;
  for (std::size_t i = 0; i < kTerminating.size(); ++i) {
    struct sigaction before {};
    sigaction(kTerminating[i], nullptr, &before);
    previous[i] = {};
    if (before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    // Waits and writes are restarted or retried; the program looks at
    // Pending between its steps.
    action.sa_flags = SA_RESTART;
    previous[i] = {true, before};
    sigaction(kTerminating[i], &action, nullptr);
  }
  installed = 1;
  return true;
}

void Uninstall() {
  if (!installed) return;
  for (std::size_t i = 0; i < kTerminating.size(); ++i) {
    if (previous[i].taken) sigaction(kTerminating[i], &previous[i].action, nullptr);
    previous[i] = {};
  }
  installed = 0;
  pending = 0;
}

int Pending() { return pending; }

void DieOf(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  raise(sig);
  // Inside the handler the signal is blocked: it arrives once unblocked.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void NotePortOpen(int fd, const termios& restore, bool exclusive) {
  Blocked blocked;
  for (PortSlot& slot : ports) {
    if (slot.used) continue;
    slot.fd = fd;
    slot.restore = restore;
    slot.exclusive = exclusive;
    slot.used = 1;
    return;
  }
}

void NotePortClosed(int fd) {
  Blocked blocked;
  for (PortSlot& slot : ports) {
    if (slot.used && slot.fd == fd) {
      slot.used = 0;
      slot.fd = -1;
    }
  }
}

void ReleasePortsNow() {
  for (PortSlot& slot : ports) {
    if (!slot.used) continue;
    // Each a single system call that cannot block on the line; whatever
    // fails, the next is tried all the same.
    ioctl(slot.fd, TIOCCBRK);
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(slot.fd, TIOCMBIC, &lines);
    if (slot.exclusive) ioctl(slot.fd, TIOCNXCL);
    tcsetattr(slot.fd, TCSANOW, &slot.restore);
    slot.used = 0;
  }
}

}  // namespace kova::link::signals
