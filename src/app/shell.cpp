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

constexpr const char* kProgramPrefix = "kova: ";

constexpr const char* kEnvironmentAndFiles =
    "\n"
    "Environment:\n"
    "  KOVA_COM1 .. KOVA_COM4  the serial devices of COM1 to COM4\n"
    "                          (default /dev/ttyS0 to /dev/ttyS3)\n"
    "Files:\n"
    "  KOVA.INI  settings and extended remote codes, in the current folder\n"
    "  KOVA.HLP  the online help, in the current folder, else the installed copy\n"
    "            (share/kova/KOVA.HLP beside the program's bin folder)\n";

// The message box's text (CR LF between lines) as shell lines in UTF-8; the
// line ends themselves stay line ends rather than code page 437 pictures.
std::string ShellLines(const std::string& boxText) {
  std::string text;
  std::string line;
  for (char c : boxText) {
    if (c == '\r') continue;
    if (c == '\n') {
      text += forms::Cp437ToUtf8(line) + '\n';
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) text += forms::Cp437ToUtf8(line) + '\n';
  return text;
}

}  // namespace

std::string ShellHelpText() {
  return "usage: kova [options]\n" + ShellLines(MessageText(kMsgUsage)) + kEnvironmentAndFiles;
}

std::string ShellVersionText() { return std::string("kova ") + kVersionNumber + "\n"; }

std::string SettingsFileProblem(const std::string& workDir, int& code) {
  SettingsRecord settings;
  ResetSettings(settings);
  const SettingsRead read = ReadSettingsFrom(FindSettingsFile(workDir), settings);
  code = read.code;
  return read.errorLine;
}

std::vector<std::string> ShellNotes(Program& program, const std::string& portDevice) {
  std::vector<std::string> notes;
  if (!program.errorLine.empty()) notes.push_back(kProgramPrefix + program.errorLine);
  const link::SendResult& failure = program.remote->LastFailure();
  if (!failure.Ok()) notes.push_back(kProgramPrefix + link::PortProblemText(portDevice, failure));
  return notes;
}

int ReportWithoutTerminal(const std::string& workDir, const std::vector<std::string>& arguments,
                          const std::string& why, std::ostream& err) {
  int code = 0;
  if (std::string problem = SettingsFileProblem(workDir, code); code != 0) {
    err << kProgramPrefix << problem << '\n';
    return 1;
  }
  std::string commandLine = PrepareCommandLine(arguments);
  if (commandLine == kUsageCommandLine) {
    err << ShellLines(MessageText(kMsgUsage));
    return 1;
  }
  SettingsRecord settings;
  ResetSettings(settings);
  if (!commandLine.empty()) {
    if (const int bad = ParseOptions(commandLine, settings); bad != 0) {
      err << kProgramPrefix << StartUpErrorLine(bad) << '\n';
      return 1;
    }
  }
  err << kProgramPrefix << "needs a terminal to run in: " << ShownText(why) << '\n';
  return 1;
}

}  // namespace kova
