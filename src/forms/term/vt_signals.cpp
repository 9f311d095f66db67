#include "forms/term/vt_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/signals.h"

namespace forms::term::signals {
namespace {

// Everything a handler touches lives here, set up before the handlers are
// installed; what changes afterwards is a sig_atomic_t, or a lock-free
// atomic where the loop takes a flag and clears it in one step.
struct State {
  volatile sig_atomic_t installed = 0;
  int inFd = -1;
  int outFd = -1;
  termios saved{};
  std::array<char, 256> clean{};
  size_t cleanSize = 0;
  std::array<char, 256> dirty{};
  size_t dirtySize = 0;
  int pipeRead = -1;
  int pipeWrite = -1;
  volatile sig_atomic_t raw = 0;
  volatile sig_atomic_t dirtyShown = 0;
  volatile sig_atomic_t terminate = 0;
  std::atomic<int> resize{0};
  std::atomic<int> resumed{0};
  // The terminal opened again, a file description of the program's own
  // that raises kInputSignal at `sleeper` when input comes; -1: none.
  int inputFd = -1;
  pthread_t sleeper{};
  std::atomic<int> input{0};
  // The deadline SleepUntilInput hands the kernel. The input handler moves
  // it into the past, so that input coming just before the sleep starts
  // ends it at once.
  volatile timespec sleepUntil{};
};
static_assert(std::atomic<int>::is_always_lock_free, "the handlers set these flags");
State g;

using common::signals::kTerminating;
constexpr std::array<int, 5> kFatal = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Input on the terminal. Not SIGIO: until the owner is set, the terminal
// signals its whole foreground process group, and SIGURG, unlike SIGIO,
// does nothing to a process that has no handler for it.
constexpr int kInputSignal = SIGURG;
constexpr std::array<int, 4> kOther = {SIGTSTP, SIGCONT, SIGWINCH, kInputSignal};
constexpr size_t kCount = kTerminating.size() + kFatal.size() + kOther.size();

struct Saved {
  int signal = 0;
  struct sigaction action {};
};
std::array<Saved, kCount> previous;

void Wake() {
  if (g.pipeWrite < 0) return;
  const char byte = 1;
  // A full pipe wakes the loop just as well.
  [[maybe_unused]] const ssize_t n = write(g.pipeWrite, &byte, 1);
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Puts the terminal back from inside a handler: write() and tcsetattr() are
// async-signal-safe. SIGTTOU is blocked around tcsetattr so that a process in
// the background is not stopped by it.
void RestoreFromHandler() {
  if (!g.raw) return;
  g.raw = 0;
  if (g.dirtyShown) {
    WriteAll(g.outFd, g.dirty.data(), g.dirtySize);
  } else {
    WriteAll(g.outFd, g.clean.data(), g.cleanSize);
  }
  sigset_t ttou;
  sigset_t old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  // Unread input (mouse reports on their way) would land in the shell.
  tcsetattr(g.inFd, TCSAFLUSH, &g.saved);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

const struct sigaction* PreviousOf(int sig) {
  for (const Saved& s : previous) {
    if (s.signal == sig) return &s.action;
  }
  return nullptr;
}

// Gives `sig` back to whoever had it before us (the default action unless
// that was to ignore it) and sends it again, so it does what it would have
// done without the program's handler.
void Reraise(int sig) {
  const struct sigaction* before = PreviousOf(sig);
  if (before != nullptr && before->sa_handler != SIG_IGN) {
    common::signals::RaiseAs(sig, *before);
  } else {
    common::signals::RaiseWithDefault(sig);
  }
}

// What the program has to put back besides the terminal when it dies from
// inside a handler (see SetLastWords).
void (*volatile lastWords)() = nullptr;

void SayLastWords() {
  if (void (*words)() = lastWords) words();
}

void OnTerminate(int sig) {
  const int savedErrno = errno;
  if (g.terminate != 0) {
    // Asked before and still running: the loop is not listening. Go now.
    RestoreFromHandler();
    SayLastWords();
    Reraise(sig);
  } else {
    g.terminate = sig;
    Wake();
  }
  errno = savedErrno;
}

void OnFatal(int sig) {
  RestoreFromHandler();
  SayLastWords();
  Reraise(sig);
}

void OnStop(int sig);

void Handle(int sig, void (*handler)(int), bool restart) {
  struct sigaction action {};
  action.sa_handler = handler;
  // No other of our signals in the middle of a handler.
  sigemptyset(&action.sa_mask);
  for (int s : kTerminating) sigaddset(&action.sa_mask, s);
  for (int s : kOther) sigaddset(&action.sa_mask, s);
  action.sa_flags = restart ? SA_RESTART : 0;
  sigaction(sig, &action, nullptr);
}

void OnStop(int sig) {
  const int savedErrno = errno;
  RestoreFromHandler();
  // Stop with the default action; execution goes on here after SIGCONT.
  common::signals::RaiseWithDefault(sig);
  // Continued. Not restarting system calls lets a read that blocks in the
  // restored (line) mode come back to the loop.
  Handle(sig, OnStop, false);
  g.resumed = 1;
  Wake();
  errno = savedErrno;
}

void OnContinue(int) {
  const int savedErrno = errno;
  g.resumed = 1;
  Wake();
  errno = savedErrno;
}

void OnResize(int) {
  const int savedErrno = errno;
  g.resize = 1;
  Wake();
  errno = savedErrno;
}

void OnInput(int) {
  g.input = 1;
  g.sleepUntil.tv_sec = 0;
  g.sleepUntil.tv_nsec = 0;
}

// Opens the terminal read on `fd` again and has it signal this thread when
// input comes. A description of its own leaves the flags of the one shared
// with the shell alone, and goes away with the process however it ends.
void WatchInput(int fd) {
  char path[32];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int own = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (own < 0) return;
  struct stat a {};
  struct stat b {};
  f_owner_ex owner{F_OWNER_TID, gettid()};
  // Turning O_ASYNC on makes the foreground group the owner: the thread is
  // made the owner afterwards.
  if (fstat(fd, &a) != 0 || fstat(own, &b) != 0 || a.st_rdev != b.st_rdev ||
      fcntl(own, F_SETSIG, kInputSignal) != 0 || fcntl(own, F_SETFL, O_NONBLOCK | O_ASYNC) != 0 ||
      fcntl(own, F_SETOWN_EX, &owner) != 0) {
    close(own);
    return;
  }
  g.sleeper = pthread_self();
  g.input = 0;
  g.inputFd = own;
}

size_t CopyBytes(std::string_view bytes, std::array<char, 256>& to) {
  const size_t n = std::min(bytes.size(), to.size());
  std::memcpy(to.data(), bytes.data(), n);
  return n;
}

}  // namespace

bool Install(int inFd, int outFd, const termios& saved, std::string_view clean,
             std::string_view dirty) {
  if (g.installed) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  g.pipeRead = fds[0];
  g.pipeWrite = fds[1];
  g.inFd = inFd;
  g.outFd = outFd;
  g.saved = saved;
  g.cleanSize = CopyBytes(clean, g.clean);
  g.dirtySize = CopyBytes(dirty, g.dirty);
  g.raw = 0;
  g.dirtyShown = 0;
  g.terminate = 0;
  g.resize = 0;
  g.resumed = 0;

  size_t n = 0;
  auto keep = [&n](int sig) {
    previous[n].signal = sig;
    sigaction(sig, nullptr, &previous[n].action);
    ++n;
  };
  for (int s : kTerminating) keep(s);
  for (int s : kFatal) keep(s);
  for (int s : kOther) keep(s);
  g.installed = 1;

  for (int s : kTerminating) Handle(s, OnTerminate, true);
  for (int s : kFatal) {
    struct sigaction action {};
    action.sa_handler = OnFatal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(s, &action, nullptr);
  }
  Handle(SIGTSTP, OnStop, false);
  Handle(SIGCONT, OnContinue, false);
  Handle(SIGWINCH, OnResize, true);
  Handle(kInputSignal, OnInput, true);
  WatchInput(inFd);
  return true;
}

void Uninstall() {
  if (!g.installed) return;
  if (g.inputFd >= 0) {
    close(g.inputFd);
    g.inputFd = -1;
  }
  for (const Saved& s : previous) {
    if (s.signal != 0) sigaction(s.signal, &s.action, nullptr);
  }
  previous = {};
  g.installed = 0;
  g.raw = 0;
  close(g.pipeRead);
  close(g.pipeWrite);
  g.pipeRead = -1;
  g.pipeWrite = -1;
  g.inFd = -1;
  g.outFd = -1;
}

bool Installed() { return g.installed != 0; }

void SetLastWords(void (*words)()) { lastWords = words; }

namespace {

// The parent of `pid` from /proc; 0 when it cannot be read.
pid_t ParentOf(pid_t pid) {
  if (pid == getpid()) return getppid();
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  std::ifstream in(path);
  std::string stat;
  std::getline(in, stat);
  // "pid (name) state ppid ...": the name may hold blanks and parentheses.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  long parent = 0;
  if (!(rest >> state >> parent)) return 0;
  return static_cast<pid_t>(parent);
}

}  // namespace

bool MayStop() {
  if (!g.installed) return false;
  const struct sigaction* before = PreviousOf(SIGTSTP);
  if (before != nullptr && before->sa_handler == SIG_IGN) return false;
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  pid_t pid = getpid();
  // Up through the ancestors that share the group: the first outside it
  // decides. A group whose way up leaves the session is orphaned.
  for (int depth = 0; depth < 64; ++depth) {
    const pid_t parent = ParentOf(pid);
    if (parent <= 1) return false;
    const pid_t parentGroup = getpgid(parent);
    if (parentGroup < 0) return false;
    if (parentGroup != group) return getsid(parent) == session;
    pid = parent;
  }
  return false;
}

[[gnu::hot]] int WakeFd() { return g.installed ? g.pipeRead : -1; }

[[gnu::hot]] Pending Take() {
  // Asked after every event: no system call here, no signal blocked. Each
  // flag is taken and cleared in one step, so one set meanwhile is seen now
  // or by the next call, never lost.
  Pending p;
  if (!g.installed) return p;
  p.terminate = g.terminate;
  p.resize = g.resize.exchange(0) != 0;
  p.resumed = g.resumed.exchange(0) != 0;
  // `terminate` stays set: a second such signal ends the process at once.
  return p;
}

void Drain() {
  if (!g.installed) return;
  char buffer[64];
  while (read(g.pipeRead, buffer, sizeof buffer) > 0) {
  }
}

[[gnu::hot]] bool CanSleepUntilInput() {
  return g.inputFd >= 0 && pthread_equal(pthread_self(), g.sleeper) != 0;
}

[[gnu::hot]] Woke SleepUntilInput(int64_t deadlineNs) {
  g.sleepUntil.tv_sec = static_cast<time_t>(deadlineNs / 1000000000);
  g.sleepUntil.tv_nsec = static_cast<long>(deadlineNs % 1000000000);
  // The deadline is in place before the flag is looked at: input from here
  // on either shows in the flag or has put the deadline in the past.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  long slept = -1;
  if (g.input.load(std::memory_order_relaxed) == 0) {
    // The kernel is handed the very timespec the handler writes (the libc
    // wrapper may copy it on some targets).
    slept = syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, TIMER_ABSTIME,
                    const_cast<timespec*>(&g.sleepUntil), nullptr);
  }
  if (g.input.exchange(0) != 0) return Woke::kInput;
  return slept == 0 ? Woke::kDeadline : Woke::kEarly;
}

void SetRaw(bool raw) { g.raw = raw ? 1 : 0; }
bool Raw() { return g.raw != 0; }
[[gnu::hot]] void SetDirty(bool dirty) { g.dirtyShown = dirty ? 1 : 0; }

Blocker::Blocker() : blocked_(kTerminating, kOther) {}

}  // namespace forms::term::signals
