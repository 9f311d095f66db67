/*
 * Builds the text KOVA gives a shell instead of its own screen: the help and version texts, the
 * notes for after a run, and the report when there is no terminal to run in. Message box texts
 * pass through ShellLines on their way out, while the constants here already have plain line ends.
 * ReportWithoutTerminal looks at the settings file, then the command line, then falls back to the
 * missing terminal, and stops at the first that has something to say. Its checks fill local
 * SettingsRecords that are thrown away, so it needs no Program; ShellNotes reads one.
 */
#include "app/shell.h"

#include <filesystem>
#include <system_error>

#include "app/program.h"
#include "base/settings_record.h"
#include "base/shown_text.h"
#include "base/version.h"
#include "core/command_options.h"
#include "core/message_text.h"
#include "core/settings_lines.h"
#include "core/settings_location.h"
#include "core/settings_storage.h"
#include "core/shell_messages.h"
#include "forms/cp437.h"
#include "link/port_problem.h"

namespace kova {

namespace {

// Starts the one-line errors and notes; the usage and help texts go out without it.
constexpr const char* kProgramPrefix = "kova: ";

constexpr const char* kMoreOptions =
    " /BW- and /NW- undo /BW and /NW (of KOVA.INI, say); /DEBUGMODE shows the code\n"
    " of each key sent. Quote the usage switch, kova '/?': unquoted, some shells\n"
    " take /? for a file name pattern.\n"
    "  -h, --help   this text;  --version   the version\n";

constexpr const char* kKeys =
    "\n"
    "Keys:\n"
    "  Tab, Shift+Tab    the next, the previous control; arrows move on the keypad\n"
    "  Enter, Space      press the focused key or button\n"
    "  Space, double click  run the chosen extended code of the command list\n"
    "  Alt+letter        the control with that letter marked (Esc, then the letter,\n"
    "                    where the terminal keeps Alt)\n"
    "  Esc               close the configuration panel (Cancel) or the help window\n"
    "  F1                help;  Ctrl+F6  between the main window and the help window\n"
    "  Shift+letter      on Configure: A, C, D, I, M, V show a setting\n"
    "  Ctrl+Z            suspend (the shell's fg brings KOVA back)\n"
    "  Alt+X, Ctrl+C     end KOVA\n"
    "  The mouse clicks keys and buttons; in tmux, with `set -g mouse on`.\n";

constexpr const char* kEnvironmentAndFiles =
    "\n"
    "Environment:\n"
    "  KOVA_COM1 .. KOVA_COM4  the serial devices of COM1 to COM4\n"
    "                          (default /dev/ttyS0 to /dev/ttyS3)\n"
    "  KOVA_DATADIR            the folder of the shipped KOVA.HLP\n"
    "  XDG_CONFIG_HOME, HOME   where the user's KOVA.INI is\n"
    "Files:\n"
    "  KOVA.INI  settings and extended remote codes: the first there of ./KOVA.INI,\n"
    "            $XDG_CONFIG_HOME/kova/KOVA.INI (~/.config/kova/KOVA.INI) and\n"
    "            /etc/kova/KOVA.INI; Save writes back to it (else ./KOVA.INI)\n"
    "  KOVA.HLP  the online help, in the current folder, else the installed copy\n"
    "            (share/kova/KOVA.HLP beside the program's bin folder)\n"
    "  Both are read as UTF-8 when they are valid UTF-8, else as code page 437.\n"
    "See kova(1).\n";

// The message box's text (CR LF between lines) as shell lines in UTF-8; the
// line ends themselves stay line ends rather than code page 437 pictures.
std::string ShellLines(const std::string& boxText) {
  std::string text;
  std::string line;
  for (char c : boxText) {
    // Only the LF ends a line, so "A\r\nB" becomes "A\nB\n".
    if (c == '\r') continue;
    if (c == '\n') {
      text += forms::Cp437ToUtf8(line) + '\n';
      line.clear();
    } else {
      line += c;
    }
  }
  // A last line without a line end still gets one. Text that ends in CR LF leaves `line` empty
  // here, so no blank line is added.
  if (!line.empty()) text += forms::Cp437ToUtf8(line) + '\n';
  return text;
}

}  // namespace

std::string ShellHelpText() {
  // ShellLines ends its last line, so kMoreOptions begins on a line of its own.
  return "usage: kova [options]\n" + ShellLines(MessageText(kMsgUsage)) + kMoreOptions + kKeys +
         kEnvironmentAndFiles;
}

std::string ShellVersionText() { return std::string("kova ") + kVersionNumber + "\n"; }

std::string SettingsFileProblem(const std::string& workDir, int& code) {
  SettingsRecord settings;
  // The record starts from the defaults, as in StartUp; only the code and the error line outlive
  // this call.
  ResetSettings(settings);
  const SettingsRead read = ReadSettingsFrom(FindSettingsFile(workDir), settings);
  code = read.code;
  return read.errorLine;
}

std::vector<std::string> ShellNotes(Program& program, const std::string& portDevice) {
  std::vector<std::string> notes;
  if (!program.errorLine.empty()) notes.push_back(kProgramPrefix + program.errorLine);
  const link::SendResult& failure = program.line->LastFailure();
  if (!failure.Ok()) notes.push_back(kProgramPrefix + link::PortProblemText(portDevice, failure));
  return notes;
}

int ReportWithoutTerminal(const std::string& workDir, const std::vector<std::string>& arguments,
                          const std::string& why, std::ostream& err) {
  int code = 0;
  // The call sets `code` before the condition tests it. The code decides, not the text, so an
  // error with an empty line still ends here.
  if (std::string problem = SettingsFileProblem(workDir, code); code != 0) {
    err << kProgramPrefix << problem << '\n';
    return 1;
  }
  std::string commandLine = PrepareCommandLine(arguments);
  // Tested before ParseOptions, as in StartUp: a request for the usage is answered with the text
  // and not parsed as options.
  if (commandLine == kUsageCommandLine) {
    err << ShellLines(MessageText(kMsgUsage));
    return 1;
  }
  SettingsRecord settings;
  ResetSettings(settings);
  if (!commandLine.empty()) {
    // The parsed settings are dropped; only the returned code counts, and 0 leads on to the
    // terminal message.
    if (const int bad = ParseOptions(commandLine, settings); bad != 0) {
      err << kProgramPrefix << StartUpErrorLine(bad) << '\n';
      return 1;
    }
  }
  err << kProgramPrefix << "needs a terminal to run in: " << ShownText(why) << '\n';
  return 1;
}

}  // namespace kova
