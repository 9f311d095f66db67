// The messages of start-up: usage, errors and the warning.
#pragma once

#include <string>

namespace kova {

class Program;

// The message box text for `code` (CR LF between lines).
std::string MessageText(int code);

// Shows the message for program.MessageCode; ends the program for every code
// but the warning (97).
void ShowMessage(Program& program);

}  // namespace kova
