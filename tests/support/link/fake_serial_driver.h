// A serial driver for tests: records every call with the tick at which it was
// made, delivers scripted bytes at scripted ticks and fails where told to.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "link/serial_driver.h"
#include "link/tick_clock.h"

namespace kova::link {

enum class SerialOp {
  kOpen,
  kSetErrorMode,
  kSetDtr,
  kSetRts,
  kSetBreak,
  kFlushInput,
  kDataWaiting,
  kReadByte,
  kWrite,
  kClose,
};

struct SerialCall {
  SerialOp op;
  int32_t tick;           // the clock's count when the call was made
  std::vector<int> args;  // the arguments; SerialOpen's irq by its value
  std::string bytes;      // what SerialWrite was given
  int result = 0;         // SerialDataWaiting: 1 or 0; SerialReadByte: the byte
  bool ok = true;         // false when the call failed

  // "SerialSetDtr(1)", "SerialWrite(BC)", "SerialReadByte() = 06", with
  // " failed" after a failure.
  std::string Describe() const;
};

class FakeSerialDriver : public SerialDriver {
 public:
  explicit FakeSerialDriver(TickClock& clock) : clock_(clock) {}

  // Every call so far.
  const std::vector<SerialCall>& Calls() const { return calls_; }
  // Each call described, after its tick: "@1007 SerialSetDtr(1)".
  std::vector<std::string> Log() const;
  // Each call described, without ticks.
  std::vector<std::string> Ops() const;
  void ClearCalls() { calls_.clear(); }

  // Bytes that arrive now, or when the clock's count reaches `tick` (within
  // the coming day). Opening the port discards what has arrived by then.
  void Arrive(const std::string& bytes);
  void ArriveAt(int32_t tick, const std::string& bytes);
  // The far end answers every byte written with `answer` (nullopt: silent).
  void AnswerEachWrite(std::optional<uint8_t> answer) { answer_ = answer; }

  // SerialOpen fails with `reason` until ClearFailures.
  void FailOpen(const std::string& reason) { openFailure_ = reason; }
  // The `nth` call of `op` from now on, and every later one, fails with
  // `reason` until ClearFailures.
  void FailFrom(SerialOp op, int nth, const std::string& reason);
  // The same, counting the line operations and writes together: SetDtr,
  // SetRts, SetBreak, FlushInput and Write.
  void FailLineOpsFrom(int nth, const std::string& reason);
  void ClearFailures();

  bool IsOpen() const { return open_; }
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  bool Break() const { return break_; }
  int ErrorMode() const { return errorMode_; }
  // Every byte written while the port was open, in order.
  const std::string& Written() const { return written_; }
  // Bytes that have arrived and are not yet read or discarded.
  size_t Buffered();

  bool SerialOpen(int portSelector, int16_t& irq, int dataBits, int parity, int stopBits,
                  int32_t speed, int flowControl, int systemExtension) override;
  void SerialSetErrorMode(int mode) override;
  bool SerialSetDtr(int on) override;
  bool SerialSetRts(int on) override;
  bool SerialSetBreak(int on) override;
  bool SerialFlushInput() override;
  DataWaiting SerialDataWaiting() override;
  ByteRead SerialReadByte() override;
  bool SerialWrite(const std::string& bytes) override;
  void SerialClose() override;
  std::string SerialBanner() const override { return "Fake serial driver"; }
  std::string LastError() const override { return lastError_; }
  // The fake's failures carry a reason only.
  int LastErrno() const override { return 0; }

 private:
  struct Arrival {
    int64_t at;  // in ticks since the driver first looked at the clock
    uint8_t byte;
  };
  struct Failure {
    std::optional<SerialOp> op;  // nullopt: any line operation
    int callsLeft;               // calls to let through before failing
    std::string reason;
  };

  // Ticks since the first look at the clock; follows the count across midnight.
  int64_t Now();
  // Moves the bytes whose time has come into the receive buffer.
  void Deliver();
  SerialCall& Record(SerialOp op, std::vector<int> args);
  // Whether this call is to fail; sets the call's outcome and LastError.
  bool Fails(SerialCall& call);

  TickClock& clock_;
  bool started_ = false;
  int32_t lastCount_ = 0;
  int64_t now_ = 0;

  std::vector<SerialCall> calls_;
  std::vector<Arrival> pending_;
  std::deque<uint8_t> received_;
  std::optional<uint8_t> answer_;
  std::optional<std::string> openFailure_;
  std::vector<Failure> failures_;

  bool open_ = false;
  bool dtr_ = false;
  bool rts_ = false;
  bool break_ = false;
  int errorMode_ = -1;
  std::string written_;
  std::string lastError_;
};

}  // namespace kova::link
