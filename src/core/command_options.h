// The command-line options.
#pragma once

#include <string>
#include <vector>

#include "base/settings_record.h"

namespace kova {

// The arguments joined with single blanks, upper-cased, trimmed and with one
// blank appended; empty when they hold nothing but blanks.
std::string PrepareCommandLine(const std::vector<std::string>& arguments);

// "/?" alone, as PrepareCommandLine gives it: the usage screen, not an error.
inline constexpr const char* kUsageCommandLine = "/? ";

// Applies the options of a prepared command line to `settings`, consuming
// `commandLine`. Returns 0, or the error code of the first bad option.
int ParseOptions(std::string& commandLine, SettingsRecord& settings);

}  // namespace kova
