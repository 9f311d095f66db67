// A stand-in for kovad's core as an adapter sees it: requests are kept in
// arrival order and answered at once (or when the test says), on an event
// loop of its own thread, as kovad's loop would. The tests talk to it with
// OnLoop, so every call into the adapter and the hub stays on that thread.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hub.h"

namespace kova::kovad {

class FakeHub : public Hub {
 public:
  explicit FakeHub(int model = 6) : guard_(io_.get_executor()) {
    SetModel(model);
    loop_ = std::thread([this] { io_.run(); });
  }
  ~FakeHub() override {
    guard_.reset();
    io_.stop();
    loop_.join();
  }

  // Runs `work` on the loop and waits for it.
  template <typename Work>
  auto OnLoop(Work work) -> decltype(work()) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    boost::asio::post(io_, [&task] { task(); });
    return result.get();
  }

  // Sets the keys of a model: a few of the real remote's, enough for the
  // topics (one with a caption in arrows, one whose name holds a '/').
  void SetModel(int model) {
    model_ = ModelInfo{};
    model_.model = model;
    model_.name = model == 12 ? "URC-5000" : "URC-4000";
    if (model == 12) {
      model_.keys = {{"tv", "TV", 31, 1, 1},
                     {"vcr", "VCR", 23, 1, 2},
                     {"b/audio", "B/AUDIO", 21, 3, 2},
                     {"vol-up", "VOL \u25B2", 3, 4, 4},
                     {"power", "POWER", 5, 3, 4}};
    } else {
      model_.keys = {{"tv", "TV", 14, 1, 3},
                     {"power", "POWER", 6, 1, 4},
                     {"mute", "MUTE", 3, 4, 4},
                     {"vol-up", "VOL \u25B2", 1, 6, 4},
                     {"aux1", "AUX1", 30, 1, 1}};
    }
  }
  // A model change as SIGHUP makes it: the watchers hear of it.
  void ChangeModel(int model) {
    SetModel(model);
    for (auto& [handle, watcher] : watchers_) {
      if (watcher.second) watcher.second();
    }
  }

  // Answer every request at once ("ok", its key names sent) or leave them
  // for Answer().
  void AnswerAtOnce(bool atOnce) { answerAtOnce_ = atOnce; }
  void Answer(serve::RequestId id, serve::Result result) {
    result.id = id;
    serve::Event event;
    event.kind = serve::Event::Kind::kResult;
    event.id = id;
    event.result = result;
    auto watcher = requestWatchers_.find(id);
    if (watcher == requestWatchers_.end()) return;
    auto call = watcher->second;
    requestWatchers_.erase(watcher);
    --open_;
    sending_ = open_ > 0;
    Broadcast(event);
    call(event);
  }

  std::vector<serve::Request> Submitted() {
    std::lock_guard lock(mutex_);
    return submitted_;
  }
  std::vector<std::string> LogLines() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::vector<serve::RequestId> Open() const {
    std::vector<serve::RequestId> ids;
    for (const auto& [id, watcher] : requestWatchers_) ids.push_back(id);
    return ids;
  }

  // Hub
  boost::asio::io_context& Io() override { return io_; }

  serve::RequestId Submit(serve::Request request, std::function<void(const serve::Event&)> watcher,
                          serve::Result* refusal) override {
    for (const serve::RequestItem& item : request.items) {
      if (item.kind != serve::RequestItem::Kind::kKey) continue;
      bool known = false;
      for (const ModelKey& key : model_.keys) known = known || key.name == item.text;
      if (!known) {
        refusal->outcome = serve::Outcome::kRefused;
        refusal->reason = "unknown key '" + item.text + "'";
        return 0;
      }
    }
    if (open_ >= serve::kMaxQueued) {
      refusal->outcome = serve::Outcome::kDropped;
      refusal->reason = "queue full";
      return 0;
    }
    const serve::RequestId id = nextId_++;
    {
      std::lock_guard lock(mutex_);
      submitted_.push_back(request);
    }
    requestWatchers_[id] = watcher;
    ++open_;
    serve::Event queued;
    queued.kind = serve::Event::Kind::kQueued;
    queued.id = id;
    boost::asio::post(io_, [watcher, queued] { watcher(queued); });
    if (answerAtOnce_) {
      std::vector<std::string> names;
      for (const serve::RequestItem& item : request.items) names.push_back(item.text);
      boost::asio::post(io_, [this, id, names] {
        sending_ = true;
        serve::Event started;
        started.kind = serve::Event::Kind::kStarted;
        started.id = id;
        Broadcast(started);
        serve::Result ok;
        ok.keysSent = names;
        Answer(id, ok);
      });
    }
    return id;
  }

  void Abandon(serve::RequestId) override {}
  const ModelInfo& Model() const override { return model_; }
  DaemonStatus Status() const override {
    DaemonStatus status;
    status.sending = sending_;
    status.model = model_.model;
    return status;
  }
  int Watch(std::function<void(const serve::Event&)> onEvent,
            std::function<void()> onModelChanged) override {
    watchers_[nextWatch_] = {std::move(onEvent), std::move(onModelChanged)};
    return nextWatch_++;
  }
  void Unwatch(int handle) override { watchers_.erase(handle); }
  void Log(const std::string& line, bool failure) override {
    std::lock_guard lock(mutex_);
    log_.push_back(std::string(failure ? "! " : "") + line);
  }

  // Whether `sending` is what the daemon shows now (the test drives it).
  void SetSending(bool sending) { sending_ = sending; }
  void Broadcast(const serve::Event& event) {
    for (auto& [handle, watcher] : watchers_) {
      if (watcher.first) watcher.first(event);
    }
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::thread loop_;
  ModelInfo model_;
  bool answerAtOnce_ = true;
  bool sending_ = false;
  std::size_t open_ = 0;
  serve::RequestId nextId_ = 1;
  int nextWatch_ = 1;
  std::map<serve::RequestId, std::function<void(const serve::Event&)>> requestWatchers_;
  std::map<int, std::pair<std::function<void(const serve::Event&)>, std::function<void()>>>
      watchers_;
  std::mutex mutex_;
  std::vector<serve::Request> submitted_;
  std::vector<std::string> log_;
};

}  // namespace kova::kovad
