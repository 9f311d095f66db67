// The command line as a step of the program.
#pragma once

#include "core/command_options.h"

namespace kova {

class Program;

// Applies program.CommandLine to the settings; a bad option shows its
// message, which ends the program.
void ParseCommandLine(Program& program);

}  // namespace kova
