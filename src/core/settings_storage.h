// The settings file on disk: reading it whole and replacing it whole, so that
// a failed save never leaves a half-written file behind.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kova {

// No settings file is anywhere near this size; a larger one, or something that
// never ends (a link to /dev/zero), is refused instead of filling memory.
inline constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;

struct LoadedText {
  enum class Status {
    kLoaded,   // `text` holds the whole file
    kMissing,  // there is no file of that name
    kFailed,   // it cannot be read as a settings file (see LoadSettingsText)
  };
  Status status = Status::kMissing;
  std::string text;
};

// Reads the regular file at `path`. A directory, a device, a pipe, a file that
// cannot be opened or read, and a file larger than kMaxSettingsFileBytes all
// fail. Only a regular file is ever opened: a device or a pipe is refused
// before it could block the program or act on the device.
LoadedText LoadSettingsText(const std::string& path);

// The lines of `text`. CR LF, LF alone and CR alone each end a line, so that
// files written on any system read alike (a file with CR alone would otherwise
// read as one long line). Text after the last line end is a line of its own
// (the file's last line end may be missing); a final line end adds no empty
// line.
std::vector<std::string> SplitLines(const std::string& text);

// Replaces the file at `path` with `content`: writes a temporary file in the
// same folder, flushes it to the disk and renames it over `path`. The
// temporary file has no name until it is complete where the file system
// allows (so a save killed half way leaves nothing), else a hidden name
// beside the target. On failure the old file is as it was, the temporary
// file is gone and the result is the errno of the failure; 0 on success.
// An existing file keeps its permission bits (without set-user-ID,
// set-group-ID and sticky) and, where the user may set them, its owner and
// group; a new one gets 0666 less the umask (0644 as usual). A symbolic link
// stays a link and its target is replaced, but only a link that belongs to
// the user or to root is followed: another's fails with EACCES.
int ReplaceFile(const std::string& path, const std::string& content);

}  // namespace kova
