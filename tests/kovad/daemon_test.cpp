// The Hub itself, on a pseudo-terminal for a port: what adapters see.
#include "daemon.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/pty_pair.h"

namespace kova::kovad {
namespace {

class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok());
    LineSettings line;
    ResetSettings(line.settings);
    line.device = pty.SlavePath();
    line.codeItems = {"TV    12 Teletext        "};
    daemon = std::make_unique<Daemon>(io, line, true);
    std::string error;
    ASSERT_TRUE(daemon->OpenPort(error)) << error;
    daemon->Start();
  }

  serve::Request Asking(std::vector<std::string> keys) {
    serve::Request request;
    for (std::string& key : keys) request.items.push_back({serve::RequestItem::Kind::kKey, key});
    request.text = "test";
    request.from = {"test", "a test"};
    return request;
  }

  // Runs the loop until `done` holds or `limit` passes.
  void RunUntil(const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      io.run_for(std::chrono::milliseconds(20));
      io.restart();
    }
  }

  link::PtyPair pty;
  boost::asio::io_context io{1};  // as kovad runs it: one thread
  std::unique_ptr<Daemon> daemon;
};

// An adapter submits from inside a handler of the loop; the line thread may
// start the request before that handler returns. Its watcher still hears
// kQueued first.
TEST_F(DaemonTest, QueuedComesFirstEvenWhenTheLineStartsBeforeTheLoopGetsBack) {
  std::vector<serve::Event::Kind> heard;
  std::vector<serve::Event::Kind> broadcast;
  daemon->Watch([&](const serve::Event& event) { broadcast.push_back(event.kind); }, nullptr);
  boost::asio::post(io, [&] {
    serve::Result refusal;
    EXPECT_NE(daemon->Submit(
                  Asking({"tv"}), [&](const serve::Event& event) { heard.push_back(event.kind); },
                  &refusal),
              0u);
    // Long enough for the line thread to take the request and begin.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  RunUntil([&] { return !heard.empty() && heard.back() == serve::Event::Kind::kResult; });
  ASSERT_GE(heard.size(), 3u);
  EXPECT_EQ(heard[0], serve::Event::Kind::kQueued);
  EXPECT_EQ(heard[1], serve::Event::Kind::kStarted);
  EXPECT_EQ(heard, broadcast);
}

// What a watcher hears of a request, without its id and queue position.
std::string Heard(const serve::Event& event) {
  std::string text = std::to_string(static_cast<int>(event.kind));
  text += " " + event.line1.value_or("-") + " | " + event.line2.value_or("-");
  if (event.stage) text += " stage " + std::to_string(static_cast<int>(*event.stage));
  if (event.kind == serve::Event::Kind::kResult) text += " " + event.result.Text();
  return text;
}

// A request on an idle line has its start told by the loop at once; one
// queued behind it by the line thread when its turn comes. Both hear the
// same, in the same order, even when the line begins before the loop's
// handler is back.
TEST_F(DaemonTest, TheStartOfARequestReadsTheSameWhetherTheLineWasIdleOrBusy) {
  std::vector<std::string> idle;
  std::vector<std::string> behind;
  serve::Request code = Asking({});
  code.items = {{serve::RequestItem::Kind::kCode, "TV,12"}};
  boost::asio::post(io, [&] {
    serve::Result refusal;
    EXPECT_NE(daemon->Submit(
                  code, [&](const serve::Event& event) { idle.push_back(Heard(event)); }, &refusal),
              0u);
    EXPECT_NE(daemon->Submit(
                  code, [&](const serve::Event& event) { behind.push_back(Heard(event)); },
                  &refusal),
              0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  RunUntil([&] { return behind.size() > 1 && behind.back().rfind("3 ", 0) == 0; },
           std::chrono::seconds(40));
  ASSERT_GT(idle.size(), 5u);
  EXPECT_EQ(idle[1], "1 - | -");                           // started
  EXPECT_EQ(idle[2], "2 Macro Command Invoked | -");       // the code's own line
  EXPECT_EQ(idle[3], "2 Pressing: TV | ");                 // its first key
  EXPECT_EQ(idle.back(), "3 - | - ok");
  EXPECT_EQ(idle, behind);
}

TEST_F(DaemonTest, RefusalsComeBackAtOnceAndNothingIsQueued) {
  struct Case {
    std::vector<std::string> keys;
    serve::Outcome outcome;
    const char* reason;
  };
  const Case cases[] = {
      {{"telly"},
       serve::Outcome::kRefused,
       "unknown key 'telly' on the 6-device remote (kova-send --list names them)"},
      {{}, serve::Outcome::kRefused, "no key to press"},
      {std::vector<std::string>(65, "tv"), serve::Outcome::kRefused,
       "more than 64 keys in one request"},
  };
  for (const Case& c : cases) {
    serve::Result refusal;
    bool called = false;
    EXPECT_EQ(daemon->Submit(
                  Asking(c.keys), [&](const serve::Event&) { called = true; }, &refusal),
              0u);
    EXPECT_EQ(refusal.outcome, c.outcome);
    EXPECT_EQ(refusal.reason, c.reason);
    io.run_for(std::chrono::milliseconds(50));
    io.restart();
    EXPECT_FALSE(called);
  }
  EXPECT_EQ(daemon->Status().queued, 0u);
}

TEST_F(DaemonTest, TheModelListsItsKeysWithPlacesAndTheSettingsCodes) {
  const ModelInfo& model = daemon->Model();
  EXPECT_EQ(model.model, 6);
  EXPECT_EQ(model.name, "URC-4000");
  ASSERT_FALSE(model.keys.empty());
  bool volUp = false;
  for (const ModelKey& key : model.keys) {
    EXPECT_GE(key.row, 1);
    EXPECT_LE(key.row, 12);
    EXPECT_GE(key.column, 1);
    EXPECT_LE(key.column, 4);
    if (key.name == "vol-up") {
      volUp = true;
      EXPECT_EQ(key.caption, "VOL \u25B2");
    }
  }
  EXPECT_TRUE(volUp);
  ASSERT_EQ(model.codes.size(), 1u);
  EXPECT_EQ(model.codes[0].device, "TV");
  EXPECT_EQ(model.codes[0].code, "12");
  EXPECT_EQ(model.codes[0].description, "Teletext");
  EXPECT_EQ(daemon->Status().device, pty.SlavePath());
  EXPECT_TRUE(daemon->Status().portOpen);
}

}  // namespace
}  // namespace kova::kovad
