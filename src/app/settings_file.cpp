#include "app/settings_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "app/messages.h"
#include "app/program.h"
#include "core/settings_location.h"
#include "core/settings_storage.h"
#include "core/shell_messages.h"
#include "forms/application.h"
#include "forms/message_box.h"
#include "ui/main_window.h"

namespace kova {

namespace {

constexpr const char* kCrLf = "\r\n";

constexpr const char* kOverwriteQuestion =
    "An KOVA.INI File already exists.\r\n"
    "Do you wish to OVERWRITE this \r\n"
    "file with the current settings?\r\n";
constexpr const char* kOverwriteTitle = "INI File Exists";
constexpr const char* kSavedText = "KOVA Options saved to KOVA.INI";
constexpr const char* kSavedTitle = "Information";
constexpr const char* kAbortText = "Aborting File Save...";
constexpr const char* kWriteErrorTitle = "KOVA.INI Write Error";

// The save's message boxes stand out from the panel behind them: bright
// buttons in black and white, a white on light red title bar in colour.
forms::MsgResult SaveMessageBox(Program& program, const std::string& text,
                                forms::MsgButtons buttons, const char* title) {
  namespace setting = forms::setting;
  forms::Application& app = program.app;
  const bool blackWhite = program.Settings.BlackWhite != kFalse;
  const int titleBack = app.DisplaySetting(setting::kTitleBackColour);
  const int titleFore = app.DisplaySetting(setting::kTitleForeColour);
  if (blackWhite) {
    app.SetDisplaySetting(setting::kButtonTextColour, 0);
    app.SetDisplaySetting(setting::kAccessKeyColour, 15);
  } else {
    app.SetDisplaySetting(setting::kTitleForeColour, 15);
    app.SetDisplaySetting(setting::kTitleBackColour, 12);
  }
  const forms::MsgResult result = forms::MessageBox(app, text, buttons, title);
  if (blackWhite) {
    app.SetDisplaySetting(setting::kButtonTextColour, 7);
    app.SetDisplaySetting(setting::kAccessKeyColour, 10);
  } else {
    app.SetDisplaySetting(setting::kTitleBackColour, titleBack);
    app.SetDisplaySetting(setting::kTitleForeColour, titleFore);
  }
  return result;
}

// `text` with its "KOVA.INI" naming the file at `shown` instead.
std::string Naming(const std::string& text, const std::string& shown) {
  std::string named = text;
  const std::size_t at = named.find(kSettingsFileName);
  if (at != std::string::npos) named.replace(at, std::strlen(kSettingsFileName), shown);
  return named;
}

std::tm StampTime(const Program& program) {
  return program.localTime ? program.localTime() : LocalTimeNow();
}

std::vector<std::string> CommandItems(const Program& program) {
  std::vector<std::string> items;
  if (program.main && program.main->lstCommand) {
    const forms::ListBox& list = *program.main->lstCommand;
    for (int i = 0; i < list.ListCount(); ++i) items.push_back(list.List(i));
  }
  return items;
}

}  // namespace

// The settings file the program means: the work folder's KOVA.INI, else the
// user's, else the machine's.
SettingsLocation LocateSettingsFile(const Program& program) {
  std::vector<std::string> candidates = {program.PathOf(kSettingsFileName)};
  candidates.insert(candidates.end(), program.otherSettingsFiles.begin(),
                    program.otherSettingsFiles.end());
  return FindSettingsFileAmong(candidates);
}

// A KOVA.INI that is there but cannot be read as a settings file (a folder,
// a device, a file that fails to read, one far too large) is reported as an
// invalid directive: the user learns the file is at fault and the program
// does not start on settings it could not see. The line left for the shell
// says why it could not be read.
void ReadSettingsFile(Program& program) {
  SettingsRead read = ReadSettingsFrom(LocateSettingsFile(program), program.Settings);
  program.settingsFile = read.where;
  program.settingsEncoding = read.encoding;
  if (program.main && program.main->lstCommand) {
    program.main->lstCommand->AddItems(std::move(read.items));
  }
  if (read.code != 0) {
    program.errorLine = read.errorLine;
    program.MessageCode = static_cast<int16_t>(read.code);
    ShowMessage(program);
  }
}

void WriteSettingsFile(Program& program) {
  // Before start-up read anything: the work folder's.
  SettingsLocation where = program.settingsFile;
  if (where.path.empty()) where = {program.PathOf(kSettingsFileName), false, true};
  const std::string& path = where.path;
  // The boxes name the file meant, as the user would write it: KOVA.INI
  // alone in the current folder.
  const std::string shown = ShownSettingsName(where);
  int error = 0;
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) error = errno;

  if (error == 0 && exists &&
      SaveMessageBox(program, Naming(kOverwriteQuestion, shown), forms::MsgButtons::kOkCancel,
                     kOverwriteTitle) !=
          forms::MsgResult::kOk) {
    return;
  }
  if (error == 0) {
    std::string content;
    for (const std::string& line :
         SettingsFileLines(program.Settings, CommandItems(program), StampTime(program))) {
      content.append(line).append(kCrLf);
    }
    // Back in the encoding it was read in; a new file is UTF-8.
    error = SaveSettingsText(path, EncodeText(content, program.settingsEncoding));
  }
  if (error != 0) {
    // Away from the current folder the error says which file it met.
    std::string why = std::strerror(error);
    if (shown != kSettingsFileName) why = shown + ": " + why;
    SaveMessageBox(program, why + kCrLf + kCrLf + kAbortText, forms::MsgButtons::kOk,
                   kWriteErrorTitle);
    return;
  }
  SaveMessageBox(program, Naming(kSavedText, shown), forms::MsgButtons::kOk, kSavedTitle);
}

}  // namespace kova
