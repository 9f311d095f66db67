// The words the status lines use for the key protocol, in one place, so that
// the keypad and kova-send say the same things.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "link/remote_link.h"

namespace kova::link {

// Both status labels are this wide; a longer reason is cut to fit.
inline constexpr std::size_t kStatusWidth = 29;

// What a stage or an ending writes on the two status lines; a line without a
// value keeps what it shows.
struct StatusLines {
  std::optional<std::string> line1;
  std::optional<std::string> line2;

  friend bool operator==(const StatusLines&, const StatusLines&) = default;
};

// "Opening CommPort 1" and "OK"; "Waking up Remote"; "Reading ACK"; ... "OK".
StatusLines StageStatus(SendStage stage, int commPort);
// "Cannot open COM1" (or "Cannot use COM1" once the port was open) and the
// system's reason, cut to the label; "Timing lost" under the key's line when
// the key could not be sent in time.
StatusLines FailureStatus(const SendResult& result, int commPort);
// "Pressing: " and the key's caption.
std::string PressingText(const std::string& caption);

}  // namespace kova::link
