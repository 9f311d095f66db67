// Where the settings file KOVA.INI is looked for, and where Save puts it.
#pragma once

#include <string>
#include <vector>

#include "base/cp437_text.h"
#include "base/settings_record.h"

namespace kova {

// The places KOVA.INI is looked for, in order: the folder `workDir` (the
// name alone when it is the current directory "."), then the user's own
// `$XDG_CONFIG_HOME/kova/KOVA.INI` (`~/.config/kova/KOVA.INI` when
// XDG_CONFIG_HOME is unset, empty or not an absolute path, as the XDG base
// directory rules say; left out when HOME is not known either), then the
// machine's `/etc/kova/KOVA.INI`. `xdgConfigHome` and `home` are the
// variables' values, or null when unset.
std::vector<std::string> SettingsFileCandidates(const std::string& workDir,
                                                const char* xdgConfigHome, const char* home);

struct SettingsLocation {
  // The file the settings are read from, and that Save writes back to; with
  // none found, the one in `workDir`, where Save makes a new one.
  std::string path;
  // Whether anything is there by that name. Anything counts, a folder or a
  // file that cannot be read included: that one is reported, not passed
  // over for another that the user did not mean.
  bool found = false;
  // Whether it is the work folder's (the first candidate): the user knows
  // that one as KOVA.INI.
  bool inWorkFolder = true;
};

// The first of SettingsFileCandidates that is there, for this process's
// XDG_CONFIG_HOME and HOME. KOVA, kova-send and kovad all find their
// settings here, so that they agree on which file is meant.
SettingsLocation FindSettingsFile(const std::string& workDir = ".");
// The same over given candidates (the first is the fallback).
SettingsLocation FindSettingsFileAmong(const std::vector<std::string>& candidates);

// `path` as a user reads it in a message: the home folder as "~".
std::string ShownSettingsPath(const std::string& path, const char* home);
// The name messages give the file at `where`: "KOVA.INI" in the work folder,
// else its path as ShownSettingsPath gives it for this process's HOME.
std::string ShownSettingsName(const SettingsLocation& where);

// What reading the settings file gave.
struct SettingsRead {
  SettingsLocation where;
  // The encoding the file was read in (a file that is not there: UTF-8, the
  // encoding of a new file); Save writes it back in the same.
  TextEncoding encoding = TextEncoding::kUtf8;
  // 0, or the message code of the file's first error.
  int code = 0;
  // For an error, the line for standard error, naming the file when it is
  // not the one in the current folder: "ERROR: Invalid Model specified in
  // KOVA.INI (~/.config/kova/KOVA.INI, line 3: Model=7)".
  std::string errorLine;
  // The CODE= items, as the command list holds them, up to the error.
  std::vector<std::string> items;
};

// Reads the settings file at `where` (nothing when it was not found) into
// `settings`, over what is there already: UTF-8 when the file is valid
// UTF-8, else code page 437 (see DecodeText).
SettingsRead ReadSettingsFrom(const SettingsLocation& where, SettingsRecord& settings);

}  // namespace kova
