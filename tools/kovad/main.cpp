// kovad: owns the serial line of one remote and presses keys for every client
// that asks, one request at a time, in the order they came. Settings as
// kova-send reads them (defaults, KOVA.INI where kova and kova-send find it,
// the options); the port is opened at start and kept. Logs go to standard error
// (the journal under systemd).
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/settings_record.h"
#include "base/version.h"
#include "base/shown_text.h"
#include "core/settings_location.h"
#include "core/shell_messages.h"
#include "daemon.h"
#include "mqtt_adapter.h"
#include "http_adapter.h"
#include "options.h"
#include "socket_adapter.h"

namespace {

constexpr int kStopped = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

using kova::kovad::KovadOptions;
using kova::kovad::LineSettings;

// Where the settings came from, for the log: the file read (with its whole
// path, as a journal has no working folder to read it against), or every
// place that was looked in.
std::string SettingsSource(const kova::SettingsLocation& where) {
  const auto whole = [](const std::string& path) {
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    return kova::ShownText(failed ? path : absolute.lexically_normal().string());
  };
  if (where.found) return "settings from " + whole(where.path);
  std::string places;
  for (const std::string& candidate :
       kova::SettingsFileCandidates(".", std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))) {
    places += (places.empty() ? "" : ", ") + whole(candidate);
  }
  return "no settings file (looked for " + places + "): the built-in settings";
}

// Defaults, then KOVA.INI where kova and kova-send find it (the working
// folder's, the user's, the machine's), then the options; false with the
// reason when the file is there but bad. `from` says which file it was.
bool ReadLine(const KovadOptions& options, LineSettings& line, std::string& from,
              std::string& error) {
  line = LineSettings{};
  kova::ResetSettings(line.settings);
  const kova::SettingsLocation where = kova::FindSettingsFile();
  kova::SettingsRead read = kova::ReadSettingsFrom(where, line.settings);
  from = SettingsSource(where);
  if (read.code != 0) {
    error = read.errorLine;
    return false;
  }
  line.codeItems = std::move(read.items);
  if (options.port) line.settings.CommPort = static_cast<int16_t>(*options.port);
  if (options.model) line.settings.Model = static_cast<int16_t>(*options.model);
  line.device = options.device;
  // A device path stands in for the port whatever KOVA.INI chose; the
  // user-defined port is found by address, so the device takes COM1's place.
  if (options.device && (line.settings.CommPort < 1 || line.settings.CommPort > 4)) {
    line.settings.CommPort = 1;
  }
  return true;
}

void Notify(const std::string& state) { sd_notify(0, state.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  // The protocol's waits are a tick or two: a raised timer slack would
  // stretch a 55 ms break.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  // A client that hangs up while its answer is written is an error on that
  // write, not the end of the daemon.
  signal(SIGPIPE, SIG_IGN);

  KovadOptions options;
  if (std::string error = kova::kovad::ParseKovadOptions({argv + 1, argv + argc}, options);
      !error.empty()) {
    std::cerr << "kovad: " << error << "\nTry 'kovad --help'.\n";
    return kUsageError;
  }
  if (options.help) {
    std::cout << kova::kovad::KovadUsage();
    return kStopped;
  }
  if (options.version) {
    std::cout << "kovad " << kova::kVersionNumber << '\n';
    return kStopped;
  }

  LineSettings line;
  std::string settingsFrom;
  if (std::string error; !ReadLine(options, line, settingsFrom, error)) {
    std::cerr << "kovad: " << error << '\n';
    return kUsageError;
  }

  kova::kovad::SocketOptions socketOptions;
  socketOptions.path = kova::kovad::ListenPath(options.socketPath);
  socketOptions.group = options.group;
  // Started by the service manager on its socket, the socket is there and
  // listening already; its path and mode are the socket unit's.
  if (sd_listen_fds(1) == 1) {
    socketOptions.activatedFd = SD_LISTEN_FDS_START;
  } else if (std::string error; !kova::kovad::SocketAdapter::CheckPath(socketOptions.path, error)) {
    std::cerr << "kovad: " << error << '\n';
    return kFailed;
  }

  boost::asio::io_context io(1);
  kova::kovad::Daemon daemon(io, line, options.quiet);
  const std::string device = daemon.DevicePath();
  if (std::string error; !daemon.OpenPort(error)) {
    std::cerr << "kovad: " << error << '\n';
    return kFailed;
  }
  if (struct stat info{}; !device.empty() && stat(device.c_str(), &info) == 0) {
    socketOptions.deviceGroup = info.st_gid;
  }

  kova::kovad::SocketAdapter socket(daemon, socketOptions);
  if (std::string error; !socket.Start(error)) {
    std::cerr << "kovad: " << error << '\n';
    return kFailed;
  }
  daemon.Start();

  // The other adapters, each started once the socket listens.
  std::vector<std::unique_ptr<kova::kovad::Adapter>> adapters;
  if (options.mqtt.enabled) {
    adapters.push_back(std::make_unique<kova::kovad::MqttAdapter>(daemon, options.mqtt));
  }
  if (options.http.enabled) {
    adapters.push_back(std::make_unique<kova::kovad::HttpAdapter>(daemon, options.http));
  }
  for (const std::unique_ptr<kova::kovad::Adapter>& adapter : adapters) {
    if (std::string error; !adapter->Start(error)) {
      std::cerr << "kovad: " << error << '\n';
      return kFailed;
    }
  }

  daemon.onResult = [](const std::string& text) { Notify("STATUS=last request: " + text); };
  boost::asio::signal_set signals(io, SIGTERM, SIGINT, SIGHUP);
  std::function<void(const boost::system::error_code&, int)> onSignal =
      [&](const boost::system::error_code& error, int number) {
        if (error) return;
        if (number == SIGHUP) {
          LineSettings reread;
          std::string from;
          if (std::string problem; !ReadLine(options, reread, from, problem)) {
            daemon.Log("SIGHUP: " + problem + "; the settings stay as they were", true);
          } else {
            daemon.Log("SIGHUP: " + from);
            daemon.Reload(std::move(reread));
          }
          signals.async_wait(onSignal);
          return;
        }
        Notify("STOPPING=1");
        daemon.Log("stopping");
        for (const std::unique_ptr<kova::kovad::Adapter>& adapter : adapters) adapter->Stop();
        socket.Stop();
        daemon.Stop([&] {
          boost::system::error_code ignored;
          signals.cancel(ignored);
        });
      };
  signals.async_wait(onSignal);

  daemon.Log(settingsFrom);
  daemon.Log("serving " + device + " (model " + std::to_string(line.settings.Model) + ") on " +
             socketOptions.path);
  Notify("READY=1\nSTATUS=serving " + device);
  io.run();
  return kStopped;
}
