// What every adapter of kovad (the Unix socket, MQTT, HTTP) sees of the
// daemon. Everything here is called on the loop thread, and every callback
// runs there: the line thread only posts to the loop.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "serve/request.h"

namespace kova::kovad {

struct ModelKey {           // a key shown on the model's keypad
  std::string name;         // kova-send's name ("power", "vol-up")
  std::string caption;      // UTF-8, as the keypad shows it (arrows as Unicode)
  int code = 0;             // key code
  int row = 0, column = 0;  // keypad position: rows 1-12, columns 1-4
};
struct CodeItem {                         // a CODE= line of KOVA.INI
  std::string device, code, description;  // UTF-8
};
struct ModelInfo {
  int model = 6;                // 6 (URC-4000) or 12 (URC-5000)
  std::string name;             // "URC-4000" / "URC-5000"
  std::vector<ModelKey> keys;   // keypad order
  std::vector<CodeItem> codes;  // in KOVA.INI order
};
struct DaemonStatus {
  std::string device;  // the device path served
  int commPort = 1;
  int model = 6;
  bool portOpen = false;
  bool sending = false;  // "sending" / "idle"
  std::size_t queued = 0;
  std::string line1, line2;  // the status lines as they stand (UTF-8)
  std::string lastResult;    // e.g. "ok", "failed: Cannot open COM1 ..."
};

class Hub {
 public:
  virtual ~Hub() = default;
  virtual boost::asio::io_context& Io() = 0;

  // Checks the request whole (names, codes, limits) and queues it. Returns the id
  // (> 0) or 0 with `refusal` set: a Result with outcome kRefused (bad name/code/limit)
  // or kDropped with reason "queue full" (the queue holds kMaxQueued). The watcher
  // gets this request's events (kQueued first) on the loop thread until kResult; it
  // is never called after Abandon.
  virtual serve::RequestId Submit(serve::Request request,
                                  std::function<void(const serve::Event&)> watcher,
                                  serve::Result* refusal) = 0;
  // The client went away: not started -> dropped, nothing sent; under way -> the key
  // in progress completes, the rest is dropped. The result is still logged and
  // broadcast to Watch()ers.
  virtual void Abandon(serve::RequestId id) = 0;

  virtual const ModelInfo& Model() const = 0;
  virtual DaemonStatus Status() const = 0;

  // Every event of every request, in order (web status lines, MQTT state), and
  // model changes after SIGHUP re-read KOVA.INI. Returns a handle for Unwatch.
  virtual int Watch(std::function<void(const serve::Event&)> onEvent,
                    std::function<void()> onModelChanged) = 0;
  virtual void Unwatch(int handle) = 0;

  // One line on stderr (journal), prefixed "kovad: "; quiet mode keeps failures only.
  virtual void Log(const std::string& line, bool failure = false) = 0;
};

// Each adapter is constructed with (Hub&, its options), started after the
// socket listens, and stopped on SIGTERM before the queue is drained: it
// stops taking requests (closes its listener, publishes offline, ...), and
// lets what it has under way end on its own, so that the "dropped: kovad
// stopping" answers still reach its clients. kovad exits once no adapter has
// work left on the loop.
class Adapter {
 public:
  virtual ~Adapter() = default;
  virtual bool Start(std::string& error) = 0;  // false: kovad logs error, exits 1
  virtual void Stop() = 0;
};

}  // namespace kova::kovad
