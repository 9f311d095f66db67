#include "link/remote_link.h"

#include <string>

#include "link/port_problem.h"

namespace kova::link {
namespace {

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
// A wait ends at a tick boundary. One that ends more than half a tick after
// it has stretched a gap of the key beyond what the remote reads as one key:
// the process was stopped or starved meanwhile.
constexpr double kLateTicks = 0.5;
constexpr int kTries = 2;

bool IsComPort(int commPort) { return commPort >= 1 && commPort <= 4; }

}  // namespace

RemoteLink::RemoteLink(SerialDriver& driver, TickClock& clock, const kova::SettingsRecord& settings)
    : driver_(driver), clock_(clock), settings_(settings) {}

SendResult RemoteLink::Fail(SendStep step) {
  SendResult result{step, driver_.LastErrno(), driver_.LastError()};
  lastFailure_ = result;
  CloseRemotePort();
  return result;
}

SendResult RemoteLink::OpenRemotePort(const StageReport& report) {
  if (report) report(SendStage::kOpening);
  WaitTicks(clock_, kOpenTicks);

  // COM1 to COM4 keep their own interrupt line (0); the user-defined port
  // is its base address with its line.
  int16_t irq = IsComPort(settings_.CommPort) ? int16_t{0} : settings_.IRQ;
  if (!driver_.SerialOpen(PortSelectorOf(settings_), irq, kDataBits, kParityNone, kStopBits, kBaud,
                          kNoFlowControl, kNoSystemExtension)) {
    return Fail(SendStep::kOpen);
  }
  driver_.SerialSetErrorMode(kErrorModeQuiet);
  PortOpen = true;
  if (!driver_.SerialSetDtr(0) || !driver_.SerialSetRts(1)) return Fail(SendStep::kOpenLines);
  return {};
}

void RemoteLink::CloseRemotePort() {
  if (!PortOpen) return;
  driver_.SerialClose();
  PortOpen = false;
}

[[gnu::hot]] bool RemoteLink::Drain(const StageReport& report) {
  // Whatever the remote says is read only to be dropped; there is no wait
  // for an answer.
  for (;;) {
    switch (driver_.SerialDataWaiting()) {
      case DataWaiting::kNone:
        return true;
      case DataWaiting::kError:
        return false;
      case DataWaiting::kSome:
        break;
    }
    if (report) report(SendStage::kReadingAck);
    if (driver_.SerialReadByte().status == ByteRead::Status::kError) return false;
  }
}

[[gnu::hot]] SendResult RemoteLink::SendFromBreak(uint8_t code, const StageReport& report,
                                                  bool& late) {
  auto stage = [&report](SendStage s) {
    if (report) report(s);
  };
  late = false;

  stage(SendStage::kWakingUp);
  if (!driver_.SerialSetBreak(1)) return Fail(SendStep::kBreak);
  late = WaitTicks(clock_, kBreakTicks) > kLateTicks;
  if (!driver_.SerialSetBreak(0)) return Fail(SendStep::kBreak);
  if (late) return {};
  if (!Drain(report)) return Fail(SendStep::kDrain);
  if (!driver_.SerialFlushInput()) return Fail(SendStep::kFlush);

  stage(SendStage::kSendingSex1);
  if (!driver_.SerialWrite(kSex1)) return Fail(SendStep::kWriteSex1);
  if ((late = WaitTicks(clock_, kByteTicks) > kLateTicks)) return {};
  if (!Drain(report)) return Fail(SendStep::kDrain);
  if (!driver_.SerialFlushInput()) return Fail(SendStep::kFlush);

  stage(SendStage::kSendingSex2);
  if (!driver_.SerialWrite(kSex2)) return Fail(SendStep::kWriteSex2);
  if ((late = WaitTicks(clock_, kByteTicks) > kLateTicks)) return {};
  if (!Drain(report)) return Fail(SendStep::kDrain);

  stage(SendStage::kSendingKeyCode);
  if (!driver_.SerialWrite(std::string(1, static_cast<char>(code)))) {
    return Fail(SendStep::kWriteKeyCode);
  }
  // Once the key code is out the remote has had all it needs: sending again
  // after a late wake here would press the key twice (POWER on, then off).
  WaitTicks(clock_, kByteTicks);
  return {};
}

[[gnu::hot]] SendResult RemoteLink::SendKeyCode(uint8_t code, const StageReport& report) {
  if (!PortOpen) {
    SendResult opened = OpenRemotePort(report);
    if (!opened.Ok()) return opened;
  }

  if (!driver_.SerialSetDtr(1) || !driver_.SerialSetRts(0) || !driver_.SerialFlushInput()) {
    return Fail(SendStep::kStartLines);
  }

  // A new break starts the remote afresh, whatever it made of the broken try.
  bool late = true;
  for (int tries = 0; late && tries < kTries; ++tries) {
    SendResult sent = SendFromBreak(code, report, late);
    if (!sent.Ok()) return sent;
  }

  // The wait at the end is not watched: the key is over by then, and a late
  // end only makes the line idle for longer.
  if (!driver_.SerialSetDtr(0)) return Fail(SendStep::kEndLines);
  WaitTicks(clock_, kEndTicks);

  if (late) return {SendStep::kTimingLost, 0, ""};
  if (report) report(SendStage::kSent);
  return {};
}

}  // namespace kova::link
