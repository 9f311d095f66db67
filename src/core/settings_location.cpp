/*
 * Finds the settings file and reads it. SettingsFileCandidates lists the places in order,
 * FindSettingsFileAmong takes the first one present, and ReadSettingsFrom loads, decodes and
 * parses it. A SettingsLocation carries the path and its flags from the search to the reading and
 * to the naming in messages. FindSettingsFile and ShownSettingsName fetch the environment
 * variables; the functions that build or shorten paths take them as arguments.
 */
#include "core/settings_location.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "base/shown_text.h"
#include "core/message_text.h"
#include "core/settings_lines.h"
#include "core/settings_storage.h"
#include "core/shell_messages.h"

namespace kova {

namespace {

constexpr const char* kUserFolder = "kova";
constexpr const char* kMachineFile = "/etc/kova/KOVA.INI";

// Something by that name, a dangling symbolic link included: Save would
// write through it, so it is the file meant.
bool IsThere(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) return true;
  // A folder on the way that is a file, or none at all, holds no KOVA.INI;
  // one that cannot be looked into might, and is reported when read.
  return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace

std::vector<std::string> SettingsFileCandidates(const std::string& workDir,
                                                const char* xdgConfigHome, const char* home) {
  // The work folder's entry must stay first: FindSettingsFileAmong takes index 0 to be it and
  // falls back to it.
  std::vector<std::string> candidates;
  if (workDir.empty() || workDir == ".") {
    candidates.emplace_back(kSettingsFileName);
  } else {
    candidates.push_back((std::filesystem::path(workDir) / kSettingsFileName).string());
  }
  std::filesystem::path config;
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    config = xdgConfigHome;
  } else if (home != nullptr && home[0] != '\0') {
    config = std::filesystem::path(home) / ".config";
  }
  if (!config.empty()) {
    // Normalising works on the text alone and follows no links: a config folder of /home/u//cfg/.
    // gives /home/u/cfg/kova/KOVA.INI.
    candidates.push_back((config / kUserFolder / kSettingsFileName).lexically_normal().string());
  }
  candidates.emplace_back(kMachineFile);
  return candidates;
}

SettingsLocation FindSettingsFileAmong(const std::vector<std::string>& candidates) {
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (IsThere(candidates[i])) return {candidates[i], true, i == 0};
  }
  return {candidates.empty() ? std::string(kSettingsFileName) : candidates.front(), false, true};
}

SettingsLocation FindSettingsFile(const std::string& workDir) {
  return FindSettingsFileAmong(
      SettingsFileCandidates(workDir, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
}

std::string ShownSettingsPath(const std::string& rawPath, const char* home) {
  // A name is shown, never acted on by the terminal.
  const std::string path = ShownText(rawPath);
  if (home == nullptr || home[0] != '/') return path;
  std::string prefix = home;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (prefix == "/") return path;
  // A slash must follow the prefix directly: with home /home/u, /home/u/x becomes ~/x but
  // /home/user/x stays whole. The size test comes first to keep the index in range.
  if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
      path[prefix.size()] == '/') {
    return "~" + path.substr(prefix.size());
  }
  return path;
}

std::string ShownSettingsName(const SettingsLocation& where) {
  if (where.inWorkFolder) return kSettingsFileName;
  return ShownSettingsPath(where.path, std::getenv("HOME"));
}

// Lines are applied one by one, so after a parse error `settings` keeps what the lines before the
// bad one set.
SettingsRead ReadSettingsFrom(const SettingsLocation& where, SettingsRecord& settings) {
  SettingsRead read;
  read.where = where;
  if (!where.found) return read;
  LoadedText loaded = LoadSettingsText(where.path);
  // The file can vanish between the search and this read; that counts as no file, with code 0.
  if (loaded.status == LoadedText::Status::kMissing) return read;
  const std::string shown = ShownSettingsName(where);
  if (loaded.status == LoadedText::Status::kFailed) {
    // No message code stands for a failed read, so the directive code marks the error and the
    // reason goes into errorLine.
    read.code = kMsgIniDirective;
    read.errorLine = UnreadableSettingsLine(shown, loaded.reason);
    return read;
  }
  DecodedText text = DecodeOwnedText(std::move(loaded.text));
  read.encoding = text.encoding;
  std::size_t badLine = 0;
  std::string at;
  read.code = ParseSettingsText(text.cp437, settings, read.items, &badLine, &at);
  if (read.code != 0) {
    read.errorLine = where.inWorkFolder
                         ? SettingsErrorLine(read.code, badLine + 1, at)
                         : SettingsErrorLine(read.code, badLine + 1, at, shown);
  }
  return read;
}

}  // namespace kova
