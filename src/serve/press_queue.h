// The daemon's queue: requests in arrival order, one under way at a time,
// with the limits every client meets. Pure: no threads and no clock; the
// daemon keeps it under its lock and runs what TakeNext gives on its line.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "serve/request.h"
#include "serve/send_plan.h"

namespace kova::serve {

class PressQueue {
 public:
  struct Entry {
    RequestId id = 0;
    Request request;
    std::vector<SendAction> actions;  // checked whole before it was queued
  };

  // What Abandon found.
  enum class Abandoned {
    kUnknown,  // no such request waits or runs: it has ended already
    kRemoved,  // it had not started: it is gone, nothing of it was sent
    kRunning,  // it is under way: the key in progress completes, then it stops
  };

  explicit PressQueue(std::size_t limit = kMaxQueued) : limit_(limit) {}

  // Queues `request` with its `actions`. Returns its id (counted from 1) and
  // the number of requests ahead of it (the one under way included), or 0
  // when `limit` requests are waiting already.
  RequestId Push(Request request, std::vector<SendAction> actions, std::size_t& position);

  // The oldest waiting request, which is under way from now until Finish;
  // nothing when none waits or one is under way.
  std::optional<Entry> TakeNext();
  // The request under way has ended.
  void Finish(RequestId id);

  Abandoned Abandon(RequestId id);
  // Whether the request under way was abandoned after it started.
  bool AbandonedWhileRunning(RequestId id) const { return id == running_ && runningAbandoned_; }

  // Every waiting request, oldest first; the queue is empty after.
  std::vector<Entry> TakeAllWaiting();

  std::size_t Waiting() const { return waiting_.size(); }
  RequestId Running() const { return running_; }

 private:
  std::size_t limit_;
  std::deque<Entry> waiting_;
  RequestId nextId_ = 1;
  RequestId running_ = 0;
  bool runningAbandoned_ = false;
};

}  // namespace kova::serve
