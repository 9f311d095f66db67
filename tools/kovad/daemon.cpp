/*
 * Runs key-press requests over one serial port with two threads. The loop thread checks, plans and
 * queues a request; the line thread takes entries one at a time, drives the port and posts events
 * back to the loop, which updates the shown state and calls the listeners. The queue, the pending
 * settings, the stop flag and the idle and told fields are shared under mutex_, while the port,
 * its driver and line_ belong to the line thread as long as it runs. OpenPort must therefore come
 * before Start, and Stop finishes with a handler on the loop.
 */
#include "daemon.h"

#include <boost/asio/post.hpp>
#include <iostream>
#include <utility>

#include "base/cp437_text.h"
#include "base/extended_code_item.h"
#include "base/key_caption.h"
#include "base/key_table.h"
#include "link/port_problem.h"
#include "link/status_texts.h"
#include "link/tick_clock.h"
#include "serve/key_names.h"
#include "serve/send_plan.h"

namespace kova::kovad {

namespace {

constexpr const char* kStopping = "kovad stopping";
constexpr const char* kClientGone = "the client went away";
constexpr const char* kQueueFull = "queue full";

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // For "  AB " first is 2 and the last non-space is at 3, so 3 - 2 + 1 = 2 characters are kept.
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::unique_ptr<link::TermiosSerialDriver> DriverFor(const LineSettings& line) {
  link::TermiosSerialDriver::Options options;
  // The lambda owns a copy of the path, so it doesn't depend on `line` living on, and it returns
  // that path whatever number it is given. Without a device the driver's default stays in place.
  if (line.device) options.comDevice = [path = *line.device](int) { return path; };
  return std::make_unique<link::TermiosSerialDriver>(options);
}

serve::Event ResultEvent(serve::RequestId id, serve::Outcome outcome, std::string reason,
                         std::vector<std::string> keysSent = {}) {
  serve::Event event;
  event.kind = serve::Event::Kind::kResult;
  event.id = id;
  event.result.id = id;
  event.result.outcome = outcome;
  event.result.reason = std::move(reason);
  event.result.keysSent = std::move(keysSent);
  return event;
}

// A line left as nullopt keeps its old text when the event is dispatched, while an empty string
// clears it.
serve::Event StatusEvent(serve::RequestId id, const link::StatusLines& lines) {
  serve::Event event;
  event.kind = serve::Event::Kind::kStatus;
  event.id = id;
  event.line1 = lines.line1;
  event.line2 = lines.line2;
  return event;
}

}  // namespace

ModelInfo ModelInfoOf(const LineSettings& line) {
  ModelInfo info;
  info.model = line.settings.Model;
  info.name = info.model == 12 ? "URC-5000" : "URC-4000";
  for (const serve::NamedKey& key : serve::KeyNames(info.model)) {
    const KeyDefinition& definition = kKeyTable[key.index - kFirstKey];
    info.keys.push_back(
        {key.name, Cp437ToUtf8(Trimmed(key.caption)), key.code, definition.row, definition.column});
  }
  for (const std::string& item : line.codeItems) {
    info.codes.push_back({Cp437ToUtf8(ExtendedCodeItem::Device(item)),
                          Cp437ToUtf8(ExtendedCodeItem::Code(item)),
                          Cp437ToUtf8(ExtendedCodeItem::Description(item))});
  }
  return info;
}

Daemon::Daemon(boost::asio::io_context& io, LineSettings line, bool quiet)
    : io_(io), quiet_(quiet), line_(std::move(line)) {
  model_ = ModelInfoOf(line_);
  commPort_ = line_.settings.CommPort;
  // The order matters: the link is built on *driver_, and DevicePath asks the driver. `line` has
  // been moved from by now, so the settings are read from line_.
  driver_ = DriverFor(line_);
  remote_ = std::make_unique<link::RemoteLink>(*driver_, clock_, line_.settings);
  device_ = DevicePath();
}

Daemon::~Daemon() {
  {
    // Setting the flag under the lock keeps the line thread from missing it between testing its
    // wait condition and going to sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    lineStopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // LineLoop closes the port on its way out; this close covers a daemon whose thread was not
  // started.
  if (remote_) remote_->CloseRemotePort();
}

std::string Daemon::DevicePath() {
  return driver_->DeviceFor(link::PortSelectorOf(line_.settings));
}

bool Daemon::OpenPort(std::string& error) {
  // Uses the link directly from the caller's thread, which is why it can't run beside the line
  // thread. The stages go unreported here.
  const link::SendResult opened = remote_->OpenRemotePort([](link::SendStage) {});
  portOpen_ = remote_->PortOpen;
  if (opened.Ok()) return true;
  error = link::PortProblemText(DevicePath(), opened);
  return false;
}

void Daemon::Start() {
  // The guard is in place before the thread starts, so the loop doesn't run out of work while the
  // line is quiet. LineLoop's last handler releases it.
  work_.emplace(io_.get_executor());
  thread_ = std::thread([this] { LineLoop(); });
}

void Daemon::Reload(LineSettings line) {
  // The adapters show the new model at once; requests queued before keep the
  // plan they were checked with.
  model_ = ModelInfoOf(line);
  commPort_ = line.settings.CommPort;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Settings from an earlier reload that the line hasn't taken up yet are replaced, so the
    // newest win. The model and port number are read above because this move empties `line`.
    pending_ = std::move(line);
  }
  wake_.notify_all();
  // The callbacks are copied out first, so one of them may call Watch or Unwatch without upsetting
  // the walk over watchers_.
  std::vector<std::function<void()>> listeners;
  for (auto& [handle, watcher] : watchers_) {
    if (watcher.onModelChanged) listeners.push_back(watcher.onModelChanged);
  }
  for (auto& listener : listeners) listener();
}

void Daemon::Stop(std::function<void()> stopped) {
  if (stopping_) return;
  stopping_ = true;
  stopped_ = std::move(stopped);
  std::lock_guard<std::mutex> lock(mutex_);
  // These entries won't reach Run, so their results are posted here. It has to be PostLocked: Post
  // would lock mutex_ a second time. The request under way finds lineStopping_ through StopReason
  // instead.
  for (serve::PressQueue::Entry& entry : queue_.TakeAllWaiting()) {
    PostLocked(ResultEvent(entry.id, serve::Outcome::kDropped, kStopping), portOpen_);
  }
  lineStopping_ = true;
  wake_.notify_all();
  // With no line thread there is no end of LineLoop to run the callback, so the loop gets it
  // directly.
  if (!thread_.joinable()) {
    boost::asio::post(io_, [this] {
      if (stopped_) stopped_();
    });
  }
}

serve::RequestId Daemon::Submit(serve::Request request,
                                std::function<void(const serve::Event&)> watcher,
                                serve::Result* refusal) {
  // Copied because `request` is moved into the queue before the log line for a full queue needs
  // them.
  const serve::Client from = request.from;
  const std::string text = request.text;
  serve::Result refused;
  refused.outcome = serve::Outcome::kRefused;
  serve::SendPlan plan;
  if (stopping_) {
    refused.outcome = serve::Outcome::kDropped;
    refused.reason = kStopping;
  } else if (request.items.empty()) {
    refused.reason = "no key to press";
  } else if (request.items.size() > serve::kMaxKeys) {
    refused.reason = "more than " + std::to_string(serve::kMaxKeys) + " keys in one request";
  } else {
    plan = serve::PlanSend(request.items, model_.model);
    refused.reason = plan.error;
  }
  serve::RequestId id = 0;
  // An empty reason is what marks the request as accepted so far, including an empty plan.error.
  if (refused.reason.empty()) {
    Asked asked;
    asked.from = from;
    asked.text = text;
    asked.startNs = link::MonotonicTickClock::MonotonicNs();
    asked.watcher = std::move(watcher);
    // Held until the entry is queued and toldId_ is set. If the line thread could take the entry
    // sooner, Run would not know that the start was told and would tell it again.
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing under way or waiting, nothing for the line to do first: this
    // request starts now. Its start and the status lines before its first
    // step on the port are the same whoever tells them.
    const bool startsNow = lineIdle_ && !pending_ && !lineStopping_ && queue_.Waiting() == 0 &&
                           queue_.Running() == 0;
    std::vector<serve::Event> prologue;
    std::size_t told = 0;
    if (startsNow) {
      serve::Event started;
      started.kind = serve::Event::Kind::kStarted;
      prologue.push_back(started);
      // For a status and then two presses, an open port gives told = 2: the status and the first
      // "Pressing" line. With the port closed told is 1, since the press must wait for the port to
      // open.
      for (const serve::SendAction& action : plan.actions) {
        if (action.kind == serve::SendAction::Kind::kStatus) {
          prologue.push_back(StatusEvent(0, {action.text, std::nullopt}));
        } else if (action.kind == serve::SendAction::Kind::kPress && linePortOpen_) {
          prologue.push_back(StatusEvent(0, {link::PressingText(action.text), std::string()}));
        } else {
          break;  // a wait, or a port to open first: the line's to tell
        }
        ++told;
        if (action.kind == serve::SendAction::Kind::kPress) break;
      }
    }
    std::size_t position = 0;
    id = queue_.Push(std::move(request), std::move(plan.actions), position);
    if (id != 0) {
      asked_.emplace(id, std::move(asked));
      serve::Event queued;
      queued.kind = serve::Event::Kind::kQueued;
      queued.id = id;
      queued.position = position;
      if (startsNow) {
        toldId_ = id;
        toldActions_ = told;
        // One handler for all of them: the line thread may post its first
        // events before this one runs (a handler's own posts wait for its
        // end), and those are held until these are out.
        std::vector<std::pair<serve::Event, bool>> first;
        first.emplace_back(queued, portOpen_);
        for (serve::Event& event : prologue) {
          // The id comes from Push, so the prologue was built without one and is stamped here.
          event.id = id;
          first.emplace_back(std::move(event), linePortOpen_);
        }
        boost::asio::post(io_, [this, first = std::move(first)] { DispatchFirst(first); });
      } else {
        PostLocked(queued, portOpen_);
      }
      wake_.notify_all();
      return id;
    }
    // Push returned 0, so nothing went into asked_ and the watcher won't be called; the caller
    // learns of the full queue through `refusal`.
    refused.outcome = serve::Outcome::kDropped;
    refused.reason = kQueueFull;
  }
  Log((from.via.empty() ? "" : from.via + " ") + from.who + ": " + text + ": " + refused.Text(),
      true);
  if (refusal) *refusal = std::move(refused);
  return 0;
}

void Daemon::Abandon(serve::RequestId id) {
  const auto found = asked_.find(id);
  if (found == asked_.end()) return;
  // The client hears no more, but the entry stays in asked_ so that the result is still logged and
  // the entry then erased.
  found->second.watcher = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  // A request removed while waiting has no Run to end it, so its result is posted here. One under
  // way is stopped by StopReason before its next action.
  if (queue_.Abandon(id) == serve::PressQueue::Abandoned::kRemoved) {
    PostLocked(ResultEvent(id, serve::Outcome::kDropped, kClientGone), portOpen_);
  }
}

DaemonStatus Daemon::Status() const {
  DaemonStatus status;
  status.device = device_;
  status.commPort = commPort_;
  status.model = model_.model;
  status.portOpen = portOpen_;
  status.sending = sending_;
  {
    // The lock is for queue_ alone; the other fields belong to the loop thread, so Status must be
    // called there.
    std::lock_guard<std::mutex> lock(mutex_);
    status.queued = queue_.Waiting();
  }
  status.line1 = line1_;
  status.line2 = line2_;
  status.lastResult = lastResult_;
  return status;
}

int Daemon::Watch(std::function<void(const serve::Event&)> onEvent,
                  std::function<void()> onModelChanged) {
  // Handles count up from 1 and aren't given out again after Unwatch, so an old handle can't
  // remove a newer watcher.
  const int handle = nextWatch_++;
  watchers_[handle] = {std::move(onEvent), std::move(onModelChanged)};
  return handle;
}

void Daemon::Unwatch(int handle) { watchers_.erase(handle); }

void Daemon::Log(const std::string& line, bool failure) {
  if (quiet_ && !failure) return;
  // One write a line, so that lines from a crowded journal never mix.
  const std::string text = "kovad: " + line + "\n";
  std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cerr.flush();
}

void Daemon::PostLocked(serve::Event event, bool portOpen) {
  boost::asio::post(io_, [this, event = std::move(event), portOpen] { Dispatch(event, portOpen); });
}

// For the line thread, without mutex_ held: the mutex isn't recursive. The port state is read now
// and travels with the event, so the loop needn't touch remote_.
void Daemon::Post(serve::Event event) {
  std::lock_guard<std::mutex> lock(mutex_);
  PostLocked(std::move(event), remote_->PortOpen);
}

void Daemon::Dispatch(const serve::Event& event, bool portOpen) {
  const auto waiting = asked_.find(event.id);
  if (waiting == asked_.end() || waiting->second.announced) return DispatchNow(event, portOpen);
  if (event.kind != serve::Event::Kind::kQueued) {
    waiting->second.early.emplace_back(event, portOpen);
    return;
  }
  waiting->second.announced = true;
  // Moved out of the map first, because a result among the held events makes DispatchNow erase
  // this entry while the loop below is still running.
  std::vector<std::pair<serve::Event, bool>> early = std::move(waiting->second.early);
  DispatchNow(event, portOpen);
  for (const auto& [later, open] : early) DispatchNow(later, open);
}

void Daemon::DispatchFirst(const std::vector<std::pair<serve::Event, bool>>& events) {
  std::vector<std::pair<serve::Event, bool>> early;
  // The events share one id, so the first is enough to find the entry. Marking it announced lets
  // later events pass straight through Dispatch.
  if (const auto waiting = asked_.find(events.front().first.id); waiting != asked_.end()) {
    waiting->second.announced = true;
    early = std::move(waiting->second.early);
  }
  for (const auto& [event, open] : events) DispatchNow(event, open);
  for (const auto& [later, open] : early) DispatchNow(later, open);
}

void Daemon::DispatchNow(const serve::Event& event, bool portOpen) {
  portOpen_ = portOpen;
  switch (event.kind) {
    case serve::Event::Kind::kQueued:
      break;
    case serve::Event::Kind::kStarted:
      sending_ = true;
      break;
    case serve::Event::Kind::kStatus:
      if (event.line1) line1_ = Cp437ToUtf8(*event.line1);
      if (event.line2) line2_ = Cp437ToUtf8(*event.line2);
      break;
    case serve::Event::Kind::kResult:
      sending_ = false;
      lastResult_ = event.result.Text();
      break;
  }
  // The state above is already updated when the callbacks run, so a Status() call from one of them
  // shows this event. The watcher is copied because a result erases its entry before the call; an
  // Abandon for that id from the callback then finds nothing.
  std::function<void(const serve::Event&)> watcher;
  const auto found = asked_.find(event.id);
  if (found != asked_.end()) {
    watcher = found->second.watcher;
    if (event.kind == serve::Event::Kind::kResult) {
      LogResult(event.result, found->second);
      asked_.erase(found);
    }
  }
  if (watcher) watcher(event);
  // Works on copies, so callbacks may add or remove watchers. One removed by an earlier callback
  // in this round still hears this event.
  std::vector<std::function<void(const serve::Event&)>> everyone;
  for (auto& [handle, w] : watchers_) {
    if (w.onEvent) everyone.push_back(w.onEvent);
  }
  for (auto& listener : everyone) listener(event);
}

void Daemon::LogResult(const serve::Result& result, const Asked& asked) {
  // Counted from Submit, so time spent in the queue is included: 1234567890 ns is shown as "1.23
  // s".
  const double seconds =
      static_cast<double>(link::MonotonicTickClock::MonotonicNs() - asked.startNs) / 1e9;
  char took[32];
  std::snprintf(took, sizeof took, "%.2f s", seconds);
  const std::string text = result.Text();
  Log((asked.from.via.empty() ? "" : asked.from.via + " ") + asked.from.who + ": " + asked.text +
          ": " + text + " (" + took + ")",
      result.outcome != serve::Outcome::kOk);
  if (onResult) onResult(text);
}

void Daemon::ApplySettings(LineSettings line) {
  // A change of model or codes alone leaves the port open; a difference in one of these four
  // values reopens it.
  const bool samePort = line.device == line_.device &&
                        line.settings.CommPort == line_.settings.CommPort &&
                        line.settings.BaseIOAddress == line_.settings.BaseIOAddress &&
                        line.settings.IRQ == line_.settings.IRQ;
  if (!samePort) {
    remote_->CloseRemotePort();
    // The link goes before the driver it was built on is replaced. `line` may be moved only now,
    // after the comparison above has read it.
    remote_.reset();
    line_ = std::move(line);
    driver_ = DriverFor(line_);
    remote_ = std::make_unique<link::RemoteLink>(*driver_, clock_, line_.settings);
    const std::string device = DevicePath();
    const link::SendResult opened = remote_->OpenRemotePort([](link::SendStage) {});
    // device_ and the log belong to the loop thread, so the outcome is posted there with its own
    // copies. A failed open is just logged, as Run opens a closed port again before a key.
    boost::asio::post(io_, [this, device, problem = link::PortProblemText(device, opened)] {
      device_ = device;
      if (!problem.empty()) Log(problem, true);
    });
  } else {
    line_ = std::move(line);
  }
}

std::string Daemon::StopReason(serve::RequestId id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked first, so a request that was abandoned during a shutdown is reported as the client's
  // leaving.
  if (queue_.AbandonedWhileRunning(id)) return kClientGone;
  if (lineStopping_) return kStopping;
  return {};
}

void Daemon::LineLoop() {
  for (;;) {
    std::optional<serve::PressQueue::Entry> entry;
    std::optional<LineSettings> settings;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Submit can see this only while the wait below has released the lock. If there is work
      // already, the wait returns at once and the flag is false again before the loop thread gets
      // in.
      lineIdle_ = true;
      linePortOpen_ = remote_->PortOpen;
      wake_.wait(lock, [this] { return lineStopping_ || pending_ || queue_.Waiting() > 0; });
      lineIdle_ = false;
      // A request whose start the loop has told already is under way for its
      // client: new settings wait until it has run, as they wait for any
      // request under way.
      const bool startTold = toldId_ != 0 && queue_.Waiting() > 0;
      if (pending_ && !startTold) {
        settings = std::move(pending_);
        pending_.reset();
      } else if (lineStopping_) {
        break;
      } else {
        entry = queue_.TakeNext();
      }
    }
    // Applying settings and running a request happen outside the lock: both can take long on the
    // port, and Run locks mutex_ itself.
    if (settings) {
      ApplySettings(std::move(*settings));
      continue;
    }
    if (entry) Run(*entry);
  }
  remote_->CloseRemotePort();
  std::lock_guard<std::mutex> lock(mutex_);
  // Posted after the thread's other events, with the port already closed. Releasing work_ lets the
  // loop end once nothing else keeps it busy.
  boost::asio::post(io_, [this] {
    portOpen_ = false;
    work_.reset();
    if (stopped_) stopped_();
  });
}

void Daemon::Run(serve::PressQueue::Entry& entry) {
  const serve::RequestId id = entry.id;
  const int commPort = line_.settings.CommPort;
  // Maps key codes to names for the result. If two keys shared a code, emplace would keep the
  // first name.
  std::map<int, std::string> names;
  for (const serve::NamedKey& key : serve::KeyNames(line_.settings.Model)) {
    names.emplace(key.code, key.name);
  }
  std::vector<std::string> sent;
  std::size_t told = 0;  // the first actions whose lines the loop told already
  bool startTold = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (toldId_ == id) {
      startTold = true;
      told = toldActions_;
    }
    // Cleared as soon as it is read, so that LineLoop doesn't hold back new settings for a start
    // that has been dealt with.
    toldId_ = 0;
  }
  if (!startTold) {
    serve::Event started;
    started.kind = serve::Event::Kind::kStarted;
    started.id = id;
    Post(started);
  }
  auto report = [&](link::SendStage stage) {
    serve::Event event = StatusEvent(id, link::StageStatus(stage, commPort));
    // The stage itself too: a client on another COM number (KOVA relaying
    // its keypad) words the status lines for its own port.
    event.stage = stage;
    Post(std::move(event));
  };

  // Success is the starting assumption: it stands if the loop runs to its end and is replaced
  // before a break.
  serve::Event end = ResultEvent(id, serve::Outcome::kOk, {});
  for (std::size_t at = 0; at < entry.actions.size(); ++at) {
    const serve::SendAction& action = entry.actions[at];
    const bool toldAlready = at < told;
    // Asked before each action, so a key or wait in progress finishes and a stop takes effect at
    // the next action.
    if (std::string reason = StopReason(id); !reason.empty()) {
      end = ResultEvent(id, serve::Outcome::kDropped, reason);
      break;
    }
    if (action.kind == serve::SendAction::Kind::kStatus) {
      if (!toldAlready) Post(StatusEvent(id, {action.text, std::nullopt}));
      continue;
    }
    if (action.kind == serve::SendAction::Kind::kWait) {
      link::WaitTicks(clock_, action.ticks);
      continue;
    }
    // As the keypad does it: a closed port is opened first, then both lines
    // are cleared and the first names the key.
    link::SendResult result;
    if (!remote_->PortOpen) result = remote_->OpenRemotePort(report);
    if (result.Ok()) {
      if (!toldAlready) Post(StatusEvent(id, {link::PressingText(action.text), std::string()}));
      // Sent even when the loop told its "Pressing" line: `told` suppresses repeated texts, not
      // the press itself.
      result = remote_->SendKeyCode(static_cast<uint8_t>(action.code), report);
    }
    if (!result.Ok()) {
      Post(StatusEvent(id, link::FailureStatus(result, commPort)));
      if (result.failed == link::SendStep::kTimingLost) {
        end = ResultEvent(id, serve::Outcome::kTimingLost, {});
      } else {
        end = ResultEvent(id, serve::Outcome::kFailed,
                          link::PortProblemText(
                              driver_->DeviceFor(link::PortSelectorOf(line_.settings)), result));
      }
      // Set after `end` has been replaced, or the new event would lose it. It applies to lost
      // timing as well as to a failed port.
      end.result.portFailure = result;
      break;
    }
    const auto name = names.find(action.code);
    // Reached after a successful send, so a failed key isn't listed. A code without a key name is
    // given as its number, such as "37" for 37.
    sent.push_back(name != names.end() ? name->second : std::to_string(action.code));
  }
  // Filled in for stopped and failed requests too: if the second of three keys fails, the result
  // names the first.
  end.result.keysSent = std::move(sent);
  std::lock_guard<std::mutex> lock(mutex_);
  // Finishing and posting share one lock, so the loop can't see the queue free before the result
  // is posted. Post would lock again, hence PostLocked.
  queue_.Finish(id);
  PostLocked(std::move(end), remote_->PortOpen);
}

}  // namespace kova::kovad
