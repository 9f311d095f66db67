// The daemon's queue: order, limits, and clients that go away.
#include "serve/press_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace kova::serve {
namespace {

Request Asking(const std::string& text) {
  Request request;
  request.text = text;
  request.items = {{RequestItem::Kind::kKey, text}};
  return request;
}

TEST(PressQueueTest, RequestsRunOneAtATimeInArrivalOrder) {
  PressQueue queue;
  // 99 is no position these pushes could give, so reading 0 afterwards shows that Push wrote the
  // value itself.
  std::size_t position = 99;
  const RequestId a = queue.Push(Asking("a"), {}, position);
  EXPECT_EQ(position, 0u);
  const RequestId b = queue.Push(Asking("b"), {}, position);
  EXPECT_EQ(position, 1u);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);

  std::optional<PressQueue::Entry> first = queue.TakeNext();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, a);
  EXPECT_EQ(first->request.text, "a");
  // Nothing else starts while one is under way, and a newcomer counts it.
  EXPECT_FALSE(queue.TakeNext());
  // At this point a is under way and b waits, so two requests stand before c and its position is
  // 2, although only one of them is waiting.
  queue.Push(Asking("c"), {}, position);
  EXPECT_EQ(position, 2u);
  queue.Finish(a);
  EXPECT_EQ(queue.TakeNext()->id, b);
  queue.Finish(b);
  EXPECT_EQ(queue.TakeNext()->request.text, "c");
}

// Push gives 0 instead of an id when it refuses a request, which is why real ids start at 1. The
// limit given to the constructor counts waiting requests only.
TEST(PressQueueTest, AFullQueueTakesNoMoreUntilOneStarts) {
  PressQueue queue(3);
  std::size_t position = 0;
  for (int i = 0; i < 3; ++i) EXPECT_NE(queue.Push(Asking("x"), {}, position), 0u);
  EXPECT_EQ(queue.Push(Asking("y"), {}, position), 0u);
  EXPECT_EQ(queue.Waiting(), 3u);
  // Three wait and one starts, leaving two. The next "y" makes three again, so "z" is refused.
  const RequestId started = queue.TakeNext()->id;
  // The one under way is not waiting: there is room for one more.
  EXPECT_NE(queue.Push(Asking("y"), {}, position), 0u);
  EXPECT_EQ(queue.Push(Asking("z"), {}, position), 0u);
  EXPECT_EQ(queue.Running(), started);
}

TEST(PressQueueTest, AbandonRemovesAWaitingRequestAndMarksTheOneUnderWay) {
  PressQueue queue;
  std::size_t position = 0;
  const RequestId a = queue.Push(Asking("a"), {}, position);
  const RequestId b = queue.Push(Asking("b"), {}, position);
  const RequestId c = queue.Push(Asking("c"), {}, position);
  queue.TakeNext();
  EXPECT_EQ(queue.Abandon(b), PressQueue::Abandoned::kRemoved);
  EXPECT_EQ(queue.Abandon(b), PressQueue::Abandoned::kUnknown);
  EXPECT_FALSE(queue.AbandonedWhileRunning(a));
  EXPECT_EQ(queue.Abandon(a), PressQueue::Abandoned::kRunning);
  EXPECT_TRUE(queue.AbandonedWhileRunning(a));
  // 0 is what a refused Push returns, so a client that never got into the queue must match nothing
  // here.
  EXPECT_EQ(queue.Abandon(0), PressQueue::Abandoned::kUnknown);
  queue.Finish(a);
  // Finish forgets the id together with its mark. A client that leaves after its request ended is
  // therefore unknown, not running.
  EXPECT_EQ(queue.Abandon(a), PressQueue::Abandoned::kUnknown);
  // The abandoned one never runs: the next is the one after it.
  std::optional<PressQueue::Entry> next = queue.TakeNext();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id, c);
  // The mark belongs to a and must not pass to the request that runs after it.
  EXPECT_FALSE(queue.AbandonedWhileRunning(c));
}

TEST(PressQueueTest, StoppingTakesEveryWaitingRequestOldestFirst) {
  PressQueue queue;
  std::size_t position = 0;
  queue.Push(Asking("a"), {}, position);
  queue.Push(Asking("b"), {}, position);
  queue.Push(Asking("c"), {}, position);
  const RequestId running = queue.TakeNext()->id;
  const std::vector<PressQueue::Entry> waiting = queue.TakeAllWaiting();
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].request.text, "b");
  EXPECT_EQ(waiting[1].request.text, "c");
  EXPECT_EQ(queue.Waiting(), 0u);
  // Emptying the queue leaves the running request alone: it still has to be ended with Finish, and
  // only then does TakeNext find nothing at all.
  EXPECT_EQ(queue.Running(), running);
  queue.Finish(running);
  EXPECT_FALSE(queue.TakeNext());
}

}  // namespace
}  // namespace kova::serve
