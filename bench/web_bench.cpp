// kovad's web side, measured on the real programs: a kovad serving the
// simulated remote on a pty with --http on loopback.
//  - POST /api/press on an idle line -> the first status-line change on the
//    event stream (median and p99; goal p99 under 5 ms);
//  - a tap in headless chromium -> the first change of the page's status line
//    (bench/web_tap.mjs; goal p99 under 30 ms), beside the floor: a bare page
//    whose handler does one fetch to a bare Beast server, tapped in turns
//    with the keypad in the same browser;
//  - GET /api/status per second with 32 keep-alive clients, against a bare
//    Beast hello-world server (one thread, as kovad's loop) in the same run,
//    interleaved; goal at least 0.8 of the bare server's rate.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "stats.h"
#include "verdict.h"

extern char** environ;

namespace {

using bench::Percentile;

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kPresses = 25;
constexpr int kClients = 32;
constexpr auto kRound = std::chrono::milliseconds(500);
constexpr int kRounds = 12;

unsigned FreePort() {
  net::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& folder, const std::string& errors) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err >= 0 ? err : null, 2);
    std::vector<char*> args;
    std::vector<std::string> a = argv;
    for (std::string& s : a) args.push_back(s.data());
    args.push_back(nullptr);
    std::vector<std::string> e = env;
    std::vector<char*> envp;
    for (std::string& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return child;
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The simulated remote and a kovad serving it over HTTP, in a scratch folder.
struct Rig {
  std::string folder;
  std::string token;
  unsigned port = 0;
  pid_t sim = -1;
  pid_t kovad = -1;

  bool Start() {
    std::string pattern = (fs::temp_directory_path() / "kova-web-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return false;
    folder = pattern;
    const std::string link = folder + "/com1";
    sim = Spawn({KOVA_BUILD_DIR "/kova-remote-sim", "--link", link, "--log", folder + "/remote.log"},
                {"PATH=/usr/bin:/bin"}, folder, folder + "/sim.err");
    if (!WaitFor([&] { return fs::exists(link); })) return false;
    port = FreePort();
    kovad = Spawn({KOVA_BUILD_DIR "/kovad", "-q", "-s", folder + "/kovad.sock", "--http",
                   "127.0.0.1:" + std::to_string(port)},
                  {"PATH=/usr/bin:/bin", "HOME=" + folder, "XDG_STATE_HOME=" + folder + "/state",
                   "KOVA_COM1=" + link, "KOVA_COM2=/nonexistent/2", "KOVA_COM3=/nonexistent/3",
                   "KOVA_COM4=/nonexistent/4"},
                  folder, folder + "/kovad.err");
    const std::string tokenFile = folder + "/state/kova/token";
    if (!WaitFor([&] { return fs::exists(tokenFile) && fs::file_size(tokenFile) > 0; })) return false;
    token = ReadFile(tokenFile);
    token.erase(token.find_last_not_of("\r\n") + 1);
    // Listening once a connection is taken.
    return WaitFor([&] {
      try {
        net::io_context io;
        tcp::socket probe(io);
        probe.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        return true;
      } catch (const std::exception&) {
        return false;
      }
    });
  }
  ~Rig() {
    Stop(kovad);
    Stop(sim);
    if (!folder.empty()) fs::remove_all(folder);
  }
};

tcp::socket Connect(net::io_context& io, unsigned port) {
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  socket.set_option(tcp::no_delay(true));
  timeval timeout{10, 0};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return socket;
}

// From the POST to the first status line on the event stream, on an idle line.
void PressToFirstLine(Rig& rig) {
  net::io_context io;
  tcp::socket events = Connect(io, rig.port);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(rig.port) + "\r\n";
  const std::string auth = "Authorization: Bearer " + rig.token + "\r\n";
  net::write(events, net::buffer("GET /api/events HTTP/1.1\r\n" + host + auth + "\r\n"));
  std::string stream;
  const auto readUntil = [&](std::string_view text, std::size_t from) {
    char chunk[8192];
    while (stream.find(text, from) == std::string::npos) {
      beast::error_code error;
      const std::size_t got = events.read_some(net::buffer(chunk), error);
      if (error) return false;
      stream.append(chunk, got);
    }
    return true;
  };
  if (!readUntil("event: hello", 0)) return bench::Failed("press -> first line", "no event stream");
  tcp::socket client = Connect(io, rig.port);
  const std::string body = R"({"keys":["tv"]})";
  const std::string post = "POST /api/press HTTP/1.1\r\n" + host + auth +
                           "Content-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body;
  std::vector<double> samples;
  // The first press opens the port: not an idle line's figure.
  for (int i = -1; i < kPresses; ++i) {
    const std::size_t from = stream.size();
    const auto start = Clock::now();
    net::write(client, net::buffer(post));
    if (!readUntil("\"event\":\"status\"", from)) return bench::Failed("press -> first line", "no status");
    const auto first = Clock::now();
    beast::flat_buffer buffer;
    http::response<http::string_body> answer;
    beast::error_code error;
    http::read(client, buffer, answer, error);
    if (error || answer.result_int() != 202) return bench::Failed("press -> first line", "no 202");
    if (!readUntil("\"event\":\"result\"", from)) return bench::Failed("press -> first line", "no result");
    if (i >= 0) samples.push_back(std::chrono::duration<double, std::milli>(first - start).count());
  }
  std::printf("POST /api/press -> first line change: median %.3f ms, p99 %.3f ms (%d presses)\n",
              Percentile(samples, 0.5), Percentile(samples, 0.99), kPresses);
  bench::AtMost("POST /api/press -> first line change, median (ms)", Percentile(samples, 0.5), 5, "ms");
  bench::AtMost("POST /api/press -> first line change, p99 (ms)", Percentile(samples, 0.99), 5, "ms");
}

// The bare page of the tap's floor: a button whose pointerup handler posts
// the same body as the keypad's and writes the answer into a line.
constexpr std::string_view kBareTapPage = R"(<!doctype html>
<meta name="viewport" content="width=device-width, initial-scale=1">
<button id="key" style="width:160px;height:96px">TV</button>
<p id="line">-</p>
<script>
let n = 0;
document.getElementById('key').addEventListener('pointerup', () => {
  fetch('/press', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                    body: '{"keys":["tv"]}' })
    .then((r) => r.text())
    .then((t) => { n += 1; document.getElementById('line').textContent = t + ' ' + n; });
});
</script>
)";

// A bare Beast server: answers every request with "hello" on keep-alive
// connections, one thread, no checks (and GET /tap with the bare page). What
// kovad's HTTP side is measured against.
class BareSession : public std::enable_shared_from_this<BareSession> {
 public:
  explicit BareSession(tcp::socket socket) : stream_(std::move(socket)) {}
  void Read() {
    request_ = {};
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (error) return;
                       self->Answer();
                     });
  }

 private:
  void Answer() {
    response_ = {http::status::ok, request_.version()};
    const bool page = request_.target() == "/tap";
    response_.set(http::field::content_type, page ? "text/html" : "text/plain");
    response_.keep_alive(request_.keep_alive());
    response_.body() = page ? kBareTapPage : "hello";
    response_.prepare_payload();
    http::async_write(stream_, response_,
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (!error) self->Read();
                      });
  }
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
};

void BareAccept(tcp::acceptor& acceptor) {
  acceptor.async_accept([&acceptor](beast::error_code error, tcp::socket socket) {
    if (error) return;
    std::make_shared<BareSession>(std::move(socket))->Read();
    BareAccept(acceptor);
  });
}

pid_t StartBareServer(unsigned& port) {
  net::io_context probe;
  port = FreePort();
  const pid_t child = fork();
  if (child == 0) {
    net::io_context io(1);
    tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"),
                                             static_cast<unsigned short>(port)));
    BareAccept(acceptor);
    io.run();
    _exit(0);
  }
  return child;
}

// 32 clients, each one request at a time on its own keep-alive connection,
// for `length`: answers per second. The clients run on four threads, so that
// the server, not the clients' own parsing, is what is measured.
class Load {
 public:
  static constexpr int kThreads = 4;

  Load(unsigned port, std::string request) : port_(port), request_(std::move(request)) {}

  double Run(std::chrono::milliseconds length) {
    std::vector<std::unique_ptr<net::io_context>> loops;
    std::vector<std::shared_ptr<Client>> clients;
    for (int t = 0; t < kThreads; ++t) loops.push_back(std::make_unique<net::io_context>(1));
    for (int i = 0; i < kClients; ++i) {
      auto client = std::make_shared<Client>(*loops[static_cast<std::size_t>(i % kThreads)], this);
      client->socket.connect(
          tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)));
      client->socket.set_option(tcp::no_delay(true));
      clients.push_back(client);
    }
    answers_ = 0;
    failed_ = false;
    const auto start = Clock::now();
    end_ = start + length;
    for (auto& client : clients) client->Send();
    std::vector<std::thread> threads;
    for (auto& loop : loops) threads.emplace_back([&loop] { loop->run(); });
    for (std::thread& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return failed_ ? -1 : static_cast<double>(answers_.load()) / seconds;
  }
  long Answers() const { return answers_.load(); }

 private:
  struct Client : std::enable_shared_from_this<Client> {
    Client(net::io_context& io, Load* l) : socket(io), load(l) {}
    void Send() {
      net::async_write(socket, net::buffer(load->request_),
                       [self = shared_from_this()](beast::error_code error, std::size_t) {
                         if (error) {
                           self->load->failed_ = true;
                           return;
                         }
                         self->Receive();
                       });
    }
    void Receive() {
      response = {};
      http::async_read(socket, buffer, response,
                       [self = shared_from_this()](beast::error_code error, std::size_t) {
                         if (error || self->response.result_int() != 200) {
                           self->load->failed_ = true;
                           return;
                         }
                         ++self->load->answers_;
                         if (Clock::now() < self->load->end_) self->Send();
                       });
    }
    tcp::socket socket;
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    Load* load;
  };

  unsigned port_;
  std::string request_;
  std::atomic<long> answers_{0};
  std::atomic<bool> failed_{false};
  Clock::time_point end_;
};

// The nanoseconds a process has run on a CPU, all its threads together; a
// server's CPU per answer is what the machine's other load cannot move.
double CpuNanoseconds(pid_t pid) {
  double total = 0;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    double ns = 0;
    if (in >> ns) total += ns;
  }
  return total;
}

// Waits until the bare server takes connections.
bool BareListening(unsigned port) {
  return WaitFor([&] {
    try {
      net::io_context io;
      Connect(io, port);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  });
}

void StatusRate(Rig& rig) {
  unsigned barePort = 0;
  pid_t bare = StartBareServer(barePort);
  if (!BareListening(barePort)) {
    Stop(bare);
    return bench::Failed("GET /api/status rate", "the bare server did not start");
  }
  Load kovad(rig.port, "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(rig.port) +
                           "\r\nAuthorization: Bearer " + rig.token + "\r\n\r\n");
  Load hello(barePort, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(barePort) + "\r\n\r\n");
  std::vector<double> ours, theirs, ratios;
  double ourCpu = 0, theirCpu = 0;
  long ourAnswers = 0, theirAnswers = 0;
  const auto run = [&](Load& load, pid_t server, std::vector<double>& rates, double& cpu,
                       long& answers) {
    const double before = CpuNanoseconds(server);
    rates.push_back(load.Run(kRound));
    cpu += CpuNanoseconds(server) - before;
    answers += load.Answers();
  };
  // A short warm-up each, then short rounds taken in turn: the two rounds of
  // a pair share the machine's load of their moment, so the ratio is taken
  // per pair and its median stands.
  kovad.Run(std::chrono::milliseconds(300));
  hello.Run(std::chrono::milliseconds(300));
  for (int round = 0; round < kRounds; ++round) {
    // Who goes first changes each round, so neither gets the better half.
    if (round % 2 == 0) {
      run(kovad, rig.kovad, ours, ourCpu, ourAnswers);
      run(hello, bare, theirs, theirCpu, theirAnswers);
    } else {
      run(hello, bare, theirs, theirCpu, theirAnswers);
      run(kovad, rig.kovad, ours, ourCpu, ourAnswers);
    }
  }
  Stop(bare);
  if (std::find(ours.begin(), ours.end(), -1.0) != ours.end() ||
      std::find(theirs.begin(), theirs.end(), -1.0) != theirs.end()) {
    return bench::Failed("GET /api/status rate", "a request failed");
  }
  std::string each;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    ratios.push_back(ours[i] / theirs[i]);
    char text[16];
    std::snprintf(text, sizeof text, " %.2f", ratios.back());
    each += text;
  }
  const double ratio = Percentile(ratios, 0.5);
  std::printf("GET /api/status, %d keep-alive clients: median %.0f/s; bare Beast hello world: "
              "median %.0f/s; ratio per pair of rounds%s; median %.2f\n",
              kClients, Percentile(ours, 0.5), Percentile(theirs, 0.5), each.c_str(), ratio);
  std::printf("server CPU per answer: kovad %.2f us, bare Beast %.2f us (bare/kovad %.2f)\n",
              ourCpu / 1000 / static_cast<double>(std::max(1L, ourAnswers)),
              theirCpu / 1000 / static_cast<double>(std::max(1L, theirAnswers)),
              (theirCpu / static_cast<double>(std::max(1L, theirAnswers))) /
                  (ourCpu / static_cast<double>(std::max(1L, ourAnswers))));
  bench::AtLeast("GET /api/status per second / bare Beast hello world's", ratio, 0.8, "x");
}

// The browser's half: bench/web_tap.mjs taps TV in chromium and prints the
// milliseconds from each tap to the first change of the status line, and the
// same for the bare page (the floor), each split into chromium's input
// dispatch (to the page's pointerup handler) and the rest.
void TapToFirstLine() {
  unsigned barePort = 0;
  pid_t bare = StartBareServer(barePort);
  if (!BareListening(barePort)) {
    Stop(bare);
    return bench::Failed("tap -> first line", "the bare server did not start");
  }
  const std::string script = KOVA_SOURCE_DIR "/bench/web_tap.mjs";
  const std::string command = "node " + script + " " KOVA_BUILD_DIR "/kovad " KOVA_BUILD_DIR
                              "/kova-remote-sim " KOVA_BUILD_DIR " http://127.0.0.1:" +
                              std::to_string(barePort) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    Stop(bare);
    return bench::Failed("tap -> first line", "cannot run node");
  }
  std::map<std::string, std::vector<double>> series;
  std::string skipped;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    const std::size_t space = text.find_last_of(' ');
    const std::string name = space == std::string::npos ? "" : text.substr(0, space);
    if (name == "sample" || name == "floor" || name.rfind("split ", 0) == 0) {
      series[name].push_back(std::stod(text.substr(space + 1)));
    } else {
      std::fputs(line, stdout);
      if (text.rfind("SKIP", 0) == 0) skipped = text;
    }
  }
  const int status = pclose(pipe);
  Stop(bare);
  const std::vector<double>& samples = series["sample"];
  const std::vector<double>& floor = series["floor"];
  if (samples.empty() || floor.empty()) {
    return bench::Failed("tap in chromium -> first line change",
                         skipped.empty() ? "no sample, status " + std::to_string(status)
                                         : "chromium cannot start");
  }
  const auto show = [&](const char* what, const std::string& prefix) {
    const std::vector<double>& all = series[prefix];
    const std::vector<double>& input = series["split " + prefix + " input"];
    const std::vector<double>& rest = series["split " + prefix + " rest"];
    std::printf("%s: median %.3f ms, p99 %.3f ms (%zu taps); of it chromium's input dispatch to "
                "the handler median %.3f ms, handler to the line median %.3f ms\n",
                what, Percentile(all, 0.5), Percentile(all, 0.99), all.size(),
                Percentile(input, 0.5), Percentile(rest, 0.5));
  };
  show("tap in chromium -> first line change", "sample");
  show("floor: bare page, fetch to a bare Beast server", "floor");
  const double p99 = Percentile(samples, 0.99);
  const double floorP99 = Percentile(floor, 0.99);
  std::printf("tap p99 %.3f ms against the floor's p99 %.3f ms (%.2fx)%s\n", p99, floorP99,
              p99 / floorP99,
              floorP99 > 30 ? ": the floor itself is over the 30 ms goal" : "");
  bench::AtMost("tap in chromium -> first line change, p99 (ms)", p99, 30, "ms");
}

}  // namespace

// KOVA_WEB_BENCH=press,rate,tap picks the parts to run (all by default).
bool Part(const char* name) {
  const char* parts = std::getenv("KOVA_WEB_BENCH");
  return parts == nullptr || std::string(parts).find(name) != std::string::npos;
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (Part("press") || Part("rate")) {
    Rig rig;
    if (!rig.Start()) {
      bench::Failed("kovad with --http", "did not start");
    } else {
      if (Part("press")) PressToFirstLine(rig);
      if (Part("rate")) StatusRate(rig);
    }
  }
  if (Part("tap")) TapToFirstLine();
  return bench::Finish(argc > 0 ? argv[0] : "web_bench");
}
