// Showing the start-up messages: usage, errors and the warning.
#pragma once

#include "core/message_text.h"

namespace kova {

class Program;

// Shows the message for program.MessageCode; ends the program for every code
// but the warning (97): with status 0 after the usage, else with status 1 and
// the error noted in program.errorLine.
void ShowMessage(Program& program);

}  // namespace kova
