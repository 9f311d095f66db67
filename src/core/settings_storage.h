// The settings file on disk: reading it whole, and saving it whole by
// replacing it where that keeps the file as it was, else by writing in place.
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
  // Why it failed, in the user's words: the system's text for the error
  // ("Permission denied", "Is a directory"), "larger than 1 MiB" or "not a
  // regular file". Empty unless the status is kFailed.
  std::string reason;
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

// How a save puts its text into the file.
enum class SaveWay {
  kRefuse,        // the user may not write the file: nothing is written
  kReplace,       // a complete new file takes the old one's place in one step
  kWriteInPlace,  // the old file itself is overwritten and cut to length
};

// What decides the way, as found on the disk for the saving user.
struct SaveFacts {
  bool exists = false;   // something is there by the file's name
  bool regular = true;   // and it is a plain file
  bool mayWrite = true;  // the user may open it for writing
  // The user may add a file to its folder (and rename it over the old one).
  bool folderTakesNewFile = true;
  // The new file can have the old one's owner and group: they are the
  // saver's own, or the saver may hand the file to them.
  bool ownerKept = true;
  unsigned long links = 1;  // the names the old file has
};

// The save policy. A file the user may not write is refused, as a plain write
// would be: a replacement would get round its permissions. A file is
// replaced (so that a failed save leaves it as it was) only when nothing is
// lost by that: the folder takes the new file, the owner and group stay, and
// no other name shares the old file. Otherwise it is written in place, as a
// plain write would. A new file is always made as a complete file renamed
// into place, and something that is not a plain file is replaced too (where
// the folder lets it be): it is never opened for writing, since writing to a
// device or a pipe acts on it.
SaveWay ChooseSaveWay(const SaveFacts& facts);

// Saves `content` as the file at `path`, the way ChooseSaveWay picks.
// Replacing: a temporary file in the same folder, flushed to the disk and
// renamed over `path`, the folder flushed after it. The temporary file has no
// name until it is complete where the file system allows (so a save killed
// half way leaves nothing), else a hidden name beside the target; on failure
// the old file is as it was and the temporary file is gone. The new file
// keeps the old one's permission bits (without set-user-ID, set-group-ID and
// sticky) and its owner and group (what is not a plain file keeps them only
// where the user may set them); a file that did not exist gets 0666 less the
// umask (0644 as usual).
// Writing in place: the old file is opened without cutting it and gets the
// new text in one write from its start, padded with empty lines (which the
// reader passes over) up to the old length when it is shorter; it is flushed
// to the disk, and only then cut to the new length and flushed again. So a
// program stopped at any moment leaves the old file or the complete new
// text (perhaps followed by empty lines), never the new text with the old
// one's tail. Room the new text needs past the old end is taken before the
// write, and a file size limit it would pass is refused before it (EFBIG):
// a full disk or a limit leaves the old file as it was. What a power loss
// leaves is the file system's to say: it may have written only some of the
// blocks, which only a replaced file is safe from.
// A symbolic link stays a link and its target is saved, but only a link that
// belongs to the user or to root is followed: another's fails with EACCES.
// A file without its owner's write permission is read-only for everyone,
// root too (who passes every other check), as careful editors treat it.
// Returns 0 on success, else the errno of the failure (EACCES for a file the
// user may not write).
int SaveSettingsText(const std::string& path, const std::string& content);

}  // namespace kova
