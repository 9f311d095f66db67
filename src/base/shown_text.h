// Text from outside the program (a key name from the command line, a device
// path from the environment, a line of a settings file, a system's reason)
// made safe to print on a terminal: a control byte in it would otherwise be
// taken by the terminal as a command (a title change, a cursor move, a
// cleared screen) instead of being seen.
#pragma once

#include <string>
#include <string_view>

namespace kova {

// `text` with every byte that a terminal would act on shown as a visible
// escape: ESC as "\e", the other control bytes (0x00 to 0x1F, DEL) and the
// eight-bit ones that are no printable UTF-8 character (a lone byte of
// another code page, a C1 control such as U+009B, which some terminals read
// as CSI) as "\x" and two hex digits, each of the character's bytes.
// Printable ASCII (a backslash too) and printable UTF-8 characters stay as
// they are, so that text shown once is shown unchanged again: a message
// built from shown parts, or relayed by another program, can be shown whole.
std::string ShownText(std::string_view text);

}  // namespace kova
