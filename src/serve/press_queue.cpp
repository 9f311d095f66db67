/*
 * Holds the waiting requests in a deque and the id of the one under way in running_, where 0 means
 * none. TakeNext moves the oldest entry out and fills that single slot, and Finish frees it for
 * the next.
 */
#include "serve/press_queue.h"

#include <algorithm>
#include <utility>

namespace kova::serve {

RequestId PressQueue::Push(Request request, std::vector<SendAction> actions,
                           std::size_t& position) {
  // The limit counts waiting entries only, so one more may be under way. A refusal leaves position
  // untouched.
  if (waiting_.size() >= limit_) return 0;
  position = waiting_.size() + (running_ != 0 ? 1 : 0);
  const RequestId id = nextId_++;
  waiting_.push_back({id, std::move(request), std::move(actions)});
  return id;
}

std::optional<PressQueue::Entry> PressQueue::TakeNext() {
  if (running_ != 0 || waiting_.empty()) return std::nullopt;
  Entry entry = std::move(waiting_.front());
  waiting_.pop_front();
  running_ = entry.id;
  runningAbandoned_ = false;
  return entry;
}

void PressQueue::Finish(RequestId id) {
  if (id != running_) return;
  running_ = 0;
  runningAbandoned_ = false;
}

PressQueue::Abandoned PressQueue::Abandon(RequestId id) {
  if (id == 0) return Abandoned::kUnknown;
  if (id == running_) {
    // The running entry has already left waiting_, so it can only be marked, for
    // AbandonedWhileRunning to report.
    runningAbandoned_ = true;
    return Abandoned::kRunning;
  }
  const auto found =
      std::find_if(waiting_.begin(), waiting_.end(), [id](const Entry& e) { return e.id == id; });
  if (found == waiting_.end()) return Abandoned::kUnknown;
  waiting_.erase(found);
  return Abandoned::kRemoved;
}

std::vector<PressQueue::Entry> PressQueue::TakeAllWaiting() {
  std::vector<Entry> all(std::make_move_iterator(waiting_.begin()),
                         std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  return all;
}

}  // namespace kova::serve
