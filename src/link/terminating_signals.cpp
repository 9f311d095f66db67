#include "link/terminating_signals.h"

#include <signal.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>

#include "common/signals.h"

namespace kova::link::signals {
namespace {

using common::signals::kTerminating;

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

void DieOf(int sig) { common::signals::RaiseWithDefault(sig); }

void NotePortOpen(int fd, const termios& restore, bool exclusive) {
  const common::signals::Blocked blocked(kTerminating);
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
  const common::signals::Blocked blocked(kTerminating);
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
