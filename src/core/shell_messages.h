// The start-up messages as one line for a shell: after the program ends the
// screen is cleared, and what went wrong must stay readable in the terminal.
#pragma once

#include <cstddef>
#include <string>

namespace kova {

// The first line of MessageText(code): the error itself, without the hint
// that points at the usage box.
std::string ErrorLine(int code);

// ErrorLine(code) for the command line's errors (codes 1 to 7), followed by
// "(kova --help lists the options)": in a shell the options are asked for
// with --help, not with the "/?" the message box points at. Other codes give
// ErrorLine(code) alone.
std::string StartUpErrorLine(int code);

// ErrorLine(code) with the settings file's line that caused it:
// "ERROR: Invalid Model specified in KOVA.INI (line 3: Model=7)". `lineNumber`
// counts from 1. The line holds code page 437 cells, as the reader has them:
// they are shown as the screen shows them (0x82 as é), through ShownText, so
// that nothing in the file can reach the terminal as a control sequence.
std::string SettingsErrorLine(int code, std::size_t lineNumber, const std::string& lineText);
// The same for a settings file elsewhere than the current folder, named in
// front of the line: "... (/etc/kova/KOVA.INI, line 3: Model=7)".
std::string SettingsErrorLine(int code, std::size_t lineNumber, const std::string& lineText,
                              const std::string& file);

// The line for a settings file that is there but cannot be read, with the
// reason the reader gave: "ERROR: Invalid KOVA.INI directive (KOVA.INI:
// Permission denied)". The message table has no code of its own for it.
std::string UnreadableSettingsLine(const std::string& name, const std::string& reason);

}  // namespace kova
