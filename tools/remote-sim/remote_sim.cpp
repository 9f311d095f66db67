// kova-remote-sim: stands in for the remote control on a pseudo-terminal.
// KOVA opens the terminal's slave side as its serial port; this program reads
// what KOVA sends on the master side, decodes the wake-up preamble and the key
// code, and writes one line per key pressed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/key_caption.h"
#include "base/key_table.h"
#include "base/version.h"

namespace {

constexpr char kUsage[] =
    "usage: kova-remote-sim [--link PATH] [--model 6|12|both] [--log FILE] [--answer]\n"
    "       kova-remote-sim --help | -h | --version\n"
    "  --link PATH        make PATH a symbolic link to the simulated port\n"
    "                     (otherwise its device name is printed on standard output)\n"
    "  --model 6|12|both  the remote whose key names are logged (default 6); both:\n"
    "                     each model's where they differ, for a sender that may\n"
    "                     use either\n"
    "  --log FILE         append the keys pressed to FILE (default standard output)\n"
    "  --answer           answer every byte received with 0x06\n";

// The preamble byte that comes twice before every key code.
constexpr uint8_t kPreamble = 0xBC;
constexpr uint8_t kAnswer = 0x06;
// Within one key the bytes come a tick or two apart; a longer silence means
// the sender gave up part way, and the next byte starts afresh.
constexpr int kResyncMs = 1000;

volatile sig_atomic_t stopRequested = 0;

void OnStopSignal(int) { stopRequested = 1; }

// --model both: the key is named on each remote.
constexpr int kBothModels = 0;

struct Options {
  std::string link;
  int model = 6;  // 6, 12 or kBothModels
  std::string log;
  bool answer = false;
};

// The caption of the key that sends `code` on `model`: a key shown on that
// keypad first, else a hidden one, else "?".
std::string CaptionOf(int code, int model) {
  const kova::KeyFace* hidden = nullptr;
  for (const kova::KeyDefinition& key : kova::kKeyTable) {
    const kova::KeyFace& face = model == 12 ? key.twelve : key.six;
    if (face.code != code) continue;
    if (face.shown) return kova::PrintableCaption(face.caption);
    if (hidden == nullptr) hidden = &face;
  }
  return hidden != nullptr ? kova::PrintableCaption(hidden->caption) : "?";
}

// The name logged for `code`: its caption on `model`, or with kBothModels
// the caption on each remote where they differ ("MUTE (6-DEV), VOL ▲
// (12-DEV)"), since a sender can switch models while it runs, as KOVA's
// panel does.
std::string NameOf(int code, int model) {
  if (model != kBothModels) return CaptionOf(code, model);
  const std::string six = CaptionOf(code, 6);
  const std::string twelve = CaptionOf(code, 12);
  if (six == twelve) return six;
  return six + " (6-DEV), " + twelve + " (12-DEV)";
}

std::string TimeOfDay() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<long>(now.tv_nsec / 1000000));
  return text;
}

class Decoder {
 public:
  Decoder(FILE* log, int model) : log_(log), model_(model) {}

  void Take(uint8_t byte) {
    if (seen_ == 2 && byte == kPreamble) {
      // No key code is the preamble byte: the sender started the key over
      // (a wait came late), and the break that began the new try is not
      // carried by a pseudo-terminal. The oldest of the three is the stray.
      Line("stray " + Hex(kPreamble));
    } else if (seen_ == 2) {
      Line("key " + std::to_string(byte) + " " + NameOf(byte, model_));
      seen_ = 0;
    } else if (byte == kPreamble) {
      ++seen_;
    } else {
      Resync();
      Line("stray " + Hex(byte));
    }
  }

  bool MidKey() const { return seen_ > 0; }

  // Drops a preamble that no key code followed.
  void Resync() {
    for (; seen_ > 0; --seen_) Line("stray " + Hex(kPreamble));
  }

 private:
  static std::string Hex(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
  }

  void Line(const std::string& what) {
    std::fprintf(log_, "%s %s\n", TimeOfDay().c_str(), what.c_str());
    std::fflush(log_);
  }

  FILE* log_;
  int model_;
  int seen_ = 0;  // preamble bytes received of the current key
};

// Reads the arguments into `options`; returns what is wrong with them, naming
// the argument, or an empty text when nothing is.
std::string ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--link") {
      if (!value(options.link)) return "--link needs a path";
    } else if (arg == "--log") {
      if (!value(options.log)) return "--log needs a file name";
    } else if (arg == "--model") {
      if (!value(text)) return "--model needs 6, 12 or both";
      if (text != "6" && text != "12" && text != "both") {
        return "--model is 6, 12 or both, not \"" + text + "\"";
      }
      options.model = text == "both" ? kBothModels : std::stoi(text);
    } else if (arg == "--answer") {
      options.answer = true;
    } else {
      return "unknown argument \"" + arg + "\"";
    }
  }
  return {};
}

void Fatal(const std::string& what) {
  std::fprintf(stderr, "kova-remote-sim: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("kova-remote-sim %s\n", kova::kVersionNumber);
    return 0;
  }
  if (const std::string wrong = ParseOptions(argc, argv, options); !wrong.empty()) {
    std::fprintf(stderr, "kova-remote-sim: %s\n", wrong.c_str());
    std::fputs(kUsage, stderr);
    return 2;
  }

  // Stop requests are taken only inside ppoll, so they cannot be lost.
  sigset_t stopSignals, waitMask;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  sigdelset(&waitMask, SIGTERM);
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGHUP);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  FILE* log = stdout;
  if (!options.log.empty()) {
    log = std::fopen(options.log.c_str(), "a");
    if (log == nullptr) Fatal(options.log);
  }

  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) Fatal("pseudo-terminal");
  char slavePath[256];
  if (ptsname_r(master, slavePath, sizeof slavePath) != 0) Fatal("pseudo-terminal name");
  // Our own hold on the slave side: while it is open, KOVA closing the port
  // is no hang-up, and the master never reads EIO.
  int slave = open(slavePath, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) Fatal(slavePath);
  struct termios raw;
  if (tcgetattr(slave, &raw) != 0) Fatal(slavePath);
  cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cflag &= ~HUPCL;
  cfsetispeed(&raw, B4800);
  cfsetospeed(&raw, B4800);
  if (tcsetattr(slave, TCSANOW, &raw) != 0) Fatal(slavePath);
  // An answer that nobody reads must not block us.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  if (!options.link.empty()) {
    struct stat existing;
    if (lstat(options.link.c_str(), &existing) == 0) {
      if (!S_ISLNK(existing.st_mode)) {
        errno = EEXIST;
        Fatal(options.link);
      }
      unlink(options.link.c_str());
    }
    if (symlink(slavePath, options.link.c_str()) != 0) Fatal(options.link);
  } else {
    std::printf("%s\n", slavePath);
    std::fflush(stdout);
  }

  Decoder decoder(log, options.model);
  while (!stopRequested) {
    struct pollfd ready = {master, POLLIN, 0};
    struct timespec resync = {kResyncMs / 1000, (kResyncMs % 1000) * 1000000L};
    int rc = ppoll(&ready, 1, decoder.MidKey() ? &resync : nullptr, &waitMask);
    if (rc < 0) {
      if (errno == EINTR) continue;
      Fatal("poll");
    }
    if (rc == 0) {
      decoder.Resync();
      continue;
    }
    uint8_t bytes[256];
    ssize_t got = read(master, bytes, sizeof bytes);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      // Should the other side go away after all, wait for it to come back
      // instead of spinning.
      struct timespec pause = {0, 50000000L};
      nanosleep(&pause, nullptr);
      continue;
    }
    for (ssize_t i = 0; i < got; ++i) {
      decoder.Take(bytes[i]);
      if (options.answer) {
        uint8_t answer = kAnswer;
        (void)!write(master, &answer, 1);
      }
    }
  }

  if (!options.link.empty()) {
    char target[sizeof slavePath];
    ssize_t length = readlink(options.link.c_str(), target, sizeof target - 1);
    if (length >= 0) {
      target[length] = '\0';
      if (std::strcmp(target, slavePath) == 0) unlink(options.link.c_str());
    }
  }
  close(slave);
  close(master);
  if (log != stdout) std::fclose(log);
  return 0;
}
