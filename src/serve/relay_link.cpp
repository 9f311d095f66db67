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

}  // namespace

bool RelayLink::PortIsOpen() const {
  if (daemon_.Connected()) return daemon_.Alive();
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
  daemon_.Close();
  direct_.CloseRemotePort();
}

link::SendResult RelayLink::SendKeyCode(uint8_t code, const link::StageReport& report) {
  if (!PortIsOpen()) {
    const link::SendResult opened = OpenRemotePort(report);
    if (!opened.Ok()) return opened;
  }
  if (!daemon_.Connected()) return Noted(direct_.SendKeyCode(code, report));
  return Relay(code, report);
}

link::SendResult RelayLink::Relay(uint8_t code, const link::StageReport& report) {
  std::optional<link::SendStage> last;
  // By its code, not its name: the byte is the one the key's Tag gives,
  // whatever model the daemon was told of.
  const Result result = daemon_.Send(
      {{RequestItem::Kind::kKeyCode, std::to_string(code)}},
      [&](const Event& event) {
        if (event.kind != Event::Kind::kStatus || !event.stage) return;
        last = *event.stage;
        if (report) report(*event.stage);
      },
      options_.silenceMs);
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

link::SendResult RelayLink::Noted(link::SendResult result) {
  if (!result.Ok() && result.failed != link::SendStep::kTimingLost) lastFailure_ = result;
  return result;
}

}  // namespace kova::serve
