#include "daemon_send.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "base/cp437_text.h"
#include "base/shown_text.h"
#include "link/port_problem.h"
#include "link/termios_serial_driver.h"
#include "serve/client.h"
#include "serve/send_plan.h"

namespace kova::send {

namespace {

constexpr int kSent = 0;
constexpr int kPortFailed = 1;
constexpr int kUsageError = 2;

// The device this command line would open by itself.
std::string OwnDevice(const SendOptions& options, const SettingsRecord& settings) {
  if (options.device) return *options.device;
  link::TermiosSerialDriver driver;
  return driver.DeviceFor(link::PortSelectorOf(settings));
}

std::string TrimmedRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The daemon's words are shown as any outside text is: a daemon is another
// program, and nothing it says may reach the terminal as a command.
void ListKeys(const std::vector<serve::KeyLine>& keys) {
  for (const serve::KeyLine& key : keys) {
    std::string caption = ShownText(key.caption);
    std::size_t width = 0;
    for (char c : caption) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (width < 10) caption.append(10 - width, ' ');
    std::printf("%-10s %s %3d\n", ShownText(key.name).c_str(), caption.c_str(), key.code);
  }
}

}  // namespace

std::optional<int> SendThroughDaemon(const SendOptions& options, const SettingsRecord& settings) {
  if (options.direct || (options.items.empty() && !options.list)) return std::nullopt;
  serve::DaemonClient daemon;
  std::string error;
  if (!daemon.ConnectFirst(serve::ClientSocketPaths(options.socket), error)) return std::nullopt;
  const serve::DaemonInfo& info = daemon.Info();
  // A command line that names its port or device asks for that one: another
  // device than the daemon's is this program's to open.
  if ((options.port || options.device) &&
      !serve::SameDevice(OwnDevice(options, settings), info.device)) {
    return std::nullopt;
  }
  if (options.model && *options.model != info.model) {
    std::cerr << "kova-send: kovad serves the " << info.model << "-device remote on "
              << ShownText(info.device) << ", not the " << *options.model << "-device one\n";
    return kUsageError;
  }
  if (options.list) {
    std::vector<serve::KeyLine> keys;
    if (!daemon.Keys(keys, error)) {
      std::cerr << "kova-send: " << ShownText(error) << '\n';
      return kPortFailed;
    }
    ListKeys(keys);
    return kSent;
  }
  // The names are checked here as without a daemon, against its model, so
  // that a misspelt key says the same and sends nothing.
  const serve::SendPlan plan = serve::PlanSend(options.items, info.model);
  if (!plan.error.empty()) {
    std::cerr << "kova-send: " << plan.error << "\nTry 'kova-send --help'.\n";
    return kUsageError;
  }

  const bool progress = !options.quiet && isatty(STDERR_FILENO);
  auto show = [progress](const serve::Event& event) {
    if (!progress || event.kind != serve::Event::Kind::kStatus || !event.line1) return;
    // A first line with a reason under it names a failure: that is told at
    // the end, with the device path, as without a daemon.
    if (event.line2 && !event.line2->empty() && *event.line2 != "OK") return;
    if (event.line1->empty()) return;
    std::cerr << TrimmedRight(Cp437ToUtf8(*event.line1)) << '\n';
  };
  const serve::Result result = daemon.Send(options.items, show);
  switch (result.outcome) {
    case serve::Outcome::kOk:
      return kSent;
    case serve::Outcome::kTimingLost: {
      link::SendResult lost;
      lost.failed = link::SendStep::kTimingLost;
      std::cerr << "kova-send: " << link::PortProblemText(info.device, lost) << '\n';
      return kPortFailed;
    }
    case serve::Outcome::kFailed:
      std::cerr << "kova-send: " << ShownText(result.reason) << '\n';
      return kPortFailed;
    case serve::Outcome::kDropped:
    case serve::Outcome::kRefused:
      std::cerr << "kova-send: kovad: " << ShownText(result.Text()) << '\n';
      return kPortFailed;
  }
  return kPortFailed;
}

}  // namespace kova::send
