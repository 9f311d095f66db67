/*
 * Maps the link's stages and results to status text, keeping no state between calls. Opening the
 * port writes both lines; later stages write only the second, so the port or key named above them
 * stays. A port failure replaces both.
 */
#include "link/status_texts.h"

namespace kova::link {
namespace {

constexpr char kOpeningCommPort[] = "Opening CommPort ";
constexpr char kOpeningUserPort[] = "Opening User Defined CommPort ";
constexpr char kOk[] = "OK";
constexpr char kPressing[] = "Pressing: ";
constexpr char kWakingUp[] = "Waking up Remote";
constexpr char kReadingAck[] = "Reading ACK";
constexpr char kSendingSex1[] = "Sending SEX1";
constexpr char kSendingSex2[] = "Sending SEX2";
constexpr char kSendingKeyCode[] = "Sending KeyCode";
constexpr char kCannotOpenCom[] = "Cannot open COM";
// Exactly 29 characters, the full kStatusWidth; a longer wording would not fit the label.
constexpr char kCannotOpenUserPort[] = "Cannot open User Defined Port";
constexpr char kCannotUseCom[] = "Cannot use COM";
constexpr char kCannotUseUserPort[] = "Cannot use User Defined Port";
constexpr char kTimingLost[] = "Timing lost";

bool IsComPort(int commPort) { return commPort >= 1 && commPort <= 4; }

}  // namespace

[[gnu::hot]] StatusLines StageStatus(SendStage stage, int commPort) {
  switch (stage) {
    case SendStage::kOpening:
      return {IsComPort(commPort) ? kOpeningCommPort + std::to_string(commPort)
                                  : std::string(kOpeningUserPort),
              kOk};
    case SendStage::kWakingUp:
      return {std::nullopt, kWakingUp};
    case SendStage::kReadingAck:
      return {std::nullopt, kReadingAck};
    case SendStage::kSendingSex1:
      return {std::nullopt, kSendingSex1};
    case SendStage::kSendingSex2:
      return {std::nullopt, kSendingSex2};
    case SendStage::kSendingKeyCode:
      return {std::nullopt, kSendingKeyCode};
    case SendStage::kSent:
      return {std::nullopt, kOk};
  }
  // Reached only by a stage without a case above; neither line changes then.
  return {};
}

StatusLines FailureStatus(const SendResult& result, int commPort) {
  // Success and lost timing must return before the port texts: their reason may be empty, and an
  // empty string would blank the second line.
  if (result.Ok()) return {};
  // The port is fine: the first line keeps the key being pressed.
  if (result.failed == SendStep::kTimingLost) return {std::nullopt, kTimingLost};
  std::string what;
  if (result.NotOpened()) {
    what = IsComPort(commPort) ? kCannotOpenCom + std::to_string(commPort)
                               : std::string(kCannotOpenUserPort);
  } else {
    what = IsComPort(commPort) ? kCannotUseCom + std::to_string(commPort)
                               : std::string(kCannotUseUserPort);
  }
  // Counts bytes: the 30 of "Inappropriate ioctl for device" lose the final "e", while 29 or fewer
  // pass whole.
  return {what, result.reason.substr(0, kStatusWidth)};
}

// The caption is not cut here; the prefix takes 10 of the 29 columns, leaving 19.
[[gnu::hot]] std::string PressingText(const std::string& caption) { return kPressing + caption; }

}  // namespace kova::link
