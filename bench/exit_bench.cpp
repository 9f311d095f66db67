// How long leaving takes: the real kova on a pseudo-terminal, from the quit
// key (Ctrl+C) to the end of the process, against an ncurses program of the
// usual kind leaving on its quit key the same way, in turns. The bench's end
// of each pseudo-terminal answers what a terminal is asked (device
// attributes, status, cursor position) at once, as an emulator does. Goal:
// kova's median exit at most 1.5 times the ncurses program's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_on_screen.h"
#include "stats.h"
#include "verdict.h"

namespace {

using bench::Median;

using Clock = std::chrono::steady_clock;

// The terminal's side of a program started on a pseudo-terminal of 80 x 25.
class Session {
 public:
  Session(const char* path, const std::string& folder) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &ws);
    const std::string slaveName = ptsname(master_);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int slave = open(slaveName.c_str(), O_RDWR);
      if (slave < 0) _exit(127);
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
      if (chdir(folder.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm", 1);
      unsetenv("COLORTERM");
      unsetenv("TMUX");
      // No port is opened by starting and leaving, and none may fall back
      // to the machine's own serial ports.
      for (const char* port : {"KOVA_COM1", "KOVA_COM2", "KOVA_COM3", "KOVA_COM4"}) {
        setenv(port, "/nonexistent", 1);
      }
      setenv("KOVA_DATADIR", "/nonexistent", 1);
      execl(path, path, static_cast<char*>(nullptr));
      _exit(127);
    }
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }
  ~Session() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (pidFd_ >= 0) close(pidFd_);
    if (master_ >= 0) close(master_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  double fenceMs = 0;
  bool Ok() const { return master_ >= 0 && pid_ > 0 && pidFd_ >= 0; }

  // Reads and answers until `quietMs` pass without output; false when the
  // program ended or nothing came within 10 s.
  bool SettleOnScreen(int quietMs) {
    const auto give = Clock::now() + std::chrono::seconds(10);
    bool any = false;
    while (Clock::now() < give) {
      pollfd p[2] = {{master_, POLLIN, 0}, {pidFd_, POLLIN, 0}};
      const int ready = poll(p, 2, quietMs);
      if (ready == 0 && any) return true;
      if (p[1].revents & POLLIN) return false;
      if (p[0].revents & POLLIN) any = Pump() || any;
    }
    return false;
  }

  // Types `key` and returns the milliseconds until the process ended.
  double QuitWith(const std::string& key) {
    const auto t0 = Clock::now();
    if (write(master_, key.data(), key.size()) != static_cast<ssize_t>(key.size())) return -1;
    for (;;) {
      pollfd p[2] = {{master_, POLLIN, 0}, {pidFd_, POLLIN, 0}};
      if (poll(p, 2, 10000) <= 0) return -1;
      if (p[1].revents & POLLIN) break;
      if (p[0].revents & POLLIN) Pump();
      if (p[0].revents & (POLLHUP | POLLERR)) {
        // The program closed the terminal: only its end is left to wait for.
        pollfd end{pidFd_, POLLIN, 0};
        if (poll(&end, 1, 10000) <= 0) return -1;
        break;
      }
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    fenceMs = answeredAt_ > t0 ? std::chrono::duration<double, std::milli>(answeredAt_ - t0).count() : 0;
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? ms : -1;
  }

 private:
  // One read of the program's output, with the answers to what it asks.
  bool Pump() {
    char buffer[65536];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen_.append(buffer, static_cast<size_t>(n));
    struct Query {
      const char* asked;
      const char* answer;
    };
    static constexpr Query kQueries[] = {
        {"\x1b[c", "\x1b[?62;22c"},
        {"\x1b[0c", "\x1b[?62;22c"},
        {"\x1b[5n", "\x1b[0n"},
        {"\x1b[6n", "\x1b[1;1R"},
    };
    // Each query is answered once: a match must take in a byte not looked
    // at before (the bytes kept from the last read could end a query).
    for (size_t at = 0; at < seen_.size(); ++at) {
      for (const Query& q : kQueries) {
        const size_t length = std::char_traits<char>::length(q.asked);
        if (at + length > kept_ && seen_.compare(at, length, q.asked) == 0) {
          [[maybe_unused]] const ssize_t w =
              write(master_, q.answer, std::char_traits<char>::length(q.answer));
          answeredAt_ = Clock::now();
        }
      }
    }
    // A query cut by the read's end is found next time.
    kept_ = std::min<size_t>(seen_.size(), 3);
    seen_.erase(0, seen_.size() - kept_);
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  int pidFd_ = -1;
  bool reaped_ = false;
  std::string seen_;
  size_t kept_ = 0;

 public:
  Clock::time_point answeredAt_{};
};

void BM_ExitAgainstCurses(benchmark::State& state) {
  const std::string folder = bench::MakeScratchFolder();
  std::ofstream(folder + "/KOVA.INI", std::ios::binary) << "WARNING=NO\r\n";
  std::vector<double> kovaMs;
  std::vector<double> cursesMs;
  std::vector<double> fenceMsAll;
  bool failed = false;
  for (auto _ : state) {
    for (const bool kova : {true, false}) {
      Session s(kova ? KOVA_BINARY : CURSES_EXIT_REF, folder);
      if (!s.Ok() || !s.SettleOnScreen(300)) {
        failed = true;
        continue;
      }
      const double ms = s.QuitWith(kova ? "\x03" : "q");
      if (ms < 0) {
        failed = true;
        continue;
      }
      (kova ? kovaMs : cursesMs).push_back(ms);
      if (kova) fenceMsAll.push_back(s.fenceMs);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (failed || kovaMs.empty() || cursesMs.empty()) {
    state.SkipWithError("a program did not start or did not end");
    bench::Failed("exit", "a program did not start or did not end");
    return;
  }
  state.counters["kova_exit_ms"] = Median(kovaMs);
  state.counters["curses_exit_ms"] = Median(cursesMs);
  state.counters["kova_fence_answered_ms"] = Median(fenceMsAll);
  state.counters["ratio"] = Median(kovaMs) / Median(cursesMs);
  bench::AtMost("exit on Ctrl+C / an ncurses program's exit", Median(kovaMs) / Median(cursesMs),
                1.5, "x");
}
BENCHMARK(BM_ExitAgainstCurses)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

KOVA_BENCH_MAIN();
