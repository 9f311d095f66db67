// KOVA at a shell: the texts of --help and --version, the one-line notes
// printed after the screen is restored, and what a user without a terminal
// still learns.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kova {

class Program;

// The usage lines of "/?" in UTF-8, then the environment variables and the
// files KOVA reads.
std::string ShellHelpText();
// "kova 1.00".
std::string ShellVersionText();

// The lines for standard error once the terminal is restored: the error that
// ended start-up, and the port that failed during the run (with its device
// path, which the status line has no room for). Each begins "kova: ".
std::vector<std::string> ShellNotes(Program& program, const std::string& portDevice);

// Without a terminal there is no message box: reads the settings file and the
// command line as start-up would and writes what the box would have said, or
// that a terminal is needed, to `err`. Always status 1: nothing ran.
int ReportWithoutTerminal(const std::string& workDir, const std::vector<std::string>& arguments,
                          const std::string& why, std::ostream& err);

// The error of the settings file KOVA would read for the folder `workDir`
// (FindSettingsFile) as one line for the shell, with the failing line when
// the file could be read; sets `code` to the message code (0: no error).
std::string SettingsFileProblem(const std::string& workDir, int& code);

}  // namespace kova
