// The settings file as steps of the program: read at start-up, written by Save.
#pragma once

#include "core/settings_lines.h"

namespace kova {

class Program;

// Reads KOVA.INI from the program's folder into the settings and the command
// list; a bad file shows its message, which ends the program.
void ReadSettingsFile(Program& program);
// Writes the settings and the command list to KOVA.INI, asking first when it
// exists, the way SaveSettingsText picks (a file the user may not write is
// refused); the outcome, or the system's words for a failure, is shown in a
// message box.
void WriteSettingsFile(Program& program);

}  // namespace kova
