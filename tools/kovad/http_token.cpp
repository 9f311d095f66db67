/*
 * Finds, creates and checks the token file, derives the session cookie from the token and compares
 * secrets. A file that LoadOrCreateToken has just created is opened again and passes through the
 * same checks as one that was there before. Its errors come back as text, but NewToken ends the
 * process when it can get no random bytes.
 */
#include "http_token.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kova::kovad {
namespace {

// The message SessionCookieValue authenticates. Changing it changes the cookie of every token, so
// cookies handed out before would no longer match.
constexpr std::string_view kCookieLabel = "kova web session 1";

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string Errno(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Makes `folder` and the folders above it that are missing, 0700 each: the
// token's folder is nobody else's business.
std::string MakeFolder(const std::filesystem::path& folder) {
  // The recursion ends at the empty parent of a relative path or at the first folder that exists.
  // For /a/b/c with only /a present it makes /a/b, then /a/b/c.
  if (folder.empty()) return "";
  struct stat info;
  if (stat(folder.c_str(), &info) == 0) return "";
  if (const std::string above = MakeFolder(folder.parent_path()); !above.empty()) return above;
  // EEXIST is no error: the folder was made by someone else between stat and mkdir.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Errno("cannot create the token folder", folder.string());
  }
  return "";
}

bool IsToken(std::string_view text) {
  if (text.size() < 16 || text.size() > 256) return false;
  for (char c : text) {
    // Leaves 0x21 to 0x7E. Bytes from 0x80 up fail either way: negative where char is signed,
    // above 0x7F where it is not.
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string DefaultTokenPath() {
  if (std::string state = Env("STATE_DIRECTORY"); !state.empty()) {
    // systemd may list several folders, colon-separated: the first is ours.
    return state.substr(0, state.find(':')) + "/token";
  }
  // A relative XDG_STATE_HOME is passed over, since the path would then depend on the working
  // directory.
  if (std::string xdg = Env("XDG_STATE_HOME"); !xdg.empty() && xdg.front() == '/') {
    return xdg + "/kova/token";
  }
  if (std::string home = Env("HOME"); !home.empty()) return home + "/.local/state/kova/token";
  return "/var/lib/kova/token";
}

std::string NewToken() {
  unsigned char bytes[kTokenBytes];
  std::size_t have = 0;
  while (have < sizeof bytes) {
    // getrandom may be interrupted or give fewer bytes than asked, so the loop runs until the
    // array is full.
    const ssize_t got = getrandom(bytes + have, sizeof bytes - have, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no randomness: no token is better than a guessable one
    }
    have += static_cast<std::size_t>(got);
  }
  std::string token = Hex(bytes, sizeof bytes);
  OPENSSL_cleanse(bytes, sizeof bytes);
  return token;
}

std::string LoadOrCreateToken(const std::string& path, std::string& token, bool& created) {
  created = false;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // Only a missing file leads to a new token. Any other failure, such as a symbolic link refused
  // by O_NOFOLLOW, is reported below and the file is left alone.
  if (fd < 0 && errno == ENOENT) {
    if (const std::string error = MakeFolder(std::filesystem::path(path).parent_path());
        !error.empty()) {
      return error;
    }
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_EXCL lets just one process create the file. Another that gets EEXIST leaves `created`
    // false and goes on to read the file already there.
    if (out < 0 && errno != EEXIST) return Errno("cannot create the token file", path);
    if (out >= 0) {
      const std::string fresh = NewToken() + "\n";
      const bool written = write(out, fresh.data(), fresh.size()) ==
                           static_cast<ssize_t>(fresh.size()) && fsync(out) == 0;
      close(out);
      // A short write counts as a failure too; the file is removed so that the next start does not
      // find part of a token.
      if (!written) {
        unlink(path.c_str());
        return Errno("cannot write the token file", path);
      }
      created = true;
    }
    fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return Errno("cannot read the token file", path);
  struct stat info;
  // fstat asks about the open descriptor, not the path, so the checks hold for the very file read
  // below even if the path is replaced meanwhile.
  if (fstat(fd, &info) != 0) {
    close(fd);
    return Errno("cannot read the token file", path);
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return "the token file " + path + " is no regular file";
  }
  if (info.st_uid != geteuid()) {
    close(fd);
    return "the token file " + path + " belongs to another user";
  }
  // Any permission bit for group or others is refused: for 0640 the mask leaves 040.
  if ((info.st_mode & 077) != 0) {
    close(fd);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return "the token file " + path + " may be read by others (mode " + mode +
           "): chmod 600 it";
  }
  // One read has room for the longest token, 256 characters, and its line end; a first line that
  // fills the buffer is over IsToken's limit.
  char buffer[512];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  close(fd);
  if (got < 0) return Errno("cannot read the token file", path);
  std::string_view text(buffer, static_cast<std::size_t>(got));
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (!IsToken(text)) {
    OPENSSL_cleanse(buffer, sizeof buffer);
    return "the token file " + path +
           " holds no token (one line of 16 to 256 characters, no blanks)";
  }
  // `text` points into `buffer`, so the copy must come before the wipe.
  token.assign(text);
  OPENSSL_cleanse(buffer, sizeof buffer);
  return "";
}

// The token is the key; the 32-byte digest gives 64 hex digits. The same token always gives the
// same value, so it can be worked out again instead of stored.
std::string SessionCookieValue(std::string_view token) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), token.data(), static_cast<int>(token.size()),
       reinterpret_cast<const unsigned char*>(kCookieLabel.data()), kCookieLabel.size(), digest,
       &size);
  return Hex(digest, size);
}

bool SameSecret(std::string_view given, std::string_view secret) {
  // Only the length shows in the time taken, and every token of ours has the
  // same length (64 hex digits; a cookie 64 too).
  if (given.size() != secret.size() || secret.empty()) return false;
  // Reads secret.size() bytes from both sides, which is why unequal lengths must be turned away
  // first.
  return CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

}  // namespace kova::kovad
