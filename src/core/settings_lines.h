// The lines of the settings file KOVA.INI: read into the settings and the
// command list, and made from both. No file and no screen here.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings_record.h"

namespace kova {

inline constexpr const char* kSettingsFileName = "KOVA.INI";

// Applies the lines of a settings file to `settings`, appending command-list
// items to `items`. Returns 0, or the error code of the first bad line; then
// `badLine`, when given, receives that line's index in `lines` (counted from
// 0), so that a shell message can name the line the user has to mend.
int ParseSettingsLines(const std::vector<std::string>& lines, SettingsRecord& settings,
                       std::vector<std::string>& items, std::size_t* badLine = nullptr);

// The same for the whole text of a settings file, cut into lines where
// SplitLines cuts it (CR LF, CR or LF), without a copy of each line; a bad
// line's index counts as in SplitLines' list, and `badText`, when given,
// receives that line.
int ParseSettingsText(std::string_view text, SettingsRecord& settings,
                      std::vector<std::string>& items, std::size_t* badLine = nullptr,
                      std::string* badText = nullptr);

// The lines the writer produces, without line ends.
std::vector<std::string> SettingsFileLines(const SettingsRecord& settings,
                                           const std::vector<std::string>& items,
                                           const std::tm& now);

// The local date and time of `instant` to the nearest second (half a second
// and more goes up), as the file's time stamps show it. The date comes from
// the same rounded instant, so 23:59:59.6 on the last day of a year is
// written as midnight of the new year, never as a mix of the two.
std::tm LocalTimeToNearestSecond(const std::timespec& instant);
// The same for this moment: what the writer stamps a file with.
std::tm LocalTimeNow();

}  // namespace kova
