#include "link/termios_serial_driver.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "link/terminating_signals.h"

namespace kova::link {
namespace {

// Short enough for the status line, which shows it on Shift+V.
constexpr char kBanner[] = "KOVA termios driver 1.0";
// The system says "Inappropriate ioctl for device", which is both obscure and
// one character too long for the status line.
constexpr char kNotATerminal[] = "Not a serial port";

// A COM port whose variable is set but empty has no device; the system's
// "No such device" would read as if a device had gone missing.
constexpr char kNoDevice[] = "No device configured";

// The standard I/O base addresses of COM1 to COM4.
constexpr int kStandardBase[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

// What a serial device that refuses a line change says in place of the
// system's "Inappropriate ioctl for device" or "Invalid argument", neither of
// which tells the user that the adapter is the trouble.
constexpr char kNoModemLines[] = "Port cannot set DTR or RTS";
constexpr char kNoBreak[] = "Port cannot send a break";

// Linux device numbers of the pseudo-terminals: Unix98 slaves take majors
// 136 to 143, the multiplexer /dev/ptmx is 5:2, BSD ptys are 2 (masters) and
// 3 (slaves).
constexpr unsigned int kUnix98SlaveFirstMajor = 136;
constexpr unsigned int kUnix98SlaveLastMajor = 143;
constexpr unsigned int kTtyAuxMajor = 5;
constexpr unsigned int kPtmxMinor = 2;
constexpr unsigned int kBsdMasterMajor = 2;
constexpr unsigned int kBsdSlaveMajor = 3;

// The answers of a device without modem-control lines or break: the tty layer
// says ENOTTY where the driver has no such operation, some drivers EINVAL.
bool NotSupportedByDevice(int error) { return error == ENOTTY || error == EINVAL; }

// The program stops and continues on SIGTSTP/SIGCONT without SA_RESTART, and
// the kernel ends some tty calls with EINTR whenever a signal is pending
// (starting a break is one, even under SA_RESTART). An interrupted call has
// done nothing yet, so it is simply made again. close() is the exception: it
// is never repeated.
template <typename Call>
int Retrying(Call call) {
  int rc;
  do {
    rc = call();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

int Ioctl(int fd, unsigned long request) {
  return Retrying([&] { return ioctl(fd, request); });
}

int Ioctl(int fd, unsigned long request, int* arg) {
  return Retrying([&] { return ioctl(fd, request, arg); });
}

int GetLine(int fd, struct termios& line) {
  return Retrying([&] { return tcgetattr(fd, &line); });
}

int SetLine(int fd, const struct termios& line) {
  return Retrying([&] { return tcsetattr(fd, TCSANOW, &line); });
}

speed_t SpeedCode(int32_t speed) {
  switch (speed) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B0;
  }
}

tcflag_t SizeFlag(int dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

// Which terminal `fd` is open on. The terminal itself is asked for its device
// number: /dev/tty's own file names no particular terminal, so its st_rdev
// would never match the terminal behind it. Anything else is told apart by
// its file.
struct TerminalIdentity {
  bool device = false;
  dev_t rdev = 0;
  dev_t dev = 0;
  ino_t ino = 0;

  friend bool operator==(const TerminalIdentity&, const TerminalIdentity&) = default;
};

std::optional<TerminalIdentity> IdentityOf(int fd) {
  TerminalIdentity identity;
  unsigned int number = 0;
  if (Retrying([&] { return ioctl(fd, TIOCGDEV, &number); }) == 0) {
    // The kernel's encoding of a device number: minor in bits 0-7 and 20-31,
    // major in bits 8-19.
    identity.device = true;
    identity.rdev =
        makedev((number & 0xfff00u) >> 8, (number & 0xffu) | ((number >> 12) & 0xfff00u));
    return identity;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  if (S_ISCHR(st.st_mode)) {
    identity.device = true;
    identity.rdev = st.st_rdev;
  } else {
    identity.dev = st.st_dev;
    identity.ino = st.st_ino;
  }
  return identity;
}

// The number n of a tty named "ttyS<n>", or -1 for any other name.
int SerialTtyNumber(const std::string& name) {
  if (name.size() < 5 || name.compare(0, 4, "ttyS") != 0) return -1;
  int number = 0;
  for (size_t i = 4; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || number > 100000) return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

// The line as it was before the open, except that closing must not drop DTR
// and RTS: no hang-up on close, and no speed 0, which hangs the line up at
// once (`speed` stands in for it).
struct termios RestoredLine(const struct termios& saved, speed_t speed) {
  struct termios restore = saved;
  restore.c_cflag &= ~HUPCL;
  if (cfgetospeed(&restore) == B0) cfsetospeed(&restore, speed);
  return restore;
}

}  // namespace

bool IsPseudoTerminalDevice(unsigned int deviceMajor, unsigned int deviceMinor) {
  if (deviceMajor >= kUnix98SlaveFirstMajor && deviceMajor <= kUnix98SlaveLastMajor) return true;
  if (deviceMajor == kTtyAuxMajor) return deviceMinor == kPtmxMinor;
  return deviceMajor == kBsdMasterMajor || deviceMajor == kBsdSlaveMajor;
}

bool IsPseudoTerminal(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  return IsPseudoTerminalDevice(major(st.st_rdev), minor(st.st_rdev));
}

bool RefusalCountsAsDone(int error, bool pseudoTerminal) {
  return pseudoTerminal && NotSupportedByDevice(error);
}

TermiosSerialDriver::TermiosSerialDriver() : TermiosSerialDriver(Options{}) {}

TermiosSerialDriver::TermiosSerialDriver(Options options) : options_(std::move(options)) {}

TermiosSerialDriver::~TermiosSerialDriver() { SerialClose(); }

std::string TermiosSerialDriver::DefaultComDevice(int com) {
  std::string variable = "KOVA_COM" + std::to_string(com);
  // A variable that is there names the device, even when it names none: an
  // empty one must not fall back to the machine's own port.
  if (const char* named = std::getenv(variable.c_str())) return named;
  return "/dev/ttyS" + std::to_string(com - 1);
}

std::string TermiosSerialDriver::DefaultTtyDevice(const std::string& ttyName) {
  return "/dev/" + ttyName;
}

std::string TermiosSerialDriver::DeviceFor(int portSelector) {
  if (portSelector >= 1 && portSelector <= 4) {
    std::string device = options_.comDevice(portSelector);
    if (device.empty()) {
      Fail(ENODEV);
      lastError_ = kNoDevice;
    }
    return device;
  }
  if (portSelector > 0) {
    // The lowest-numbered serial tty at that address, if the system lists one.
    int found = -1;
    std::string foundName;
    if (DIR* dir = opendir(options_.sysfsTtyRoot.c_str())) {
      while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        int number = SerialTtyNumber(name);
        if (number < 0 || (found >= 0 && number >= found)) continue;
        std::ifstream portFile(options_.sysfsTtyRoot + "/" + name + "/port");
        std::string text;
        if (!(portFile >> text)) continue;
        char* end = nullptr;
        unsigned long address = std::strtoul(text.c_str(), &end, 16);
        if (end == text.c_str() || *end != '\0') continue;
        if (address == static_cast<unsigned long>(portSelector)) {
          found = number;
          foundName = name;
        }
      }
      closedir(dir);
    }
    if (found >= 0 && found <= 3) return DeviceFor(found + 1);
    if (found >= 0) return options_.ttyDevice(foundName);
    for (int com = 1; com <= 4; ++com) {
      if (kStandardBase[com - 1] == portSelector) return DeviceFor(com);
    }
  }
  Fail(ENODEV);
  return "";
}

bool TermiosSerialDriver::SerialOpen(int portSelector, int16_t& irq, int dataBits, int parity,
                                     int stopBits, int32_t speed, int flowControl,
                                     int systemExtension) {
  // Linux finds a port by its device file; the interrupt line is its business.
  (void)irq;
  (void)systemExtension;
  SerialClose();
  // Only what this driver can set up exactly is accepted; parity and flow
  // control are always off on this line.
  if (dataBits < 5 || dataBits > 8 || parity != 0 || (stopBits != 1 && stopBits != 2) ||
      SpeedCode(speed) == B0 || flowControl != 0) {
    return Fail(EINVAL);
  }
  std::string path = DeviceFor(portSelector);
  if (path.empty()) return false;

  // Non-blocking, so that a modem line that is down cannot hang the open.
  int fd = Retrying([&] { return open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return Fail(errno);
  bool exclusive = false;
  auto abandon = [&](int error) {
    // Only our own exclusive mode is lifted: a refused open must leave the
    // program that holds the port alone.
    if (exclusive) Ioctl(fd, TIOCNXCL);
    signals::NotePortClosed(fd);
    close(fd);
    return Fail(error);
  };
  struct termios saved;
  if (GetLine(fd, saved) != 0) {
    int error = errno;
    abandon(error);
    if (error == ENOTTY) lastError_ = kNotATerminal;
    return false;
  }
  // Key bytes written into the terminal the program runs in would land on
  // the user's screen, and raw mode would be set under the program's feet.
  if (IsOwnTerminal(fd)) {
    abandon(ENOTTY);
    lastError_ = kNotATerminal;
    return false;
  }
  // Another program holding the port says "busy", not "try again".
  if (Retrying([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    return abandon(errno == EWOULDBLOCK ? EBUSY : errno);
  }
  // Exclusive mode keeps other users out, but not root: as root the open
  // succeeds on a port that another program holds exclusively, so ask.
  int heldExclusively = 0;
  if (Ioctl(fd, TIOCGEXCL, &heldExclusively) == 0 && heldExclusively != 0) {
    return abandon(EBUSY);
  }
  if (Ioctl(fd, TIOCEXCL) != 0) return abandon(errno);
  exclusive = true;
  // From here on the port is changed: a program killed at once must still
  // be able to put it back.
  signals::NotePortOpen(fd, RestoredLine(saved, SpeedCode(speed)), true);

  struct termios line = saved;
  line.c_iflag &=
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  line.c_oflag &= ~OPOST;
  line.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  line.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
  line.c_cflag |= SizeFlag(dataBits) | CLOCAL | CREAD | (stopBits == 2 ? CSTOPB : 0);
  line.c_cc[VMIN] = 0;
  line.c_cc[VTIME] = 0;
  cfsetispeed(&line, SpeedCode(speed));
  cfsetospeed(&line, SpeedCode(speed));
  if (SetLine(fd, line) != 0) return abandon(errno);

  int flags = Retrying([&] { return fcntl(fd, F_GETFL); });
  if (flags < 0 || Retrying([&] { return fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); }) != 0) {
    int error = errno;
    SetLine(fd, saved);
    return abandon(error);
  }
  // What arrived before the port was ours is not for us.
  Retrying([&] { return tcflush(fd, TCIFLUSH); });

  fd_ = fd;
  exclusive_ = true;
  // Once for the whole time the port is open: the device cannot change.
  pseudoTerminal_ = options_.isPseudoTerminal(fd);
  saved_ = saved;
  devicePath_ = path;
  if (!SetModemLine(TIOCM_DTR | TIOCM_RTS, 1)) {
    // The close must not put its own reason in place of the line's.
    const std::string reason = lastError_;
    const int error = lastErrno_;
    SerialClose();
    lastError_ = reason;
    lastErrno_ = error;
    return false;
  }
  return true;
}

bool TermiosSerialDriver::IsOwnTerminal(int fd) const {
  std::optional<TerminalIdentity> port = IdentityOf(fd);
  if (!port) return false;
  for (int screen : options_.refusedTerminals) {
    if (IdentityOf(screen) == port) return true;
  }
  // Without a controlling terminal /dev/tty cannot be opened: nothing to
  // refuse then.
  int controlling =
      Retrying([] { return open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (controlling < 0) return false;
  bool same = IdentityOf(controlling) == port;
  close(controlling);
  return same;
}

[[gnu::hot]] bool TermiosSerialDriver::SetModemLine(int line, int on) {
  if (fd_ < 0) return Fail(EBADF);
  if (Ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0) return true;
  return TakeLineError(errno, kNoModemLines);
}

bool TermiosSerialDriver::TakeLineError(int error, const char* refusalReason) {
  if (RefusalCountsAsDone(error, pseudoTerminal_)) return true;
  Fail(error);
  if (NotSupportedByDevice(error)) lastError_ = refusalReason;
  return false;
}

[[gnu::hot]] bool TermiosSerialDriver::SerialSetDtr(int on) { return SetModemLine(TIOCM_DTR, on); }

[[gnu::hot]] bool TermiosSerialDriver::SerialSetRts(int on) { return SetModemLine(TIOCM_RTS, on); }

[[gnu::hot]] bool TermiosSerialDriver::SerialSetBreak(int on) {
  if (fd_ < 0) return Fail(EBADF);
  // TIOCSBRK holds the break until TIOCCBRK, so its length is the caller's
  // wait; tcsendbreak has no length short enough.
  if (Ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0) return true;
  return TakeLineError(errno, kNoBreak);
}

[[gnu::hot]] bool TermiosSerialDriver::SerialFlushInput() {
  if (fd_ < 0) return Fail(EBADF);
  if (Retrying([&] { return tcflush(fd_, TCIFLUSH); }) == 0) return true;
  return Fail(errno);
}

[[gnu::hot]] DataWaiting TermiosSerialDriver::SerialDataWaiting() {
  if (fd_ < 0) {
    Fail(EBADF);
    return DataWaiting::kError;
  }
  int waiting = 0;
  if (Ioctl(fd_, FIONREAD, &waiting) != 0) {
    Fail(errno);
    return DataWaiting::kError;
  }
  return waiting > 0 ? DataWaiting::kSome : DataWaiting::kNone;
}

ByteRead TermiosSerialDriver::SerialReadByte() {
  using Status = ByteRead::Status;
  if (fd_ < 0) {
    Fail(EBADF);
    return {Status::kError, 0};
  }
  uint8_t byte = 0;
  for (;;) {
    // VMIN = 0 and VTIME = 0: read returns 0 at once when nothing is there.
    ssize_t got = read(fd_, &byte, 1);
    if (got == 1) return {Status::kByte, byte};
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN) {
      Fail(errno);
      return {Status::kError, 0};
    }
    return {Status::kNone, 0};
  }
}

[[gnu::hot]] bool TermiosSerialDriver::SerialWrite(const std::string& bytes) {
  if (fd_ < 0) return Fail(EBADF);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd_, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) return Fail(errno);
    // The output buffer is full: wait until the line takes more.
    struct pollfd ready = {fd_, POLLOUT, 0};
    if (poll(&ready, 1, -1) < 0 && errno != EINTR) return Fail(errno);
    if (ready.revents & (POLLERR | POLLNVAL)) return Fail(EIO);
  }
  return true;
}

void TermiosSerialDriver::SerialClose() {
  if (fd_ < 0) return;
  // A break left on by a sequence that stopped half way must not outlive us.
  Ioctl(fd_, TIOCCBRK);
  // The exclusive mode would outlive us while anyone else keeps the tty open;
  // only our own is lifted, never another program's.
  if (exclusive_) Ioctl(fd_, TIOCNXCL);
  exclusive_ = false;
  struct termios now;
  const speed_t speed = GetLine(fd_, now) == 0 ? cfgetospeed(&now) : B4800;
  // At once rather than after draining: a key ends with the line idle for
  // four ticks, so nothing is left to send, and a port whose output cannot
  // drain must not hang the close.
  if (SetLine(fd_, RestoredLine(saved_, speed)) != 0) Fail(errno);
  signals::NotePortClosed(fd_);
  close(fd_);
  fd_ = -1;
  pseudoTerminal_ = false;
  devicePath_.clear();
}

std::string TermiosSerialDriver::SerialBanner() const { return kBanner; }

bool TermiosSerialDriver::Fail(int error) {
  lastError_ = std::strerror(error);
  lastErrno_ = error;
  return false;
}

}  // namespace kova::link
