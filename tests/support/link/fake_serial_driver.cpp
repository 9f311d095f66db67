/*
 * Plays a serial port in memory, timed by the test's clock. Each Serial call is first recorded
 * with its tick, then checked by Fails against the armed failures and the open state, and only
 * then changes the line states or the buffers. Incoming bytes wait in pending_ with a due time
 * until Deliver moves them to received_, where reads find them. SerialSetErrorMode and SerialClose
 * skip the check and cannot fail.
 */
#include "link/fake_serial_driver.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kova::link {
namespace {

constexpr char kNotOpen[] = "Bad file descriptor";

const char* OpName(SerialOp op) {
  switch (op) {
    case SerialOp::kOpen:
      return "SerialOpen";
    case SerialOp::kSetErrorMode:
      return "SerialSetErrorMode";
    case SerialOp::kSetDtr:
      return "SerialSetDtr";
    case SerialOp::kSetRts:
      return "SerialSetRts";
    case SerialOp::kSetBreak:
      return "SerialSetBreak";
    case SerialOp::kFlushInput:
      return "SerialFlushInput";
    case SerialOp::kDataWaiting:
      return "SerialDataWaiting";
    case SerialOp::kReadByte:
      return "SerialReadByte";
    case SerialOp::kWrite:
      return "SerialWrite";
    case SerialOp::kClose:
      return "SerialClose";
  }
  return "?";
}

// These are the calls that a failure armed by FailLineOpsFrom counts. Opening, closing, polling
// and reading do not use up its count.
bool IsLineOp(SerialOp op) {
  return op == SerialOp::kSetDtr || op == SerialOp::kSetRts || op == SerialOp::kSetBreak ||
         op == SerialOp::kFlushInput || op == SerialOp::kWrite;
}

std::string Hex(const std::string& bytes) {
  std::string text;
  // Two hex digits and the closing zero fit. The loop's unsigned char matters: a negative char
  // would be widened and print as FFFFFFxx, cut to fit.
  char digits[4];
  for (unsigned char byte : bytes) {
    if (!text.empty()) text += ' ';
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

}  // namespace

// A write shows its bytes in hex, so bytes 0x0E and 0x41 give "SerialWrite(0E 41)". The other
// calls show their arguments in decimal, and a failed call ends in " failed" without a result.
std::string SerialCall::Describe() const {
  std::string text = OpName(op);
  text += '(';
  if (op == SerialOp::kWrite) {
    text += Hex(bytes);
  } else {
    for (size_t i = 0; i < args.size(); ++i) {
      if (i > 0) text += ", ";
      text += std::to_string(args[i]);
    }
  }
  text += ')';
  if (ok && op == SerialOp::kDataWaiting) text += result ? " = 1" : " = 0";
  if (ok && op == SerialOp::kReadByte)
    text += " = " + Hex(std::string(1, static_cast<char>(result)));
  if (!ok) text += " failed";
  return text;
}

std::vector<std::string> FakeSerialDriver::Log() const {
  std::vector<std::string> lines;
  for (const SerialCall& call : calls_) {
    lines.push_back("@" + std::to_string(call.tick) + " " + call.Describe());
  }
  return lines;
}

std::vector<std::string> FakeSerialDriver::Ops() const {
  std::vector<std::string> lines;
  for (const SerialCall& call : calls_) lines.push_back(call.Describe());
  return lines;
}

// Turns the clock's 32-bit count into a 64-bit time that due times can be compared with, by adding
// the distance from the count seen last. The first call only notes where the count stands: counts
// of 100 and then 118 move now_ by 18.
int64_t FakeSerialDriver::Now() {
  int32_t count = clock_.Ticks();
  if (started_) now_ += TicksAhead(lastCount_, count);
  started_ = true;
  lastCount_ = count;
  return now_;
}

void FakeSerialDriver::Arrive(const std::string& bytes) { ArriveAt(clock_.Ticks(), bytes); }

void FakeSerialDriver::ArriveAt(int32_t tick, const std::string& bytes) {
  int64_t at = Now() + TicksAhead(lastCount_, tick);
  // All bytes of one call share one due time and become readable together.
  for (unsigned char byte : bytes) pending_.push_back({at, byte});
  // Stable, so that bytes due at the same tick keep their order.
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
}

// Nothing runs in the background, so whatever looks at or clears received_ calls this first. It
// can stop at the first byte not yet due because pending_ is kept sorted by time.
void FakeSerialDriver::Deliver() {
  int64_t now = Now();
  auto due = pending_.begin();
  while (due != pending_.end() && due->at <= now) {
    received_.push_back(due->byte);
    ++due;
  }
  pending_.erase(pending_.begin(), due);
}

size_t FakeSerialDriver::Buffered() {
  Deliver();
  return received_.size();
}

void FakeSerialDriver::FailFrom(SerialOp op, int nth, const std::string& reason) {
  // nth counts from 1 and the stored number is how many calls still pass: 3 lets two through and
  // fails the third and those after it. 0 and 1 both fail the very next call.
  failures_.push_back({op, std::max(nth - 1, 0), reason});
}

void FakeSerialDriver::FailLineOpsFrom(int nth, const std::string& reason) {
  // No operation is named, which makes Fails match by IsLineOp, with one count shared by all those
  // operations.
  failures_.push_back({std::nullopt, std::max(nth - 1, 0), reason});
}

void FakeSerialDriver::ClearFailures() {
  openFailure_.reset();
  failures_.clear();
}

SerialCall& FakeSerialDriver::Record(SerialOp op, std::vector<int> args) {
  int32_t tick = clock_.Ticks();
  // The call is entered as successful before its outcome is known. Callers correct ok and result
  // through the returned reference, and finish with it before they record another call.
  calls_.push_back(SerialCall{op, tick, std::move(args), {}, 0, true});
  return calls_.back();
}

bool FakeSerialDriver::Fails(SerialCall& call) {
  bool fails = false;
  std::string reason;
  // The loop goes on after a match so that the other failures still count this call. Of several
  // that are due, the one armed first gives the reason. One that has run out stays at 0 and keeps
  // failing calls until ClearFailures.
  for (Failure& failure : failures_) {
    bool counts = failure.op ? *failure.op == call.op : IsLineOp(call.op);
    if (!counts) continue;
    if (failure.callsLeft > 0) {
      --failure.callsLeft;
    } else if (!fails) {
      fails = true;
      reason = failure.reason;
    }
  }
  // An armed failure's reason wins over the closed port's. Opening is exempt, since it is what
  // makes the port open.
  if (!fails && call.op != SerialOp::kOpen && !open_) {
    fails = true;
    reason = kNotOpen;
  }
  if (fails) {
    call.ok = false;
    lastError_ = reason;
  }
  return fails;
}

bool FakeSerialDriver::SerialOpen(int portSelector, int16_t& irq, int dataBits, int parity,
                                  int stopBits, int32_t speed, int flowControl,
                                  int systemExtension) {
  SerialCall& call =
      Record(SerialOp::kOpen, {portSelector, irq, dataBits, parity, stopBits,
                               static_cast<int>(speed), flowControl, systemExtension});
  // This is tested before Fails, so an open refused here does not use up the count of an armed
  // failure.
  if (openFailure_) {
    call.ok = false;
    lastError_ = *openFailure_;
    return false;
  }
  if (Fails(call)) return false;
  open_ = true;
  dtr_ = true;
  rts_ = true;
  break_ = false;
  // Bytes already due are moved over first so that the clear drops them too. Those due later stay
  // in pending_ and arrive on the open port.
  Deliver();
  received_.clear();
  return true;
}

void FakeSerialDriver::SerialSetErrorMode(int mode) {
  Record(SerialOp::kSetErrorMode, {mode});
  errorMode_ = mode;
}

bool FakeSerialDriver::SerialSetDtr(int on) {
  SerialCall& call = Record(SerialOp::kSetDtr, {on});
  if (Fails(call)) return false;
  // The state changes only after the failure check, so a failed call leaves the line as it was.
  // The RTS and break calls do the same.
  dtr_ = on != 0;
  return true;
}

bool FakeSerialDriver::SerialSetRts(int on) {
  SerialCall& call = Record(SerialOp::kSetRts, {on});
  if (Fails(call)) return false;
  rts_ = on != 0;
  return true;
}

bool FakeSerialDriver::SerialSetBreak(int on) {
  SerialCall& call = Record(SerialOp::kSetBreak, {on});
  if (Fails(call)) return false;
  break_ = on != 0;
  return true;
}

bool FakeSerialDriver::SerialFlushInput() {
  SerialCall& call = Record(SerialOp::kFlushInput, {});
  if (Fails(call)) return false;
  // Without this, a byte that was due before the flush but not yet moved would turn up in the next
  // read.
  Deliver();
  received_.clear();
  return true;
}

DataWaiting FakeSerialDriver::SerialDataWaiting() {
  SerialCall& call = Record(SerialOp::kDataWaiting, {});
  if (Fails(call)) return DataWaiting::kError;
  Deliver();
  call.result = received_.empty() ? 0 : 1;
  return call.result != 0 ? DataWaiting::kSome : DataWaiting::kNone;
}

ByteRead FakeSerialDriver::SerialReadByte() {
  SerialCall& call = Record(SerialOp::kReadByte, {});
  if (Fails(call)) return {ByteRead::Status::kError, 0};
  Deliver();
  if (received_.empty()) return {ByteRead::Status::kNone, 0};
  uint8_t byte = received_.front();
  received_.pop_front();
  call.result = byte;
  return {ByteRead::Status::kByte, byte};
}

bool FakeSerialDriver::SerialWrite(const std::string& bytes) {
  SerialCall& call = Record(SerialOp::kWrite, {});
  // The bytes are stored before the failure check, so the log shows what a failed write tried to
  // send. written_ gets only what succeeded.
  call.bytes = bytes;
  if (Fails(call)) return false;
  written_ += bytes;
  if (answer_) {
    // The set answer arrives once for each byte written, at the current tick: a write of three
    // bytes leaves three answers ready for the next read.
    for (size_t i = 0; i < bytes.size(); ++i) Arrive(std::string(1, static_cast<char>(*answer_)));
  }
  return true;
}

void FakeSerialDriver::SerialClose() {
  Record(SerialOp::kClose, {});
  // The buffers and the DTR and RTS states stay as they are. The next successful open sets both
  // lines on and clears received_.
  open_ = false;
  break_ = false;
}

}  // namespace kova::link
