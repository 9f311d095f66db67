// The daemon's core: the Hub every adapter talks to, and the line thread
// that owns the serial port and sends one request at a time.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/settings_record.h"
#include "hub.h"
#include "link/monotonic_tick_clock.h"
#include "link/remote_link.h"
#include "link/termios_serial_driver.h"
#include "serve/press_queue.h"

namespace kova::kovad {

// What the daemon serves: the port and model as settings, the device path
// that stands in for the port (-d), and KOVA.INI's CODE= items.
struct LineSettings {
  SettingsRecord settings;
  std::optional<std::string> device;
  std::vector<std::string> codeItems;  // ExtendedCodeItem texts, code page 437
};

// The keys and codes an adapter shows for `line`.
ModelInfo ModelInfoOf(const LineSettings& line);

class Daemon : public Hub {
 public:
  // `notify` hears every result's text (for the service manager's status).
  Daemon(boost::asio::io_context& io, LineSettings line, bool quiet);
  ~Daemon() override;
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // Opens the port, before the line thread runs; false with the one line a
  // supervisor's log should show.
  bool OpenPort(std::string& error);
  // The device path the settings name ("" when there is none).
  std::string DevicePath();
  // Starts the line thread.
  void Start();
  // SIGHUP: new settings, taken up by the line between requests. A changed
  // port or device is reopened then.
  void Reload(LineSettings line);
  // SIGTERM: no more requests; every waiting one is dropped ("kovad
  // stopping"), the one under way ends after its key in progress, then the
  // port is restored and closed and `stopped` runs on the loop.
  void Stop(std::function<void()> stopped);

  // Hears each result's text as it is logged.
  std::function<void(const std::string& resultText)> onResult;

  // Hub
  boost::asio::io_context& Io() override { return io_; }
  serve::RequestId Submit(serve::Request request, std::function<void(const serve::Event&)> watcher,
                          serve::Result* refusal) override;
  void Abandon(serve::RequestId id) override;
  const ModelInfo& Model() const override { return model_; }
  DaemonStatus Status() const override;
  int Watch(std::function<void(const serve::Event&)> onEvent,
            std::function<void()> onModelChanged) override;
  void Unwatch(int handle) override;
  void Log(const std::string& line, bool failure = false) override;

 private:
  struct Watcher {
    std::function<void(const serve::Event&)> onEvent;
    std::function<void()> onModelChanged;
  };
  struct Asked {  // what the log tells of a request at its end
    serve::Client from;
    std::string text;
    std::int64_t startNs = 0;
    std::function<void(const serve::Event&)> watcher;
    // The loop posts kQueued from its own thread, the line thread the rest;
    // Asio keeps no order between the two, so what comes before kQueued
    // waits here for it.
    bool announced = false;
    std::vector<std::pair<serve::Event, bool>> early;
  };

  // Line thread.
  void LineLoop();
  void Run(serve::PressQueue::Entry& entry);
  // Posts `event` to the loop (call with the lock held, so events keep
  // their order against the loop's own).
  void PostLocked(serve::Event event, bool portOpen);
  void Post(serve::Event event);
  void ApplySettings(LineSettings line);
  // Why the request under way must stop before its next key, or "".
  std::string StopReason(serve::RequestId id);

  // Loop thread.
  void Dispatch(const serve::Event& event, bool portOpen);
  void DispatchNow(const serve::Event& event, bool portOpen);
  // kQueued and the start the loop told, then what the line posted meanwhile.
  void DispatchFirst(const std::vector<std::pair<serve::Event, bool>>& events);
  void LogResult(const serve::Result& result, const Asked& asked);

  boost::asio::io_context& io_;
  // Holds the loop open while the line thread may still post to it.
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  const bool quiet_;

  // Loop thread only.
  ModelInfo model_;
  int commPort_ = 1;
  std::string device_;
  std::map<serve::RequestId, Asked> asked_;
  std::map<int, Watcher> watchers_;
  int nextWatch_ = 1;
  bool portOpen_ = false;
  bool sending_ = false;
  std::string line1_, line2_;  // UTF-8
  std::string lastResult_;
  bool stopping_ = false;
  std::function<void()> stopped_;

  // Shared with the line thread, under mutex_.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  serve::PressQueue queue_;
  bool lineStopping_ = false;
  std::optional<LineSettings> pending_;
  // The line thread waits for work, its port open or not. A request that
  // comes then starts at once, so the loop tells its start and its first
  // status lines itself, without waiting for the line thread to wake: how
  // soon a client sees its request begin is the loop's own time.
  bool lineIdle_ = false;
  bool linePortOpen_ = false;
  // The request whose start the loop told, and how many of its first
  // actions (statuses, the first key's "Pressing:" line) it told.
  serve::RequestId toldId_ = 0;
  std::size_t toldActions_ = 0;

  // Line thread only (and the start before it runs).
  LineSettings line_;
  std::unique_ptr<link::TermiosSerialDriver> driver_;
  link::MonotonicTickClock clock_;
  std::unique_ptr<link::RemoteLink> remote_;
  std::thread thread_;
};

}  // namespace kova::kovad
