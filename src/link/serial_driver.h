// The serial-port driver the remote link talks through.
#pragma once

#include <cstdint>
#include <string>

// The remote link lives in kova::link rather than a namespace of its own at
// the top: <unistd.h> declares a function ::link, and the two cannot share
// the global name.
namespace kova::link {

// What SerialDataWaiting finds in the receive buffer.
enum class DataWaiting {
  kNone,   // nothing received
  kSome,   // at least one byte to read
  kError,  // the buffer could not be asked (LastError says why)
};

// What SerialReadByte gives: a byte (which may be 0), nothing, or a failure.
struct ByteRead {
  enum class Status { kByte, kNone, kError };
  Status status = Status::kNone;
  uint8_t byte = 0;

  friend bool operator==(const ByteRead&, const ByteRead&) = default;
};

// One serial port at a time. Operations that touch the line return false on a
// failure and leave the system's reason in LastError(); the key protocol uses
// that to report a port that cannot be opened or a device that went away.
class SerialDriver {
 public:
  virtual ~SerialDriver() = default;

  // Port selector 1-4: COM1-COM4 (`irq` 0 keeps the standard line). Any other
  // selector is a base I/O address with `irq` its interrupt line. The program
  // always passes 8 data bits, parity 0, 1 stop bit, 4800 baud, flow control
  // 0, system extension 0. DTR and RTS are asserted when it returns.
  virtual bool SerialOpen(int portSelector, int16_t& irq, int dataBits, int parity, int stopBits,
                          int32_t speed, int flowControl, int systemExtension) = 0;
  // 0: lost carrier and failed writes raise nothing.
  virtual void SerialSetErrorMode(int mode) = 0;
  virtual bool SerialSetDtr(int on) = 0;
  virtual bool SerialSetRts(int on) = 0;
  virtual bool SerialSetBreak(int on) = 0;
  virtual bool SerialFlushInput() = 0;
  virtual DataWaiting SerialDataWaiting() = 0;
  // The oldest received byte; kNone at once when none is waiting.
  virtual ByteRead SerialReadByte() = 0;
  // Hands every byte to the line; returns when the last one is handed over.
  virtual bool SerialWrite(const std::string& bytes) = 0;
  // Releases the port and puts its line settings back, DTR and RTS as last set.
  virtual void SerialClose() = 0;
  // The driver's identification text.
  virtual std::string SerialBanner() const = 0;
  // The system's reason for the last failure ("Permission denied", ...).
  virtual std::string LastError() const = 0;
  // The errno of the last failure; 0 when it had none (a path that names no
  // device at all, say).
  virtual int LastErrno() const = 0;
};

}  // namespace kova::link
