// kovad against the work it stands in for, on simulated remotes:
// - from a request written on the socket to the first status line it
//   brings, on an idle line (goal: p99 under 2 ms), beside a bare Unix
//   socket round trip;
// - 100 keys from 20 kova-send clients at once through kovad against 100
//   keys of one kova-send --direct back to back (goal: within 1 %);
// - an idle daemon's wake-ups over 10 s (goal: none);
// - its memory with 256 idle connections (goal: under 8 MiB).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kovad/kovad_process.h"
#include "stats.h"
#include "verdict.h"

namespace {

using bench::Percentile;
using bench::Ms;

using Clock = std::chrono::steady_clock;
using kova::kovadtest::Kovad;
using kova::kovadtest::LineSocket;

// The same write and the line it brings back, through a bare socket pair and
// a thread that answers at once: what any socket protocol costs.
double BareRoundTripMs() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  std::thread echo([fd = pair[1]] {
    char buffer[256];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
      const char line[] = "line1 1 Pressing: TV\n";
      if (write(fd, line, sizeof line - 1) < 0) break;
    }
  });
  std::vector<double> times;
  char buffer[256];
  for (int i = 0; i < 200; ++i) {
    const auto start = Clock::now();
    if (write(pair[0], "send tv\n", 8) != 8 || read(pair[0], buffer, sizeof buffer) <= 0) break;
    times.push_back(Ms(Clock::now() - start));
  }
  close(pair[0]);
  echo.join();
  close(pair[1]);
  return Percentile(times, 0.99);
}

void BM_RequestToFirstLineChange(benchmark::State& state) {
  Kovad kovad;
  if (!kovad.Answering()) return bench::Failed("request to first line change", "no kovad");
  LineSocket client(kovad.SocketPath());
  client.Line();
  std::vector<double> times;
  for (auto _ : state) {
    for (int i = 0; i < 30; ++i) {
      const auto start = Clock::now();
      client.Write("send tv\n");
      std::string line;
      do {
        line = client.Line();
      } while (line.rfind("line", 0) != 0 && line[0] != '<');
      times.push_back(Ms(Clock::now() - start));
      // The line is idle again before the next one.
      for (; line.rfind("result", 0) != 0 && line[0] != '<'; line = client.Line()) {
      }
    }
  }
  const double bare = BareRoundTripMs();
  state.counters["median_ms"] = Percentile(times, 0.5);
  state.counters["p99_ms"] = Percentile(times, 0.99);
  state.counters["bare_p99_ms"] = bare;
  bench::AtMost("request to first line change, median (ms)", Percentile(times, 0.5), 2, "ms");
  bench::AtMost("request to first line change, p99 (ms; bare socket p99 " +
                    std::to_string(bare).substr(0, 5) + ")",
                Percentile(times, 0.99), 2, "ms");
}
BENCHMARK(BM_RequestToFirstLineChange)->Iterations(1)->Unit(benchmark::kMillisecond);

// Starts kova-send with `args` on the remote `link`, through `socketPath`
// when it is given.
pid_t Send(const std::string& folder, const std::string& link, const std::string& socketPath,
           const std::vector<std::string>& args, const std::string& tag) {
  std::vector<std::string> argv = {kova::kovadtest::kKovaSend, "-q"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env;
  if (!socketPath.empty()) env.push_back("KOVA_SOCKET=" + socketPath);
  return kova::kovadtest::Spawn(argv, kova::kovadtest::SafeEnvironment(link, env), folder,
                                folder + "/" + tag + ".out", folder + "/" + tag + ".err");
}

void BM_HundredKeysThroughKovadAgainstDirect(benchmark::State& state) {
  const std::vector<std::string> five = {"tv", "1", "2", "3", "4"};
  double direct = 0;
  double daemon = 0;
  bool allSent = true;
  for (auto _ : state) {
    {
      e2e::RemoteOnCom1 remote;
      if (!remote.remote.Ready()) return bench::Failed("100 keys", "no remote");
      std::vector<std::string> hundred = {"--direct"};
      for (int i = 0; i < 20; ++i) hundred.insert(hundred.end(), five.begin(), five.end());
      const auto start = Clock::now();
      allSent &= kova::kovadtest::WaitExit(
                     Send(remote.folder.path, remote.link, "", hundred, "direct")) == 0;
      direct = Ms(Clock::now() - start);
    }
    {
      Kovad kovad;
      if (!kovad.Answering()) return bench::Failed("100 keys", "no kovad");
      const auto start = Clock::now();
      std::vector<pid_t> clients;
      for (int i = 0; i < 20; ++i) {
        clients.push_back(Send(kovad.Folder(), kovad.Link(), kovad.SocketPath(), five,
                               "client" + std::to_string(i)));
      }
      for (pid_t client : clients) allSent &= kova::kovadtest::WaitExit(client) == 0;
      daemon = Ms(Clock::now() - start);
    }
  }
  state.counters["direct_s"] = direct / 1000;
  state.counters["kovad_s"] = daemon / 1000;
  if (!allSent) return bench::Failed("100 keys through kovad against --direct", "a client failed");
  bench::AtMost("100 keys from 20 clients via kovad / 100 keys of one --direct", daemon / direct,
                1.01, "x");
}
BENCHMARK(BM_HundredKeysThroughKovadAgainstDirect)->Iterations(1)->Unit(benchmark::kSecond);

// Context switches of every thread of `pid`: each wake-up is one.
long Switches(pid_t pid) {
  long total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code failed;
  for (const auto& task : std::filesystem::directory_iterator(tasks, failed)) {
    std::istringstream status(kova::kovadtest::ReadWhole(task.path().string() + "/status"));
    std::string word;
    while (status >> word) {
      if (word == "voluntary_ctxt_switches:" || word == "nonvoluntary_ctxt_switches:") {
        long n = 0;
        status >> n;
        total += n;
      }
    }
  }
  return total;
}

void BM_IdleDaemon(benchmark::State& state) {
  Kovad kovad;
  if (!kovad.Answering()) return bench::Failed("idle daemon", "no kovad");
  long wakeUps = 0;
  long rssKiB = 0;
  long rssBefore = 0;
  for (auto _ : state) {
    // Settled after its start and the probe connections.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long before = Switches(kovad.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    wakeUps = Switches(kovad.Pid()) - before;

    rssBefore = kovad.RssKiB();
    std::vector<std::unique_ptr<LineSocket>> idle;
    for (int i = 0; i < 256; ++i) {
      idle.push_back(std::make_unique<LineSocket>(kovad.SocketPath()));
      idle.back()->Line();
    }
    rssKiB = kovad.RssKiB();
  }
  state.counters["wake_ups"] = static_cast<double>(wakeUps);
  state.counters["rss_mib"] = rssKiB / 1024.0;
  bench::AtMost("idle daemon's wake-ups over 10 s", static_cast<double>(wakeUps), 0, "");
  bench::AtMost("RSS with 256 idle connections (MiB; " +
                    std::to_string(rssBefore / 1024.0).substr(0, 4) + " MiB without)",
                rssKiB / 1024.0, 8, "MiB");
}
BENCHMARK(BM_IdleDaemon)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

KOVA_BENCH_MAIN()
