#include "link/port_problem.h"

#include <cerrno>
#include <cstdint>

#include "base/shown_text.h"

namespace kova::link {

namespace {

// Debian and its relatives give serial devices to the dialout group; a user
// outside it gets EACCES on every port and rarely guesses why.
constexpr const char* kDialoutHint =
    " (serial ports belong to the dialout group: sudo usermod -aG dialout $USER, then log in "
    "again)";

}  // namespace

[[gnu::hot]] int PortSelectorOf(const kova::SettingsRecord& settings) {
  if (settings.CommPort >= 1 && settings.CommPort <= 4) return settings.CommPort;
  // The base address is an unsigned 16-bit I/O address kept in a signed field.
  return static_cast<uint16_t>(settings.BaseIOAddress);
}

std::string PortProblemText(const std::string& devicePath, const SendResult& result) {
  if (result.Ok()) return {};
  if (result.failed == SendStep::kTimingLost) {
    // The port works; the program was held up (stopped, or starved of the
    // CPU) in the middle of a key, twice, so its timing cannot be trusted.
    return "timing lost on " +
           (devicePath.empty() ? std::string("the port") : ShownText(devicePath)) +
           ": the key may not have reached the remote";
  }
  std::string text = result.NotOpened() ? "cannot open " : "cannot use ";
  text += devicePath.empty() ? std::string("the port") : ShownText(devicePath);
  if (!result.reason.empty()) text += ": " + ShownText(result.reason);
  if (result.error == EACCES) text += kDialoutHint;
  return text;
}

}  // namespace kova::link
