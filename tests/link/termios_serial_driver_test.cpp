#include "link/termios_serial_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "link/remote_link.h"
#include "link/status_texts.h"
#include "link/terminating_signals.h"
#include "link/virtual_tick_clock.h"
#include "pty_pair.h"

namespace kova::link {
namespace {

namespace fs = std::filesystem;

// Every test here works on a pseudo-terminal: the machine's own serial ports
// are never touched. COM1 is the pty, the other COM ports name files that do
// not exist.
class TermiosSerialDriverTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty.Ok()); }

  TermiosSerialDriver::Options OnPty() {
    TermiosSerialDriver::Options options;
    std::string slave = pty.SlavePath();
    options.comDevice = [slave](int com) {
      return com == 1 ? slave : "/nonexistent/kova-test-com" + std::to_string(com);
    };
    options.sysfsTtyRoot = "/nonexistent/kova-test-sysfs";
    options.ttyDevice = [](const std::string& name) { return "/nonexistent/" + name; };
    return options;
  }

  bool OpenCom(TermiosSerialDriver& driver, int port = 1) {
    int16_t irq = 0;
    return driver.SerialOpen(port, irq, 8, 0, 1, 4800, 0, 0);
  }

  PtyPair pty;
};

TEST_F(TermiosSerialDriverTest, OpensRaw4800EightNoneOneWithoutFlowControl) {
  TermiosSerialDriver driver(OnPty());
  ASSERT_TRUE(OpenCom(driver)) << driver.LastError();
  EXPECT_EQ(driver.DevicePath(), pty.SlavePath());

  struct termios line = pty.Line();
  EXPECT_EQ(cfgetospeed(&line), B4800);
  EXPECT_EQ(cfgetispeed(&line), B4800);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(line.c_cflag & PARENB);
  EXPECT_FALSE(line.c_cflag & CSTOPB);
  EXPECT_TRUE(line.c_cflag & CLOCAL);
  EXPECT_TRUE(line.c_cflag & CREAD);
  EXPECT_FALSE(line.c_cflag & CRTSCTS);
  EXPECT_FALSE(line.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP));
  EXPECT_FALSE(line.c_oflag & OPOST);
  EXPECT_FALSE(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_EQ(line.c_cc[VMIN], 0);
  EXPECT_EQ(line.c_cc[VTIME], 0);
}

TEST_F(TermiosSerialDriverTest, LineChangesAPtyCannotMakeAreNoFailure) {
  TermiosSerialDriver driver(OnPty());
  ASSERT_TRUE(OpenCom(driver));
  EXPECT_TRUE(driver.SerialSetDtr(1));
  EXPECT_TRUE(driver.SerialSetRts(0));
  EXPECT_TRUE(driver.SerialSetBreak(1));
  EXPECT_TRUE(driver.SerialSetBreak(0));
  EXPECT_TRUE(driver.SerialSetDtr(0));
}

TEST_F(TermiosSerialDriverTest, BytesReachTheFarEndInOrderAndUnchanged) {
  TermiosSerialDriver driver(OnPty());
  ASSERT_TRUE(OpenCom(driver));
  // Line ends, XON/XOFF and a zero byte would all be changed or swallowed on
  // a line that is not raw.
  std::string bytes("\xBC\xBC\x0E\n\r\x11\x13\x00\xFF\x03", 10);
  for (char byte : bytes) ASSERT_TRUE(driver.SerialWrite(std::string(1, byte)));
  std::string block(3000, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(driver.SerialWrite(block));
  EXPECT_EQ(pty.ReadAtMaster(bytes.size() + block.size()), bytes + block);
}

TEST_F(TermiosSerialDriverTest, ReceivedBytesAreWaitingReadOneByOneAndFlushed) {
  TermiosSerialDriver driver(OnPty());
  ASSERT_TRUE(OpenCom(driver));
  EXPECT_EQ(driver.SerialDataWaiting(), DataWaiting::kNone);
  EXPECT_EQ(driver.SerialReadByte(),
            (ByteRead{ByteRead::Status::kNone, 0}));  // empty: returns at once with 0

  std::string answer("\x06\r\n\x11\x13\x15", 6);
  ASSERT_TRUE(pty.SendToSlave(answer));
  std::string got;
  while (driver.SerialDataWaiting() == DataWaiting::kSome) {
    got += static_cast<char>(driver.SerialReadByte().byte);
  }
  EXPECT_EQ(got, answer);
  EXPECT_EQ(driver.SerialReadByte(), (ByteRead{ByteRead::Status::kNone, 0}));

  ASSERT_TRUE(pty.SendToSlave("\x06\x06\x06"));
  EXPECT_EQ(driver.SerialDataWaiting(), DataWaiting::kSome);
  EXPECT_TRUE(driver.SerialFlushInput());
  EXPECT_EQ(driver.SerialDataWaiting(), DataWaiting::kNone);
}

TEST_F(TermiosSerialDriverTest, BytesFromBeforeTheOpenAreDiscarded) {
  // A whole line: the terminal is still in line mode until the driver opens it.
  ASSERT_TRUE(pty.SendToSlave("stale\n"));
  TermiosSerialDriver driver(OnPty());
  ASSERT_TRUE(OpenCom(driver));
  EXPECT_EQ(driver.SerialDataWaiting(), DataWaiting::kNone);
}

int ExclusiveMode(int fd) {
  int exclusive = -1;
  ioctl(fd, TIOCGEXCL, &exclusive);
  return exclusive;
}

TEST_F(TermiosSerialDriverTest, PortInUseIsRefusedUntilReleased) {
  TermiosSerialDriver first(OnPty());
  TermiosSerialDriver second(OnPty());
  ASSERT_TRUE(OpenCom(first));
  EXPECT_EQ(ExclusiveMode(pty.Slave()), 1);
  EXPECT_FALSE(OpenCom(second));
  EXPECT_EQ(second.LastError(), "Device or resource busy");
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(ExclusiveMode(pty.Slave()), 1);  // the refused open left it alone

  // Exclusive mode would outlast the close while the simulator, say, keeps
  // the terminal open, and lock the next open out.
  first.SerialClose();
  EXPECT_EQ(ExclusiveMode(pty.Slave()), 0);
  EXPECT_TRUE(OpenCom(second)) << second.LastError();
}

// Root opens a tty that another program holds exclusively: the kernel lets
// it, so the driver has to ask, and must not lift the other program's hold.
TEST_F(TermiosSerialDriverTest, PortHeldExclusivelyByAnotherProgramIsBusyEvenForRoot) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: for other users the kernel itself refuses the open";
  }
  ASSERT_EQ(ioctl(pty.Slave(), TIOCEXCL), 0);
  {
    TermiosSerialDriver driver(OnPty());
    EXPECT_FALSE(OpenCom(driver));
    EXPECT_EQ(driver.LastError(), "Device or resource busy");
    EXPECT_EQ(driver.LastErrno(), EBUSY);
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_EQ(ExclusiveMode(pty.Slave()), 1);
  }
  EXPECT_EQ(ExclusiveMode(pty.Slave()), 1);  // still held after the driver is gone
  ASSERT_EQ(ioctl(pty.Slave(), TIOCNXCL), 0);

  TermiosSerialDriver driver(OnPty());
  ASSERT_TRUE(OpenCom(driver)) << driver.LastError();
  EXPECT_EQ(ExclusiveMode(pty.Slave()), 1);
  driver.SerialClose();
  EXPECT_EQ(ExclusiveMode(pty.Slave()), 0);  // our own hold is lifted
}

// The terminal the program draws on, under any name: taking it as the port
// would write key bytes onto the screen and put it in the port's line mode.
TEST_F(TermiosSerialDriverTest, TheTerminalDrawnOnIsNotAPort) {
  struct termios before = pty.Line();
  before.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &before), 0);
  fs::path link = fs::temp_directory_path() / ("kova-screen-" + std::to_string(getpid()));
  fs::create_symlink(pty.SlavePath(), link);
  PtyPair other;
  ASSERT_TRUE(other.Ok());

  for (const std::string& path : {pty.SlavePath(), link.string()}) {
    TermiosSerialDriver::Options options = OnPty();
    options.comDevice = [path](int) { return path; };
    options.refusedTerminals = {other.Slave(), pty.Slave()};
    TermiosSerialDriver driver(options);
    EXPECT_FALSE(OpenCom(driver)) << path;
    EXPECT_EQ(driver.LastError(), "Not a serial port") << path;
    EXPECT_EQ(driver.LastErrno(), ENOTTY) << path;
    EXPECT_FALSE(driver.IsOpen());
  }
  fs::remove(link);
  struct termios after = pty.Line();
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_EQ(ExclusiveMode(pty.Slave()), 0);

  // A terminal that is only listed elsewhere is a port like any other.
  TermiosSerialDriver::Options options = OnPty();
  options.refusedTerminals = {other.Slave()};
  TermiosSerialDriver driver(options);
  EXPECT_TRUE(OpenCom(driver)) << driver.LastError();
}

// The controlling terminal, named by /dev/tty or by its own name. The child
// makes the pty its controlling terminal in a session of its own, so the
// terminal the tests run in is never touched.
TEST_F(TermiosSerialDriverTest, TheControllingTerminalIsNotAPort) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setsid() < 0 || ioctl(pty.Slave(), TIOCSCTTY, 0) != 0) _exit(100);
    int status = 0;
    int bit = 1;
    for (const std::string& path : {std::string("/dev/tty"), pty.SlavePath()}) {
      TermiosSerialDriver::Options options = OnPty();
      options.comDevice = [path](int) { return path; };
      TermiosSerialDriver driver(options);
      int16_t irq = 0;
      if (driver.SerialOpen(1, irq, 8, 0, 1, 4800, 0, 0) ||
          driver.LastError() != "Not a serial port") {
        status |= bit;
      }
      bit <<= 1;
    }
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 100) << "the pty could not become the controlling terminal";
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "/dev/tty was opened as the port";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the controlling terminal was opened by its name";
}

TEST_F(TermiosSerialDriverTest, CloseRestoresTheLineButKeepsTheModemLinesUp) {
  struct termios before = pty.Line();
  cfsetospeed(&before, B9600);
  cfsetispeed(&before, B9600);
  before.c_lflag |= ICANON | ECHO;
  before.c_cflag |= HUPCL;
  ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &before), 0);

  TermiosSerialDriver driver(OnPty());
  ASSERT_TRUE(OpenCom(driver));
  ASSERT_EQ(cfgetospeed(&(before = pty.Line())), B4800);
  driver.SerialClose();
  EXPECT_FALSE(driver.IsOpen());

  struct termios after = pty.Line();
  EXPECT_EQ(cfgetospeed(&after), B9600);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  // Hanging up on close would drop DTR and RTS.
  EXPECT_FALSE(after.c_cflag & HUPCL);
}

// A program that must die at once (a second signal during its clean-up)
// puts the port back from the signal handler: the modes it found and no
// exclusive flag, which would otherwise refuse every later open while anyone
// else keeps the device open. A port closed in order is not touched again.
TEST_F(TermiosSerialDriverTest, PortsArePutBackInAnEmergencyOnlyWhileOpen) {
  struct termios before = pty.Line();
  before.c_lflag |= ICANON | ECHO;
  cfsetospeed(&before, B9600);
  ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &before), 0);
  TermiosSerialDriver driver(OnPty());
  ASSERT_TRUE(OpenCom(driver));
  ASSERT_TRUE(driver.SerialSetBreak(1));
  int exclusive = 0;
  ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
  ASSERT_NE(exclusive, 0);

  signals::ReleasePortsNow();
  ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  const struct termios after = pty.Line();
  EXPECT_EQ(cfgetospeed(&after), B9600);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  driver.SerialClose();

  // Closed in order: what the device is set to afterwards is someone else's.
  ASSERT_TRUE(OpenCom(driver));
  driver.SerialClose();
  struct termios later = pty.Line();
  later.c_lflag &= ~ECHO;
  ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &later), 0);
  signals::ReleasePortsNow();
  EXPECT_EQ(pty.Line().c_lflag & ECHO, 0u);
}

TEST_F(TermiosSerialDriverTest, OpenFailuresGiveTheSystemsReason) {
  TermiosSerialDriver driver(OnPty());
  EXPECT_FALSE(OpenCom(driver, 2));
  EXPECT_EQ(driver.LastError(), "No such file or directory");
  EXPECT_FALSE(driver.IsOpen());

  // Settings this line cannot have are refused, not half applied.
  int16_t irq = 0;
  EXPECT_FALSE(driver.SerialOpen(1, irq, 8, 2, 1, 4800, 0, 0));
  EXPECT_EQ(driver.LastError(), "Invalid argument");
}

// KOVA_COMn set to something that is not a terminal: the open must come back
// at once, and with a reason that still reads well when cut to the status
// line (the system's own, "Inappropriate ioctl for device", does not).
TEST_F(TermiosSerialDriverTest, PathThatIsNoTerminalIsRefusedAtOnceAndSaysSo) {
  fs::path dir = fs::temp_directory_path() / ("kova-not-a-tty-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "plain") << "x";
  // A pipe nobody writes to would block an open without O_NONBLOCK.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir / "folder");
  fs::create_symlink(dir / "plain", dir / "link-to-plain");

  struct Case {
    fs::path path;
    std::string reason;
  };
  for (const Case& c :
       {Case{dir / "plain", "Not a serial port"}, Case{dir / "fifo", "Not a serial port"},
        Case{"/dev/null", "Not a serial port"}, Case{dir / "link-to-plain", "Not a serial port"},
        Case{dir / "folder", "Is a directory"}}) {
    TermiosSerialDriver::Options options = OnPty();
    options.comDevice = [path = c.path](int) { return path.string(); };
    TermiosSerialDriver driver(options);
    EXPECT_FALSE(OpenCom(driver)) << c.path;
    EXPECT_EQ(driver.LastError(), c.reason) << c.path;
    EXPECT_FALSE(driver.IsOpen()) << c.path;
  }
  fs::remove_all(dir);
}

// A line left at speed 0 by whoever had it before: putting that back on close
// would hang the line up and drop DTR and RTS, which must stay as last set.
TEST_F(TermiosSerialDriverTest, CloseDoesNotPutBackAHangUpSpeed) {
  struct termios before = pty.Line();
  cfsetospeed(&before, B0);
  cfsetispeed(&before, B0);
  before.c_lflag |= ICANON;
  ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &before), 0);
  ASSERT_EQ(cfgetospeed(&(before = pty.Line())), B0);

  TermiosSerialDriver driver(OnPty());
  ASSERT_TRUE(OpenCom(driver));
  driver.SerialClose();

  struct termios after = pty.Line();
  EXPECT_EQ(cfgetospeed(&after), B4800);
  EXPECT_TRUE(after.c_lflag & ICANON);  // the rest is put back
}

// Signals come while a key goes out: the terminal is resized, the user stops
// and continues the program. The kernel then ends some calls early with
// EINTR, whatever SA_RESTART says (starting a break is one of them); none of
// that may fail a key or an open.
class SignalStorm {
 public:
  SignalStorm() {
    delivered = 0;
    struct sigaction action {};
    action.sa_handler = [](int) { delivered = delivered + 1; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // as the program's SIGTSTP and SIGCONT handlers
    sigaction(SIGALRM, &action, &saved_);
    struct itimerval often = {{0, 20}, {0, 20}};
    setitimer(ITIMER_REAL, &often, nullptr);
  }
  ~SignalStorm() {
    struct itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &saved_, nullptr);
  }
  SignalStorm(const SignalStorm&) = delete;
  SignalStorm& operator=(const SignalStorm&) = delete;

  static inline volatile sig_atomic_t delivered = 0;

 private:
  struct sigaction saved_ {};
};

TEST_F(TermiosSerialDriverTest, KeysGoThroughWhileSignalsInterruptTheCalls) {
  VirtualTickClock clock;
  TermiosSerialDriver driver(OnPty());
  kova::SettingsRecord settings;
  settings.CommPort = 1;
  RemoteLink remote(driver, clock, settings);
  constexpr int kKeys = 300;
  {
    SignalStorm storm;
    for (int i = 0; i < kKeys; ++i) {
      const SendResult sent = remote.SendKeyCode(14, nullptr);
      ASSERT_TRUE(sent.Ok()) << "key " << i << ": " << sent.reason;
      // Now and then the port is closed, so that opening is interrupted too.
      if (i % 10 == 9) remote.CloseRemotePort();
    }
    EXPECT_GT(SignalStorm::delivered, 0);
  }
  std::string expected;
  for (int i = 0; i < kKeys; ++i) expected += "\xBC\xBC\x0E";
  EXPECT_EQ(pty.ReadAtMaster(expected.size()), expected);
}

TEST_F(TermiosSerialDriverTest, DeviceThatGoesAwayIsAFailure) {
  TermiosSerialDriver driver(OnPty());
  ASSERT_TRUE(OpenCom(driver));
  // Closing the master hangs the terminal up, as pulling out an adapter does.
  pty.CloseMaster();
  // Asking for the bytes waiting fails too; that is no empty buffer.
  EXPECT_EQ(driver.SerialDataWaiting(), DataWaiting::kError);
  EXPECT_EQ(driver.LastError(), "Input/output error");
  EXPECT_EQ(driver.LastErrno(), EIO);
  EXPECT_FALSE(driver.SerialWrite("\xBC"));
  EXPECT_EQ(driver.LastError(), "Input/output error");
  EXPECT_FALSE(driver.SerialSetDtr(1));
  EXPECT_EQ(driver.LastError(), "Input/output error");
  driver.SerialClose();
  EXPECT_FALSE(driver.IsOpen());
  EXPECT_EQ(driver.SerialDataWaiting(), DataWaiting::kError);
  EXPECT_EQ(driver.LastError(), "Bad file descriptor");
}

TEST_F(TermiosSerialDriverTest, KeyOnAPortThatGoesAwayClosesItForTheNextKey) {
  VirtualTickClock clock;
  TermiosSerialDriver driver(OnPty());
  kova::SettingsRecord settings;
  settings.CommPort = 1;
  RemoteLink remote(driver, clock, settings);
  ASSERT_TRUE(remote.SendKeyCode(14, nullptr).Ok());
  EXPECT_EQ(pty.ReadAtMaster(3), "\xBC\xBC\x0E");

  pty.CloseMaster();
  const SendResult lost = remote.SendKeyCode(14, nullptr);
  EXPECT_EQ(lost.error, EIO);
  EXPECT_EQ(FailureStatus(lost, settings.CommPort),
            (StatusLines{"Cannot use COM1", "Input/output error"}));
  EXPECT_FALSE(remote.PortOpen);
  EXPECT_FALSE(driver.IsOpen());
}

// A Linux pty takes a break without a word but answers ENOTTY to the modem
// lines. Told that it is no pty, the driver must read that answer as an
// adapter without DTR and RTS: the remote would never wake behind it.
TEST_F(TermiosSerialDriverTest, ADeviceThatIsNoPtyAndRefusesTheModemLinesCannotBeUsed) {
  struct termios before = pty.Line();
  before.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &before), 0);
  TermiosSerialDriver::Options options = OnPty();
  options.isPseudoTerminal = [](int) { return false; };
  TermiosSerialDriver driver(options);

  EXPECT_FALSE(OpenCom(driver));
  EXPECT_EQ(driver.LastError(), "Port cannot set DTR or RTS");
  EXPECT_EQ(driver.LastErrno(), ENOTTY);
  EXPECT_FALSE(driver.IsOpen());
  // Released as after any close: the line put back, the port free.
  struct termios after = pty.Line();
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_EQ(ExclusiveMode(pty.Slave()), 0);

  VirtualTickClock clock;
  kova::SettingsRecord settings;
  settings.CommPort = 1;
  RemoteLink remote(driver, clock, settings);
  const SendResult result = remote.SendKeyCode(14, nullptr);
  EXPECT_EQ(result.error, ENOTTY);
  EXPECT_EQ(FailureStatus(result, settings.CommPort),
            (StatusLines{"Cannot open COM1", "Port cannot set DTR or RTS"}));
  char byte = 0;
  EXPECT_EQ(read(pty.Master(), &byte, 1), -1) << "sent on a port that cannot wake the remote";
}

// Sets or removes one environment variable for a test, and puts back what was
// there before.
class ScopedVariable {
 public:
  explicit ScopedVariable(std::string name) : name_(std::move(name)) {
    if (const char* value = getenv(name_.c_str())) saved_ = value;
  }
  ~ScopedVariable() {
    if (saved_) {
      setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

  void Set(const std::string& value) { setenv(name_.c_str(), value.c_str(), 1); }
  void Unset() { unsetenv(name_.c_str()); }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// The standard names are only computed here, never opened: they are the
// machine's own ports.
TEST(TermiosSerialDriverNames, ComPortsComeFromTheEnvironmentOrTheStandardNames) {
  ScopedVariable com3("KOVA_COM3");
  com3.Set("/dev/serial/by-id/usb-remote");
  EXPECT_EQ(TermiosSerialDriver::DefaultComDevice(3), "/dev/serial/by-id/usb-remote");
  com3.Unset();
  EXPECT_EQ(TermiosSerialDriver::DefaultComDevice(3), "/dev/ttyS2");
  TermiosSerialDriver driver;
  EXPECT_EQ(driver.DeviceFor(3), "/dev/ttyS2");
}

TEST(TermiosSerialDriverNames, AVariableSetButEmptyIsNoDeviceNotTheStandardPort) {
  ScopedVariable com3("KOVA_COM3");
  com3.Set("");
  // Asserted before anything opens: a fallback to the standard name must
  // never get as far as opening it.
  ASSERT_EQ(TermiosSerialDriver::DefaultComDevice(3), "");
  TermiosSerialDriver driver;
  ASSERT_EQ(driver.DeviceFor(3), "");
  EXPECT_EQ(driver.LastError(), "No device configured");
  // COM3's standard address as the user-defined port is COM3 as well.
  ASSERT_EQ(driver.DeviceFor(0x3E8), "");

  kova::SettingsRecord settings;
  settings.CommPort = 3;
  VirtualTickClock clock;
  RemoteLink remote(driver, clock, settings);
  const SendResult result = remote.SendKeyCode(14, nullptr);
  EXPECT_TRUE(result.NotOpened());
  EXPECT_FALSE(driver.IsOpen());
  EXPECT_EQ(FailureStatus(result, settings.CommPort),
            (StatusLines{"Cannot open COM3", "No device configured"}));
}

// A made-up list of the system's ttys, as sysfs shows them.
class UserDefinedPortTest : public testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("kova-sysfs-" + std::to_string(getpid()));
    for (auto [name, port] : std::map<std::string, std::string>{{"ttyS0", "0x3F8"},
                                                                {"ttyS1", "0x2F8"},
                                                                {"ttyS4", "0x0"},
                                                                {"ttyS7", "0x2A8"},
                                                                {"ttyS12", "0x2A8"},
                                                                {"ttyS9", "garbage"},
                                                                {"ttyUSB0", "0x3E8"}}) {
      fs::create_directories(root / name);
      std::ofstream(root / name / "port") << port << "\n";
    }
    fs::create_directories(root / "tty0");
    options.comDevice = [](int com) { return "/test/com" + std::to_string(com); };
    options.sysfsTtyRoot = root.string();
    options.ttyDevice = [](const std::string& name) { return "/test/dev/" + name; };
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
  TermiosSerialDriver::Options options;
};

TEST_F(UserDefinedPortTest, BaseAddressesFindTheirDevice) {
  TermiosSerialDriver driver(options);
  struct Case {
    int selector;
    std::string device;
  };
  for (const Case& c : {Case{1, "/test/com1"}, Case{4, "/test/com4"},
                        // ttyS0 and ttyS1 are COM1 and COM2, under their COM names.
                        Case{0x3F8, "/test/com1"}, Case{0x2F8, "/test/com2"},
                        // The lowest-numbered tty at an address.
                        Case{0x2A8, "/test/dev/ttyS7"},
                        // Not listed: a standard address still means its COM port.
                        Case{0x3E8, "/test/com3"}, Case{0x2E8, "/test/com4"},
                        // No port at all; an unused tty's address 0 is none.
                        Case{0x100, ""}, Case{0, ""}}) {
    EXPECT_EQ(driver.DeviceFor(c.selector), c.device) << c.selector;
  }
  driver.DeviceFor(0x100);
  EXPECT_EQ(driver.LastError(), "No such device");
}

TEST_F(UserDefinedPortTest, OpensTheDeviceFoundAtTheAddress) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  std::string slave = pty.SlavePath();
  options.ttyDevice = [slave](const std::string& name) {
    return name == "ttyS7" ? slave : "/nonexistent/" + name;
  };
  TermiosSerialDriver driver(options);
  int16_t irq = 5;
  ASSERT_TRUE(driver.SerialOpen(0x2A8, irq, 8, 0, 1, 4800, 0, 0)) << driver.LastError();
  EXPECT_EQ(driver.DevicePath(), slave);
  EXPECT_EQ(irq, 5);  // the interrupt line is not written back
  ASSERT_TRUE(driver.SerialWrite("\xBC"));
  EXPECT_EQ(pty.ReadAtMaster(1), "\xBC");
}

}  // namespace
}  // namespace kova::link

namespace kova::link {
namespace {

struct DeviceNumberCase {
  const char* name;
  unsigned int deviceMajor;
  unsigned int deviceMinor;
  bool pseudoTerminal;
};

TEST(PseudoTerminalDevice, OnlyPtyDeviceNumbersArePtys) {
  for (const DeviceNumberCase& c : {
           DeviceNumberCase{"/dev/pts/0", 136, 0, true},
           DeviceNumberCase{"the last Unix98 slave", 143, 1048575, true},
           DeviceNumberCase{"/dev/ptmx", 5, 2, true},
           DeviceNumberCase{"BSD master /dev/ptyp0", 2, 0, true},
           DeviceNumberCase{"BSD slave /dev/ttyp0", 3, 0, true},
           DeviceNumberCase{"/dev/tty", 5, 0, false},
           DeviceNumberCase{"/dev/console", 5, 1, false},
           DeviceNumberCase{"below the slaves", 135, 0, false},
           DeviceNumberCase{"above the slaves", 144, 0, false},
           DeviceNumberCase{"/dev/ttyS0", 4, 64, false},
           DeviceNumberCase{"/dev/tty1", 4, 1, false},
           DeviceNumberCase{"/dev/ttyUSB0", 188, 0, false},
           DeviceNumberCase{"/dev/ttyACM0", 166, 0, false},
           DeviceNumberCase{"/dev/null", 1, 3, false},
       }) {
    EXPECT_EQ(IsPseudoTerminalDevice(c.deviceMajor, c.deviceMinor), c.pseudoTerminal) << c.name;
  }
}

TEST(PseudoTerminalDevice, TellsADescriptorOnAPtyFromOneOnAnythingElse) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  EXPECT_TRUE(IsPseudoTerminal(pty.Slave()));
  EXPECT_TRUE(IsPseudoTerminal(pty.Master()));

  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null, 0);
  EXPECT_FALSE(IsPseudoTerminal(null));
  close(null);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_FALSE(IsPseudoTerminal(ends[0]));
  close(ends[0]);
  close(ends[1]);
  EXPECT_FALSE(IsPseudoTerminal(-1));
}

struct RefusalCase {
  int error;
  bool pseudoTerminal;
  bool done;
};

TEST(RefusalCountsAsDone, OnlyAPtySaysNotSupportedWithoutFailing) {
  for (const RefusalCase& c : {
           // A pty has no modem lines; a driver without the call says EINVAL.
           RefusalCase{ENOTTY, true, true},
           RefusalCase{EINVAL, true, true},
           // A pty that went away is gone like any device.
           RefusalCase{EIO, true, false},
           RefusalCase{EBADF, true, false},
           // An adapter that refuses the break never wakes the remote.
           RefusalCase{ENOTTY, false, false},
           RefusalCase{EINVAL, false, false},
           RefusalCase{EIO, false, false},
           RefusalCase{EPERM, false, false},
       }) {
    EXPECT_EQ(RefusalCountsAsDone(c.error, c.pseudoTerminal), c.done)
        << std::strerror(c.error) << (c.pseudoTerminal ? " on a pty" : " on a serial device");
  }
}

// Shift+V on Configure shows the banner on a status line: it must fit whole.
TEST(TermiosSerialDriverBanner, FitsTheStatusLine) {
  TermiosSerialDriver driver;
  EXPECT_FALSE(driver.SerialBanner().empty());
  EXPECT_LE(driver.SerialBanner().size(), kStatusWidth);
}

}  // namespace
}  // namespace kova::link
