// The serial driver on Linux: a tty device through termios and ioctl.
#pragma once

#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/serial_driver.h"

namespace kova::link {

// Whether the character device `deviceMajor`:`deviceMinor` is a
// pseudo-terminal: a Unix98 slave (/dev/pts/N), the multiplexer /dev/ptmx, or
// a legacy BSD pty.
bool IsPseudoTerminalDevice(unsigned int deviceMajor, unsigned int deviceMinor);
// Whether `fd` is open on a pseudo-terminal.
bool IsPseudoTerminal(int fd);
// Whether a break or modem-line change that failed with `error` counts as
// done. Only a pseudo-terminal may say "not supported" (ENOTTY, EINVAL): it
// carries the bytes and nothing else. A serial device that says so cannot
// wake the remote, so there the answer is a failure like any other.
bool RefusalCountsAsDone(int error, bool pseudoTerminal);

class TermiosSerialDriver : public SerialDriver {
 public:
  struct Options {
    // The device file of COM1 to COM4 (1 to 4).
    std::function<std::string(int com)> comDevice = DefaultComDevice;
    // Where the system lists its ttys, each with a `port` file holding the
    // I/O base address in hexadecimal ("0x3F8").
    std::string sysfsTtyRoot = "/sys/class/tty";
    // The device file of a tty listed there by name ("ttyS5").
    std::function<std::string(const std::string& ttyName)> ttyDevice = DefaultTtyDevice;
    // Descriptors of terminals that are never a port: the one the program
    // draws on. The controlling terminal (/dev/tty) is refused as well.
    std::vector<int> refusedTerminals;
    // Whether the descriptor just opened is a pseudo-terminal; asked once at
    // the open. A test answers false to have a pty stand in for a serial
    // adapter that refuses the line changes.
    std::function<bool(int fd)> isPseudoTerminal = IsPseudoTerminal;
  };

  TermiosSerialDriver();
  explicit TermiosSerialDriver(Options options);
  ~TermiosSerialDriver() override;
  TermiosSerialDriver(const TermiosSerialDriver&) = delete;
  TermiosSerialDriver& operator=(const TermiosSerialDriver&) = delete;

  // KOVA_COM1 to KOVA_COM4 whenever set ("" when set but empty: no device),
  // else /dev/ttyS0 to /dev/ttyS3.
  static std::string DefaultComDevice(int com);
  // "/dev/" + the tty's name.
  static std::string DefaultTtyDevice(const std::string& ttyName);

  // The device file that `portSelector` names, or "" (with LastError set)
  // when there is none. 1 to 4 are COM1 to COM4; any other selector is an I/O
  // base address, found among the ttys of the system. A tty that is COM1 to
  // COM4 (ttyS0 to ttyS3) is opened under its COM name, so that a user-
  // defined port at a standard address is the same device as that COM port.
  std::string DeviceFor(int portSelector);

  bool SerialOpen(int portSelector, int16_t& irq, int dataBits, int parity, int stopBits,
                  int32_t speed, int flowControl, int systemExtension) override;
  void SerialSetErrorMode(int mode) override { errorMode_ = mode; }
  bool SerialSetDtr(int on) override;
  bool SerialSetRts(int on) override;
  bool SerialSetBreak(int on) override;
  bool SerialFlushInput() override;
  DataWaiting SerialDataWaiting() override;
  ByteRead SerialReadByte() override;
  bool SerialWrite(const std::string& bytes) override;
  void SerialClose() override;
  std::string SerialBanner() const override;
  std::string LastError() const override { return lastError_; }
  int LastErrno() const override { return lastErrno_; }

  bool IsOpen() const { return fd_ >= 0; }
  // The device file that is open, or "".
  const std::string& DevicePath() const { return devicePath_; }

 private:
  bool Fail(int error);
  // Whether `fd` is open on a terminal of refusedTerminals or on the
  // controlling terminal.
  bool IsOwnTerminal(int fd) const;
  bool SetModemLine(int line, int on);
  // The end of a break or modem-line change that failed with `error`: true
  // when it counts as done all the same, else a failure, read as
  // `refusalReason` when the device refused the change.
  bool TakeLineError(int error, const char* refusalReason);

  Options options_;
  int fd_ = -1;
  bool exclusive_ = false;       // exclusive mode is set and is ours to lift
  bool pseudoTerminal_ = false;  // the open device carries bytes only
  std::string devicePath_;
  struct termios saved_ {};
  int errorMode_ = 0;
  std::string lastError_;
  int lastErrno_ = 0;
};

}  // namespace kova::link
