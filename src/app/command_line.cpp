/*
 * Parses options straight into the settings; a nonzero code goes to ShowMessage.
 */
#include "app/command_line.h"

#include "app/messages.h"
#include "app/program.h"

namespace kova {

void ParseCommandLine(Program& program) {
  const int code = ParseOptions(program.CommandLine, program.Settings);
  if (code != 0) {
    // Must be set first, since ShowMessage picks its text by it.
    program.MessageCode = static_cast<int16_t>(code);
    ShowMessage(program);
  }
}

}  // namespace kova
