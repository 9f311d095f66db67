// KOVA's line to the remote when kovad may own it: each time the line is
// opened (the first key, the first after the panel changed the port or after
// a failure) it looks for a daemon that serves the device of the chosen
// port, and sends the keys through it; without one, the port is opened as it
// always was. The keypad sees a link::KeyLink either way, and the daemon's
// stage events come back as the same stages, so the status lines read the
// same texts in the same order. A command of several keys goes to the
// daemon as one request (keys by code and the waits between them), which the
// keypad then follows key by key, so no other client's keys come between.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/key_link.h"
#include "serve/client.h"

namespace kova::serve {

struct RelayOptions {
  // Where a daemon is looked for (ClientSocketPaths); empty: nowhere, the
  // port is always opened directly.
  std::vector<std::string> socketPaths;
  // The device of the port the settings name now, as the direct link would
  // open it.
  std::function<std::string()> portDevice;
  // How the waits for the daemon pass (DaemonClient::waitReadable); unset:
  // poll. KOVA's show the status lines first.
  std::function<bool(int fd, int64_t deadlineNs)> waitReadable;
  // Shows the status lines now, for a stage that no wait follows (the line
  // opened at once on the daemon's connection).
  std::function<void()> present;
  // A daemon silent this long while a key waits on it is taken for gone
  // (DaemonClient::Send); it answers pings at once, even while busy.
  int silenceMs = 5000;
};

// The reason on the status line when the daemon went away during a key.
inline constexpr const char* kDaemonGone = "kovad went away";
inline constexpr const char* kDaemonSilent = "kovad does not answer";

class RelayLink : public link::KeyLink {
 public:
  // `direct` is the port itself. `options` is read at every open, so the
  // program may fill it in after this is built.
  RelayLink(link::KeyLink& direct, const RelayOptions& options)
      : direct_(direct), options_(options) {}

  bool PortIsOpen() const override;
  link::SendResult OpenRemotePort(const link::StageReport& report) override;
  void CloseRemotePort() override;
  link::SendResult SendKeyCode(uint8_t code, const link::StageReport& report) override;
  const link::SendResult& LastFailure() const override { return lastFailure_; }
  void FollowedBy(std::vector<link::CommandPart> parts) override { following_ = std::move(parts); }
  void EndCommand() override;

  // The line open now is the daemon's.
  bool ThroughDaemon() const { return daemon_.Connected(); }

 private:
  // Connects to the first daemon that serves the port's device.
  bool FindDaemon();
  link::SendResult Relay(uint8_t code, const link::StageReport& report);
  // Keeps `result` as the last failure when it is one of the line.
  link::SendResult Noted(link::SendResult result);
  // Reads the request under way to its end, for nothing.
  void Finish();

  link::KeyLink& direct_;
  const RelayOptions& options_;
  DaemonClient daemon_;
  link::SendResult lastFailure_;
  // What follows the next key in its command (FollowedBy), and what the
  // request under way has still to send, from its next key on.
  std::vector<link::CommandPart> following_;
  std::vector<link::CommandPart> pending_;
};

}  // namespace kova::serve
