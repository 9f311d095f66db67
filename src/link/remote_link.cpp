#include "link/remote_link.h"

#include <string>

#include "base/number_rule.h"

namespace kova::link {
namespace {

// What the status lines, the marker and the pointer show while a key goes out.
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
constexpr char kCannotOpenUserPort[] = "Cannot open User Defined Port";
constexpr char kCannotUseCom[] = "Cannot use COM";
constexpr char kCannotUseUserPort[] = "Cannot use User Defined Port";
constexpr char kMarkerOn[] = "\xFE";  // a small square in code page 437
constexpr char kMarkerOff[] = " ";
// An empty Tag is replaced by this one character; it reads as key code 0.
constexpr char kEmptyTag[] = "\xFF";
// Both status labels are this wide; a longer reason is cut to fit.
constexpr size_t kStatusWidth = 29;

constexpr int kPointerDefault = 0;
constexpr int kPointerBusy = 11;
constexpr int kRefusalToneHz = 300;
constexpr int kRefusalToneTicks = 2;

// The fixed line settings and the protocol's bytes and times.
constexpr int kDataBits = 8;
constexpr int kParityNone = 0;
constexpr int kStopBits = 1;
constexpr int32_t kBaud = 4800;
constexpr int kNoFlowControl = 0;
constexpr int kNoSystemExtension = 0;
constexpr int kErrorModeQuiet = 0;
constexpr char kSex1[] = "\xBC";
constexpr char kSex2[] = "\xBC";
constexpr int kOpenTicks = 6;
constexpr int kBreakTicks = 2;
constexpr int kByteTicks = 1;
constexpr int kEndTicks = 4;

bool IsComPort(int commPort) { return commPort >= 1 && commPort <= 4; }

// What the first status line says when the port cannot be opened, and when
// it fails once open.
std::string CannotOpen(int commPort) {
  return IsComPort(commPort) ? kCannotOpenCom + std::to_string(commPort)
                             : std::string(kCannotOpenUserPort);
}

std::string CannotUse(int commPort) {
  return IsComPort(commPort) ? kCannotUseCom + std::to_string(commPort)
                             : std::string(kCannotUseUserPort);
}

}  // namespace

uint8_t KeyCodeOfTag(std::string_view tag) {
  const double value = ReadNumber(std::string(tag));
  if (!(value > 0)) return 0;  // negative, zero or not a number
  if (value >= 255) return 255;
  return static_cast<uint8_t>(*RoundToField(value));
}

RemoteLink::RemoteLink(SerialDriver& driver, TickClock& clock, KeyPanel& panel,
                       const kova::SettingsRecord& settings)
    : driver_(driver), clock_(clock), panel_(panel), settings_(settings) {}

void RemoteLink::OpenRemotePort() {
  bool com = IsComPort(settings_.CommPort);
  panel_.SetStatus1(com ? kOpeningCommPort + std::to_string(settings_.CommPort)
                        : std::string(kOpeningUserPort));
  panel_.SetStatus2(kOk);
  WaitTicks(clock_, kOpenTicks);

  bool opened;
  if (com) {
    int16_t standardIrq = 0;  // 0: the port's own interrupt line
    opened = driver_.SerialOpen(settings_.CommPort, standardIrq, kDataBits, kParityNone, kStopBits,
                                kBaud, kNoFlowControl, kNoSystemExtension);
  } else {
    // The base address is an unsigned 16-bit I/O address kept in a signed field.
    int16_t irq = settings_.IRQ;
    opened = driver_.SerialOpen(static_cast<uint16_t>(settings_.BaseIOAddress), irq, kDataBits,
                                kParityNone, kStopBits, kBaud, kNoFlowControl, kNoSystemExtension);
  }
  if (!opened) {
    GiveUp(CannotOpen(settings_.CommPort));
    return;
  }
  driver_.SerialSetErrorMode(kErrorModeQuiet);
  PortOpen = true;
  if (!driver_.SerialSetDtr(0) || !driver_.SerialSetRts(1)) GiveUp(CannotUse(settings_.CommPort));
}

void RemoteLink::CloseRemotePort() {
  if (!PortOpen) return;
  driver_.SerialClose();
  PortOpen = false;
}

void RemoteLink::GiveUp(const std::string& what) {
  // Read the reason before closing: closing may leave a reason of its own.
  std::string reason = driver_.LastError().substr(0, kStatusWidth);
  panel_.SetStatus1(what);
  panel_.SetStatus2(reason);
  CloseRemotePort();
  panel_.SetFlasher(kMarkerOff);
  panel_.SetPointer(kPointerDefault);
}

void RemoteLink::Drain() {
  // Whatever the remote says is read only to be dropped; there is no wait
  // for an answer.
  while (driver_.SerialDataWaiting()) {
    panel_.SetStatus2(kReadingAck);
    driver_.SerialReadByte();
  }
}

void RemoteLink::SendKey(int index) {
  if (!panel_.ConfigureVisible()) {
    panel_.Tone(kRefusalToneHz, kRefusalToneTicks);
    return;
  }
  if (!PortOpen) {
    OpenRemotePort();
    if (!PortOpen) return;
  }
  panel_.SetPointer(kPointerBusy);
  std::string tag = panel_.KeyTag(index);
  if (tag.empty()) {
    tag = kEmptyTag;
    panel_.SetKeyTag(index, tag);
  }
  panel_.SetFlasher(kMarkerOn);
  panel_.SetStatus1("");
  panel_.SetStatus2("");
  std::string pressing = kPressing + panel_.KeyCaption(index);
  if (settings_.DebugMode != kova::kFalse) pressing += " [" + tag + "]";
  panel_.SetStatus1(pressing);

  // Once the port has failed, the rest of the sequence would only fail too.
  auto lost = [this] { GiveUp(CannotUse(settings_.CommPort)); };
  if (!driver_.SerialSetDtr(1) || !driver_.SerialSetRts(0) || !driver_.SerialFlushInput()) {
    return lost();
  }

  panel_.SetStatus2(kWakingUp);
  if (!driver_.SerialSetBreak(1)) return lost();
  WaitTicks(clock_, kBreakTicks);
  if (!driver_.SerialSetBreak(0)) return lost();
  Drain();
  if (!driver_.SerialFlushInput()) return lost();

  panel_.SetStatus2(kSendingSex1);
  if (!driver_.SerialWrite(kSex1)) return lost();
  WaitTicks(clock_, kByteTicks);
  Drain();
  if (!driver_.SerialFlushInput()) return lost();

  panel_.SetStatus2(kSendingSex2);
  if (!driver_.SerialWrite(kSex2)) return lost();
  WaitTicks(clock_, kByteTicks);
  Drain();

  panel_.SetStatus2(kSendingKeyCode);
  if (!driver_.SerialWrite(std::string(1, static_cast<char>(KeyCodeOfTag(tag))))) return lost();
  WaitTicks(clock_, kByteTicks);

  if (!driver_.SerialSetDtr(0)) return lost();
  WaitTicks(clock_, kEndTicks);

  panel_.SetFlasher(kMarkerOff);
  panel_.SetStatus2(kOk);
  panel_.SetPointer(kPointerDefault);
}

}  // namespace kova::link
