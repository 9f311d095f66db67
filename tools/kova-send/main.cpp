// kova-send: presses keys of the remote from a shell, through the same key
// protocol as KOVA's keypad. Settings as KOVA reads them (defaults, then
// the settings file, then the options); every key and code is
// checked before the port is opened. It never touches the terminal it runs
// in: progress goes to standard error only when that is a terminal. Killed
// by a terminating signal, it leaves the port as it found it and then dies
// of that signal.
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "base/settings_record.h"
#include "base/version.h"
#include "core/settings_location.h"
#include "daemon_send.h"
#include "serve/key_names.h"
#include "link/monotonic_tick_clock.h"
#include "link/port_problem.h"
#include "link/remote_link.h"
#include "link/status_texts.h"
#include "link/terminating_signals.h"
#include "link/termios_serial_driver.h"
#include "send_options.h"
#include "serve/send_plan.h"

namespace {

using kova::serve::SendAction;

constexpr int kSent = 0;
constexpr int kPortFailed = 1;
constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "usage: kova-send [options] KEY...\n"
    "Presses KEYs of the remote control on the serial port, in order.\n"
    "\n"
    "  -p, --port N          serial port: 1 to 4 (COM1 to COM4), 5 the user-defined port\n"
    "  -d, --device PATH     the serial device for this run, in place of the port's\n"
    "  -m, --model 6|12      the 6-device (URC-4000) or 12-device (URC-5000) remote\n"
    "  -c, --code DEV,CODE   an extended remote code, as KOVA's command list runs it\n"
    "                        (may be given several times, in order with the keys)\n"
    "  -s, --socket PATH     the kovad socket to use (else $KOVA_SOCKET, else the default)\n"
    "      --direct          open the port here even when kovad serves it\n"
    "  -l, --list            list the keys of the model: name, caption, key code\n"
    "  -q, --quiet           no progress on standard error\n"
    "  -h, --help            this text\n"
    "      --version         the version\n"
    "\n"
    "Settings: built-in defaults, then KOVA.INI, then the options. KOVA.INI is the\n"
    "current folder's, else $XDG_CONFIG_HOME/kova/KOVA.INI (~/.config/kova/KOVA.INI\n"
    "when XDG_CONFIG_HOME is unset), else /etc/kova/KOVA.INI.\n"
    "COM1 to COM4 are the devices in KOVA_COM1 to KOVA_COM4, else /dev/ttyS0 to /dev/ttyS3.\n"
    "Exit status: 0 all sent, 1 the port failed, 2 usage error or unknown key,\n"
    "128+n stopped by signal n (the port put back first).\n";

void UsageError(const std::string& reason) {
  std::cerr << "kova-send: " << reason << "\nTry 'kova-send --help'.\n";
}

// Defaults, then the settings file (KOVA.INI in the current folder, else the
// user's, else the machine's); false (reported) when the file is there but
// bad, which is the user's to mend, like a bad option.
bool ReadSettings(kova::SettingsRecord& settings) {
  kova::ResetSettings(settings);
  const kova::SettingsRead read = kova::ReadSettingsFrom(kova::FindSettingsFile(), settings);
  if (read.code == 0) return true;
  std::cerr << "kova-send: " << read.errorLine << '\n';
  return false;
}

// One key a line: name, caption (padded by its characters, not its UTF-8
// bytes) and key code.
void ListKeys(int model) {
  for (const kova::serve::NamedKey& key : kova::serve::KeyNames(model)) {
    std::string caption = kova::serve::PrintableCaption(key.caption);
    std::size_t width = 0;
    for (char c : caption) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (width < 10) caption.append(10 - width, ' ');
    std::printf("%-10s %s %3d\n", key.name.c_str(), caption.c_str(), key.code);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The protocol's waits are a tick or two; the default 50 us slack is
  // harmless, but a slack raised by the environment (a battery saver, a
  // container) would stretch a 55 ms break.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  kova::send::SendOptions options;
  if (std::string error = kova::send::ParseSendOptions({argv + 1, argv + argc}, options);
      !error.empty()) {
    UsageError(error);
    return kUsageError;
  }
  if (options.help) {
    std::cout << kUsage;
    return kSent;
  }
  if (options.version) {
    std::cout << "kova-send " << kova::kVersionNumber << '\n';
    return kSent;
  }

  kova::SettingsRecord settings;
  if (!ReadSettings(settings)) return kUsageError;
  if (options.port) settings.CommPort = static_cast<int16_t>(*options.port);
  if (options.model) settings.Model = static_cast<int16_t>(*options.model);
  // A device path stands in for the port whatever KOVA.INI chose; the
  // user-defined port is found by address, so the device takes COM1's place.
  if (options.device && (settings.CommPort < 1 || settings.CommPort > 4)) settings.CommPort = 1;

  // A daemon that serves this device presses the keys for us, in turn.
  if (const std::optional<int> status = kova::send::SendThroughDaemon(options, settings)) {
    return *status;
  }
  if (options.list) {
    ListKeys(settings.Model);
    return kSent;
  }
  if (options.items.empty()) {
    UsageError("no key to press");
    return kUsageError;
  }
  const kova::serve::SendPlan plan = kova::serve::PlanSend(options.items, settings.Model);
  if (!plan.error.empty()) {
    UsageError(plan.error);
    return kUsageError;
  }

  kova::link::TermiosSerialDriver::Options driverOptions;
  if (options.device) {
    driverOptions.comDevice = [path = *options.device](int) { return path; };
  }
  kova::link::TermiosSerialDriver driver(driverOptions);
  kova::link::MonotonicTickClock clock;
  kova::link::RemoteLink remote(driver, clock, settings);

  const bool progress = !options.quiet && isatty(STDERR_FILENO);
  auto show = [progress](const std::string& line) {
    if (progress) std::cerr << line << '\n';
  };
  auto report = [&](kova::link::SendStage stage) {
    if (stage != kova::link::SendStage::kOpening) return;
    const kova::link::StatusLines lines = kova::link::StageStatus(stage, settings.CommPort);
    if (lines.line1) show(*lines.line1);
  };
  auto portFailed = [&](const kova::link::SendResult& result) {
    const std::string device = driver.DeviceFor(kova::link::PortSelectorOf(settings));
    std::cerr << "kova-send: " << kova::link::PortProblemText(device, result) << '\n';
    return kPortFailed;
  };
  // Asked to stop: the step under way is done (a key is never cut in half,
  // which could leave the remote waiting for its code), the lines go down,
  // the port goes back as it was found, and the signal takes its course.
  auto stopIfAsked = [&] {
    const int sig = kova::link::signals::Pending();
    if (sig == 0) return;
    if (remote.PortOpen) {
      driver.SerialSetDtr(0);
      driver.SerialSetRts(0);
    }
    remote.CloseRemotePort();
    kova::link::signals::DieOf(sig);
    _exit(128 + sig);  // only should the default action not end the process
  };

  kova::link::signals::Install();
  for (const SendAction& action : plan.actions) {
    stopIfAsked();
    switch (action.kind) {
      case SendAction::Kind::kStatus:
        show(action.text);
        break;
      case SendAction::Kind::kWait:
        kova::link::WaitTicks(clock, action.ticks);
        break;
      case SendAction::Kind::kPress: {
        // The port opens before the key is pressed, and says so first.
        if (!remote.PortOpen) {
          const kova::link::SendResult opened = remote.OpenRemotePort(report);
          if (!opened.Ok()) return portFailed(opened);
          stopIfAsked();
        }
        show(kova::link::PressingText(kova::serve::PrintableCaption(action.text)));
        const kova::link::SendResult sent =
            remote.SendKeyCode(static_cast<uint8_t>(action.code), report);
        if (!sent.Ok()) return portFailed(sent);
        break;
      }
    }
  }
  stopIfAsked();
  remote.CloseRemotePort();
  return kSent;
}
