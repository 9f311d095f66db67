#include "core/settings_storage.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace kova {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr const char* kNotRegularFile = "not a regular file";
constexpr const char* kTooLarge = "larger than 1 MiB";
static_assert(kMaxSettingsFileBytes == 1 << 20, "kTooLarge names the limit");

bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

// Ignores SIGXFSZ while it lives: past a file size limit the write then fails
// with EFBIG and the save reports it, instead of the signal killing the
// program with the terminal still in raw mode.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    saved_ = sigaction(SIGXFSZ, &ignore, &old_) == 0;
  }
  ~FileSizeSignalIgnored() {
    if (saved_) sigaction(SIGXFSZ, &old_, nullptr);
  }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction old_ {};
  bool saved_ = false;
};

int WriteAll(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// After a rename the new name lives in the folder: flush that too, so a crash
// right after the save cannot bring the old file back. A folder that cannot be
// flushed does not undo a save that has happened.
void FlushFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

std::string ReadLink(const std::string& path, std::size_t sizeHint, int& error) {
  std::string to(sizeHint + 1, '\0');
  for (;;) {
    const ssize_t n = readlink(path.c_str(), to.data(), to.size());
    if (n < 0) {
      error = errno;
      return "";
    }
    if (static_cast<std::size_t>(n) < to.size()) {
      to.resize(static_cast<std::size_t>(n));
      error = 0;
      return to;
    }
    // The link changed and grew since the look: try with more room.
    to.resize(to.size() * 2);
  }
}

// The file that saving to `path` replaces: `path` itself, or the file at the
// end of the links it names. A link is followed only when it belongs to the
// user or to root, as the kernel's protected_symlinks rule has it for
// world-writable sticky folders; anyone could plant one in such a folder
// (KOVA.INI -> someone else's file), and in any other folder the user has
// let them. Another owner's link fails with EACCES.
int FollowOwnLinks(const std::string& path, std::string& target) {
  target = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    // Nothing there, or nothing that can be looked at: what stat says about
    // it next is the answer.
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (links == kMaxLinks) return ELOOP;
    if (st.st_uid != geteuid() && st.st_uid != 0) return EACCES;
    int error = 0;
    const std::string to = ReadLink(target, static_cast<std::size_t>(st.st_size), error);
    if (error != 0) return error;
    if (to.empty()) return ENOENT;
    target = to.front() == '/' ? to : FolderOf(target) + "/" + to;
  }
}

// The file being written, before it takes the settings file's place.
struct Temporary {
  int fd = -1;
  std::string name;  // empty while the file has no name
};

// An unnamed file in `folder` where the file system has them, so that a save
// killed half way leaves nothing behind; else a named one beside the target.
int OpenTemporary(const std::string& folder, const std::string& name, Temporary& temporary) {
#ifdef O_TMPFILE
  temporary.fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (temporary.fd >= 0) return 0;
    // A file system without unnamed files says EOPNOTSUPP (EISDIR or EINVAL
    // from older kernels); any other reason shows again on the named file.
#endif
  temporary.name = folder + "/." + name + ".XXXXXX";
  temporary.fd = mkostemp(temporary.name.data(), O_CLOEXEC);
  if (temporary.fd >= 0) return 0;
  temporary.name.clear();
  return errno;
}

std::string RandomSuffix() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Only uniqueness matters here, and a taken name is simply tried again.
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long mix =
        static_cast<unsigned long>(now.tv_nsec) ^ static_cast<unsigned long>(getpid());
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005UL + 1442695040888963407UL;
      mix ^= mix >> 29;
    }
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
  return suffix;
}

// Gives the unnamed file on `fd` a temporary name in `folder`, to be renamed
// over the target (no call links a file over an existing name).
int NameTemporary(int fd, const std::string& folder, const std::string& name, std::string& named) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = folder + "/." + name + "." + RandomSuffix();
    // Through /proc any user may link it; AT_EMPTY_PATH needs a capability
    // but no /proc.
    int rc = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
    if (rc != 0 && errno != EEXIST) {
      rc = linkat(fd, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH);
    }
    if (rc == 0) {
      named = candidate;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Whether the new file can have the old one's owner and group: it has them
// already (they are the saver's, or the folder hands its group on), or the
// saver may hand it to them (root may; a user may give their own file a
// group of theirs). Sets `kept`; the result is an errno that is not a "no".
int KeepOwner(int fd, const struct stat& old, bool& kept) {
  struct stat now {};
  if (fstat(fd, &now) != 0) return errno;
  kept = (now.st_uid == old.st_uid && now.st_gid == old.st_gid) ||
         fchown(fd, old.st_uid, old.st_gid) == 0;
  // EINVAL: an owner that has no meaning in this user namespace.
  if (kept || errno == EPERM || errno == EINVAL) return 0;
  return errno;
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Gives up a temporary file that will not be used.
void Discard(Temporary& temporary) {
  close(temporary.fd);
  if (!temporary.name.empty()) unlink(temporary.name.c_str());
}

// Fills the temporary file, flushes it to the disk and renames it over
// `target`, then flushes the folder. On failure the temporary file is gone
// and `target` is as it was.
int FinishReplacement(Temporary& temporary, mode_t mode, const std::string& target,
                      const std::string& content) {
  const std::string folder = FolderOf(target);
  int error = 0;
  if (fchmod(temporary.fd, mode) != 0) error = errno;
  if (error == 0) error = WriteAll(temporary.fd, content);
  if (error == 0 && fsync(temporary.fd) != 0) error = errno;
  // Only a complete file gets a name: until here a crash leaves nothing.
  if (error == 0 && temporary.name.empty()) {
    error = NameTemporary(temporary.fd, folder, NameOf(target), temporary.name);
  }
  if (close(temporary.fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.name.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    if (!temporary.name.empty()) unlink(temporary.name.c_str());
    return error;
  }
  FlushFolder(folder);
  return 0;
}

// `content` padded with empty lines up to `length` bytes, when it is shorter.
// The reader passes over empty lines, so the padded text reads as `content`
// alone: a file caught before the cut to length still reads right.
std::string PaddedTo(const std::string& content, std::size_t length) {
  std::string padded = content;
  if (padded.size() >= length) return padded;
  padded.reserve(length);
  // A line end of its own first, where the text has no final one.
  if (!padded.empty() && padded.back() != '\n' && padded.back() != '\r') padded += '\n';
  while (padded.size() + 2 <= length) padded += "\r\n";
  while (padded.size() < length) padded += '\n';
  return padded;
}

// Whether `length` bytes from the start of a file would pass the process's
// file size limit: such a write would stop part way.
bool PastSizeLimit(std::size_t length) {
  struct rlimit limit {};
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         static_cast<rlim_t>(length) > limit.rlim_cur;
}

// Overwrites the plain file `target` itself, so it keeps its name, its other
// links, its owner and its mode. The new text goes in with one write, padded
// to the old length; the file is cut to the new length only once that write
// is on the disk. A stop at any moment leaves the old text or the new one,
// and a failure before the write leaves the old file as it was.
int WriteInPlace(const std::string& target, const std::string& content) {
  // The target's links were followed already: one put there since is not.
  // A pipe put there since does not block the open, and is not written.
  const int fd = open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = EINVAL;
  }
  const std::size_t oldLength = error == 0 ? static_cast<std::size_t>(st.st_size) : 0;
  const std::string padded = PaddedTo(content, oldLength);
  if (error == 0 && PastSizeLimit(padded.size())) error = EFBIG;
  // Growing the file needs blocks a full disk may not have: take them first
  // (without changing the length), so the write cannot stop for want of
  // them. A file system that cannot take them ahead is written all the same.
  if (error == 0 && padded.size() > oldLength &&
      fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(padded.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    error = errno;
  }
  if (error == 0) error = WriteAll(fd, padded);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (error == 0 && padded.size() > content.size() &&
      ftruncate(fd, static_cast<off_t>(content.size())) != 0) {
    error = errno;
  }
  if (error == 0 && padded.size() > content.size() && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

LoadedText LoadSettingsText(const std::string& path) {
  LoadedText result;
  const auto fail = [&result](std::string reason) {
    result.status = LoadedText::Status::kFailed;
    result.reason = std::move(reason);
    return result;
  };
  // Look before opening: opening a device or a pipe can block or act on the
  // device, and none of them is a settings file.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (IsMissing(errno)) return result;
    return fail(std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(kNotRegularFile);

  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  // It may have been swapped for something else since the look.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail(kNotRegularFile);
  }
  std::string text;
  // The size said is only a hint (see below), but it saves growing the text
  // again and again for a large file.
  if (st.st_size > 0) {
    text.reserve(static_cast<std::size_t>(
        std::min<off_t>(st.st_size, static_cast<off_t>(kMaxSettingsFileBytes)) + 1));
  }
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      return fail(std::strerror(error));
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    // Files under /proc say size 0 and can go on for ever: count what came.
    if (text.size() > kMaxSettingsFileBytes) {
      close(fd);
      return fail(kTooLarge);
    }
  }
  close(fd);
  result.status = LoadedText::Status::kLoaded;
  result.text = std::move(text);
  return result;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  // Room for every line at once, counted from the line feeds (a lone CR
  // ending a line is rare): no copying as the list grows.
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    lines.emplace_back(text, start, end - start);
    std::size_t next = end + 1;
    if (end < text.size() && text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    start = next;
  }
  return lines;
}

SaveWay ChooseSaveWay(const SaveFacts& facts) {
  if (!facts.exists) return SaveWay::kReplace;
  if (!facts.mayWrite) return SaveWay::kRefuse;
  if (!facts.regular) return SaveWay::kReplace;
  if (facts.folderTakesNewFile && facts.ownerKept && facts.links == 1) return SaveWay::kReplace;
  return SaveWay::kWriteInPlace;
}

int SaveSettingsText(const std::string& path, const std::string& content) {
  std::string target;
  if (const int error = FollowOwnLinks(path, target)) return error;
  const std::string folder = FolderOf(target);
  SaveFacts facts;
  int refusal = 0;
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    facts.exists = true;
    facts.regular = S_ISREG(st.st_mode);
    facts.links = st.st_nlink;
    // The kernel's own answer for this user, with ACLs, read-only file
    // systems and immutable files, without opening the file.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      facts.mayWrite = false;
      refusal = errno;
    } else if ((st.st_mode & S_IWUSR) == 0) {
      // Root passes the check above for any file; its owner has made this
      // one read-only, which holds for root too.
      facts.mayWrite = false;
      refusal = EACCES;
    }
    facts.folderTakesNewFile = faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  } else if (errno != ENOENT) {
    return errno;
  }

  FileSizeSignalIgnored sizeSignal;
  SaveWay way = ChooseSaveWay(facts);
  if (way == SaveWay::kRefuse) return refusal;
  if (way == SaveWay::kReplace) {
    Temporary temporary;
    if (const int error = OpenTemporary(folder, NameOf(target), temporary)) return error;
    // Whether the owner stays shows only on a file made by this user.
    if (facts.exists) {
      if (const int error = KeepOwner(temporary.fd, st, facts.ownerKept)) {
        Discard(temporary);
        return error;
      }
      way = ChooseSaveWay(facts);
    }
    if (way == SaveWay::kReplace) {
      // Set-user-ID, set-group-ID and sticky bits are not carried over: a
      // settings file has no use for them, and a saved file must not gain
      // rights its writer never meant to hand out.
      const mode_t mode = facts.exists ? (st.st_mode & 0777) : NewFileMode();
      return FinishReplacement(temporary, mode, target, content);
    }
    Discard(temporary);
  }
  return WriteInPlace(target, content);
}

}  // namespace kova
