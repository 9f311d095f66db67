#include "serve/relay_link.h"

#include <optional>

namespace kova::serve {

namespace {

// The step at which a key sent through a daemon that went away is taken to
// have failed: the one the last stage it told of began. Only whether the
// port had been opened matters to the texts; the rest keeps the account
// honest for whoever reads it.
link::SendStep StepAfter(const std::optional<link::SendStage>& last) {
  if (!last) return link::SendStep::kStartLines;
  switch (*last) {
    case link::SendStage::kOpening:
      return link::SendStep::kStartLines;
    case link::SendStage::kWakingUp:
      return link::SendStep::kBreak;
    case link::SendStage::kReadingAck:
      return link::SendStep::kDrain;
    case link::SendStage::kSendingSex1:
      return link::SendStep::kWriteSex1;
    case link::SendStage::kSendingSex2:
      return link::SendStep::kWriteSex2;
    case link::SendStage::kSendingKeyCode:
      return link::SendStep::kWriteKeyCode;
    case link::SendStage::kSent:
      return link::SendStep::kEndLines;
  }
  return link::SendStep::kStartLines;
}

std::vector<RequestItem> ItemsOf(const std::vector<link::CommandPart>& parts) {
  std::vector<RequestItem> items;
  for (const link::CommandPart& part : parts) {
    if (part.kind == link::CommandPart::Kind::kKey) {
      items.push_back({RequestItem::Kind::kKeyCode, std::to_string(part.value)});
    } else if (part.value > 0) {
      items.push_back({RequestItem::Kind::kWait, std::to_string(part.value)});
    }
  }
  return items;
}

}  // namespace

[[gnu::hot]] bool RelayLink::PortIsOpen() const {
  // A request under way has its next key's events to read, even from a
  // daemon that has gone since: they tell what went out.
  if (daemon_.Connected()) return daemon_.Awaiting() || daemon_.Alive();
  return direct_.PortIsOpen();
}

bool RelayLink::FindDaemon() {
  if (options_.socketPaths.empty() || !options_.portDevice) return false;
  const std::string device = options_.portDevice();
  if (device.empty()) return false;  // no device for this port: nothing to serve it
  daemon_.waitReadable = options_.waitReadable;
  for (const std::string& path : options_.socketPaths) {
    std::string error;
    if (daemon_.Connect(path, error) && SameDevice(device, daemon_.Info().device)) return true;
    daemon_.Close();
  }
  return false;
}

link::SendResult RelayLink::OpenRemotePort(const link::StageReport& report) {
  daemon_.Close();
  pending_.clear();
  // A daemon that owns the device holds it exclusively: opening it here
  // would only fail as busy.
  if (FindDaemon()) {
    if (report) report(link::SendStage::kOpening);
    if (options_.present) options_.present();
    return {};
  }
  return Noted(direct_.OpenRemotePort(report));
}

void RelayLink::CloseRemotePort() {
  // The rest of a request under way is dropped by the daemon.
  daemon_.Close();
  pending_.clear();
  direct_.CloseRemotePort();
}

[[gnu::hot]] link::SendResult RelayLink::SendKeyCode(uint8_t code,
                                                     const link::StageReport& report) {
  if (!PortIsOpen()) {
    const link::SendResult opened = OpenRemotePort(report);
    if (!opened.Ok()) return opened;
  }
  if (!daemon_.Connected()) {
    following_.clear();
    return Noted(direct_.SendKeyCode(code, report));
  }
  return Relay(code, report);
}

void RelayLink::EndCommand() {
  following_.clear();
  if (daemon_.Awaiting()) Finish();
}

void RelayLink::Finish() {
  pending_.clear();
  Result ignored;
  daemon_.Await([](const Event&) { return false; }, options_.silenceMs, ignored);
  if (daemon_.WentAway()) daemon_.Close();
}

link::SendResult RelayLink::Relay(uint8_t code, const link::StageReport& report) {
  // This key and what follows it in its command: one request, when the
  // daemon takes the waits between the keys; else key by key as before.
  std::vector<link::CommandPart> asked = {{link::CommandPart::Kind::kKey, code}};
  if (daemon_.Info().Takes(kWaitFeature)) {
    asked.insert(asked.end(), following_.begin(), following_.end());
  }
  following_.clear();
  // A request under way that is not this one (a command left before its
  // end) is read out first: its keys are the daemon's to finish.
  if (daemon_.Awaiting() && pending_ != asked) Finish();
  if (!daemon_.Awaiting()) {
    pending_ = asked;
    // By its code, not its name: the byte is the one the key's Tag gives,
    // whatever model the daemon was told of.
    if (!daemon_.Submit(ItemsOf(asked))) pending_.clear();
  }
  // What is left for the keys after this one.
  if (!pending_.empty()) pending_.erase(pending_.begin());
  while (!pending_.empty() && pending_.front().kind == link::CommandPart::Kind::kWait) {
    pending_.erase(pending_.begin());
  }

  std::optional<link::SendStage> last;
  Result result;
  const bool ended = daemon_.Await(
      [&](const Event& event) {
        if (event.kind != Event::Kind::kStatus || !event.stage) return false;
        // The line was opened for this key already, as the keypad saw it
        // (OpenRemotePort); the daemon opening its own port again after a
        // failure is no step of KOVA's.
        if (*event.stage == link::SendStage::kOpening) return false;
        last = *event.stage;
        if (report) report(*event.stage);
        // The key is out; the next key of the command reads on from here.
        return *event.stage == link::SendStage::kSent && !pending_.empty();
      },
      options_.silenceMs, result);
  if (!ended) return {};
  pending_.clear();
  if (result.outcome == Outcome::kOk) return {};
  // The key may not have reached the remote, but the line is fine.
  if (result.outcome == Outcome::kTimingLost) return {link::SendStep::kTimingLost, 0, ""};

  link::SendResult failure = result.portFailure;
  if (daemon_.WentAway()) {
    failure = {StepAfter(last), 0, daemon_.Silent() ? kDaemonSilent : kDaemonGone};
  } else if (result.outcome != Outcome::kFailed || failure.Ok()) {
    // Dropped ("kovad stopping") or refused: the daemon's reason.
    failure = {StepAfter(last), 0, result.reason};
  }
  // As a port that failed is closed: the next key looks for the line again.
  daemon_.Close();
  return Noted(failure);
}

[[gnu::hot]] link::SendResult RelayLink::Noted(link::SendResult result) {
  if (!result.Ok() && result.failed != link::SendStep::kTimingLost) lastFailure_ = result;
  return result;
}

}  // namespace kova::serve
