// The settings file KOVA.INI: reading at start-up, writing from Save.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "core/settings_record.h"

namespace kova {

class Program;

inline constexpr const char* kSettingsFileName = "KOVA.INI";

// Applies the lines of a settings file to `settings`, appending command-list
// items to `items`. Returns 0, or the error code of the first bad line.
int ParseSettingsLines(const std::vector<std::string>& lines, SettingsRecord& settings,
                       std::vector<std::string>& items);

// The lines the writer produces, without line ends.
std::vector<std::string> SettingsFileLines(const SettingsRecord& settings,
                                           const std::vector<std::string>& items,
                                           const std::tm& now);

void ReadSettingsFile(Program& program);
void WriteSettingsFile(Program& program);

}  // namespace kova
