#include "core/settings_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace kova {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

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

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

LoadedText LoadSettingsText(const std::string& path) {
  LoadedText result;
  // Look before opening: opening a device or a pipe can block or act on the
  // device, and none of them is a settings file.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    result.status = IsMissing(errno) ? LoadedText::Status::kMissing : LoadedText::Status::kFailed;
    return result;
  }
  result.status = LoadedText::Status::kFailed;
  if (!S_ISREG(st.st_mode)) return result;

  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return result;
  // It may have been swapped for something else since the look.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return result;
  }
  std::string text;
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return result;
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    // Files under /proc say size 0 and can go on for ever: count what came.
    if (text.size() > kMaxSettingsFileBytes) {
      close(fd);
      return result;
    }
  }
  close(fd);
  result.status = LoadedText::Status::kLoaded;
  result.text = std::move(text);
  return result;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    std::size_t next = end + 1;
    if (end < text.size() && text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    start = next;
  }
  return lines;
}

int ReplaceFile(const std::string& path, const std::string& content) {
  std::string target = path;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Write through the link, so that a settings file kept elsewhere and
    // linked here stays linked.
    if (char* real = realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  bool exists = false;
  if (stat(target.c_str(), &st) == 0) {
    exists = true;
    if (S_ISDIR(st.st_mode)) return EISDIR;
  } else if (errno != ENOENT) {
    return errno;
  }

  std::string temporary = FolderOf(target) + "/." + NameOf(target) + ".XXXXXX";
  FileSizeSignalIgnored sizeSignal;
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;

  int error = 0;
  if (exists) {
    // As root, saving someone else's file must not hand it to root; a user
    // cannot give a file away, and then it simply stays theirs.
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not ours to give away: the new file stays the saving user's.
    }
  }
  if (fchmod(fd, exists ? (st.st_mode & 07777) : NewFileMode()) != 0) error = errno;
  if (error == 0) error = WriteAll(fd, content);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return error;
  }
  FlushFolder(FolderOf(target));
  return 0;
}

}  // namespace kova
