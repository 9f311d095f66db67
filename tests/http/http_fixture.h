// The HTTP adapter in this process, on a Hub that records what reaches it,
// and a blocking client that speaks to it over a real loopback socket.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_adapter.h"
#include "http_token.h"

namespace kova::kovad::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// A Hub that presses nothing: it keeps every request it is given, and plays
// the events a test asks for to the adapter's watchers.
class RecordingHub final : public Hub {
 public:
  RecordingHub() {
    model_.model = 6;
    model_.name = "URC-4000";
    model_.keys = {{"aux1", "AUX1", 30, 1, 1}, {"tv", "TV", 14, 1, 3},
                   {"power", "POWER", 6, 1, 4}, {"volup", "VOL \u25B2", 1, 6, 4}};
    // The tags and ampersand in the VCR entry are there as data: whatever turns the model into
    // HTML has to escape them, or they become markup.
    model_.codes = {{"TV", "12", "Teletext"}, {"VCR", "07", "Timer <b>&"}};
    status_.device = "/dev/ttyUSB0";
    status_.line1 = "Pressing: TV";
    status_.line2 = "OK";
  }

  net::io_context& Io() override { return io_; }

  // Calls the watcher with kQueued before returning and while mutex_ is held, so the watcher must
  // not call Submit, Submitted, LogLines or Log: the mutex is not recursive. Ids are the count
  // after the push, so the first request gets 1 and the second 2, which leaves 0 free to mean
  // refused.
  serve::RequestId Submit(serve::Request request, std::function<void(const serve::Event&)> watcher,
                          serve::Result* refusal) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A refused request is neither stored nor announced to its watcher; the caller learns of it
    // from the 0 and from `refusal`.
    if (queueFull_) {
      refusal->outcome = serve::Outcome::kDropped;
      refusal->reason = "queue full";
      return 0;
    }
    submitted_.push_back(std::move(request));
    serve::Event queued;
    queued.kind = serve::Event::Kind::kQueued;
    queued.id = submitted_.size();
    watcher(queued);
    return submitted_.size();
  }
  void Abandon(serve::RequestId) override {}
  const ModelInfo& Model() const override { return model_; }
  DaemonStatus Status() const override { return status_; }
  int Watch(std::function<void(const serve::Event&)> onEvent,
            std::function<void()> onModelChanged) override {
    // The handle is the index in watchers_: the first call returns 0, the next 1. The list has no
    // lock, and Emit and ModelChanged walk it on the loop thread, so it may change only there or
    // before that thread starts.
    watchers_.push_back({std::move(onEvent), std::move(onModelChanged)});
    return static_cast<int>(watchers_.size()) - 1;
  }
  // Emptying the slot instead of erasing it keeps the handles given out later valid; the loops
  // below skip empty functions. A handle that was never given out makes at() throw.
  void Unwatch(int handle) override { watchers_.at(static_cast<std::size_t>(handle)) = {}; }
  void Log(const std::string& line, bool failure) override {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back((failure ? "! " : "") + line);
  }

  // Plays `event` to the watchers, on the loop thread.
  void Emit(serve::Event event) {
    // The lambda holds its own copy of the event, as Emit returns before any watcher has run.
    // Nothing is played until some thread runs io_.
    net::post(io_, [this, event] {
      for (auto& watcher : watchers_) {
        if (watcher.first) watcher.first(event);
      }
    });
  }
  void ModelChanged() {
    net::post(io_, [this] {
      for (auto& watcher : watchers_) {
        if (watcher.second) watcher.second();
      }
    });
  }
  // Returns a copy made under the lock, so a test can examine it while the loop thread goes on
  // adding requests.
  std::vector<serve::Request> Submitted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return submitted_;
  }
  std::vector<std::string> LogLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  void SetStatusLines(std::string line1, std::string line2) {
    status_.line1 = std::move(line1);
    status_.line2 = std::move(line2);
  }
  void SetQueueFull(bool full) {
    std::lock_guard<std::mutex> lock(mutex_);
    queueFull_ = full;
  }

 private:
  net::io_context io_;
  ModelInfo model_;
  DaemonStatus status_;
  std::mutex mutex_;
  std::vector<serve::Request> submitted_;
  std::vector<std::string> log_;
  bool queueFull_ = false;
  std::vector<std::pair<std::function<void(const serve::Event&)>, std::function<void()>>>
      watchers_;
};

struct Reply {
  int status = 0;
  std::string error;  // why no response came
  http::response<http::string_body> message;
  // A missing field and a field with an empty value both give an empty string; use `message` to
  // tell them apart. Beast compares field names without regard to case.
  std::string Header(std::string_view name) const {
    const auto found = message.find(name);
    return found == message.end() ? std::string() : std::string(found->value());
  }
  const std::string& Body() const { return message.body(); }
};

// A blocking client socket that gives up after a few seconds instead of
// hanging the test.
inline tcp::socket Connect(net::io_context& io, unsigned port, int receiveBuffer = 0) {
  tcp::socket socket(io);
  socket.open(tcp::v4());
  timeval timeout{5, 0};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // This has to come before connect, since the receive buffer's size bears on the window TCP
  // agrees on at the handshake. 0 keeps the system's default.
  if (receiveBuffer > 0) {
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer,
               sizeof receiveBuffer);
  }
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  return socket;
}

// Sends `raw` as it stands and reads one response (status 0 when none came).
inline Reply ExchangeOn(tcp::socket& socket, const std::string& raw) {
  Reply reply;
  beast::error_code error;
  // An error here is overwritten by the read below, so an answer the server sent before it closed
  // early can still be read.
  net::write(socket, net::buffer(raw), error);
  // The buffer lives for this call only, so bytes read beyond the first response are lost: send
  // one request at a time on a kept connection.
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A body over 1 MiB (1048576 bytes) fails the read, and the reply then has status 0 and the
  // error's text.
  parser.body_limit(1 << 20);
  http::read(socket, buffer, parser, error);
  if (error) {
    reply.error = error.message();
    return reply;
  }
  reply.message = parser.release();
  reply.status = static_cast<int>(reply.message.result_int());
  return reply;
}

class HttpAdapterTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the name needs a writable string and is the real
    // path only afterwards.
    std::string name = (std::filesystem::temp_directory_path() / "kova-http-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder_ = name;
    options_.enabled = true;
    // Port 0 lets the system choose a free port; StartServer asks the adapter for the real one.
    options_.port = 0;
    options_.tokenFile = folder_ + "/state/token";
  }
  void TearDown() override {
    StopServer();
    std::filesystem::remove_all(folder_);
  }

  void StartServer() {
    // Start runs before the loop thread exists, so none of the adapter's handlers can run beside
    // it. The port and the token are read after Start, when both are settled.
    adapter_ = std::make_unique<HttpAdapter>(hub_, options_);
    std::string error;
    ASSERT_TRUE(adapter_->Start(error)) << error;
    port_ = adapter_->Port();
    std::ifstream in(options_.tokenFile);
    std::getline(in, token_);
    loop_ = std::thread([this] {
      // Without the work guard, run() would return as soon as the loop had nothing to do, and
      // later posts would never run.
      auto guard = net::make_work_guard(hub_.Io());
      hub_.Io().run();
    });
  }
  // Does nothing when no server is up, so a test may stop it early and TearDown can still call it.
  // The stopped io_context is not restarted here, and run() on it would return at once.
  void StopServer() {
    if (!adapter_) return;
    std::promise<void> stopped;
    // Stop runs on the loop thread, in turn with the other handlers. Capturing `stopped` by
    // reference works because this function waits for it.
    net::post(hub_.Io(), [&] {
      adapter_->Stop();
      stopped.set_value();
    });
    stopped.get_future().wait();
    hub_.Io().stop();
    // The join comes before the reset, so no handler is still running when the adapter is
    // destroyed.
    loop_.join();
    adapter_.reset();
  }

  // One request on a connection of its own.
  Reply Exchange(const std::string& raw) {
    tcp::socket socket = Connect(client_, port_);
    return ExchangeOn(socket, raw);
  }
  // `extra` must be whole header lines, each with its own CR LF; the last CR LF here is the blank
  // line that ends the header.
  std::string Get(const std::string& target, const std::string& extra = "") const {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" +
           extra + "\r\n";
  }
  // Content-Length is counted from the body, so a body of \"{}\" is sent with 2.
  std::string Post(const std::string& body, const std::string& extra,
                   const std::string& type = "application/json") const {
    return "POST /api/press HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extra + "\r\n" + body;
  }
  // Ends in CR LF, so it can be passed as `extra` or joined with other lines. The token is empty
  // until StartServer has read it.
  std::string Bearer() const { return "Authorization: Bearer " + token_ + "\r\n"; }

  // Members are destroyed in reverse order, so the hub outlives the adapter that was built on it.
  RecordingHub hub_;
  HttpOptions options_;
  std::unique_ptr<HttpAdapter> adapter_;
  std::thread loop_;
  net::io_context client_;
  std::string folder_;
  std::string token_;
  unsigned port_ = 0;
};

}  // namespace kova::kovad::test
