#include "app/settings_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "app/messages.h"
#include "app/program.h"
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

// A KOVA.INI that is there but cannot be read as a settings file (a folder,
// a device, a file that fails to read, one far too large) is reported as an
// invalid directive: the user learns the file is at fault and the program
// does not start on settings it could not see. The line left for the shell
// says why it could not be read.
void ReadSettingsFile(Program& program) {
  const LoadedText loaded = LoadSettingsText(program.PathOf(kSettingsFileName));
  if (loaded.status == LoadedText::Status::kMissing) return;
  int code = kMsgIniDirective;
  std::vector<std::string> items;
  if (loaded.status == LoadedText::Status::kLoaded) {
    const std::vector<std::string> lines = SplitLines(loaded.text);
    std::size_t badLine = 0;
    code = ParseSettingsLines(lines, program.Settings, items, &badLine);
    if (code != 0) program.errorLine = SettingsErrorLine(code, badLine + 1, lines[badLine]);
  } else {
    program.errorLine = UnreadableSettingsLine(kSettingsFileName, loaded.reason);
  }
  if (program.main && program.main->lstCommand) {
    for (std::string& item : items) program.main->lstCommand->AddItem(std::move(item));
  }
  if (code != 0) {
    program.MessageCode = static_cast<int16_t>(code);
    ShowMessage(program);
  }
}

void WriteSettingsFile(Program& program) {
  const std::string path = program.PathOf(kSettingsFileName);
  int error = 0;
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) error = errno;

  if (error == 0 && exists &&
      SaveMessageBox(program, kOverwriteQuestion, forms::MsgButtons::kOkCancel, kOverwriteTitle) !=
          forms::MsgResult::kOk) {
    return;
  }
  if (error == 0) {
    std::string content;
    for (const std::string& line :
         SettingsFileLines(program.Settings, CommandItems(program), StampTime(program))) {
      content.append(line).append(kCrLf);
    }
    error = SaveSettingsText(path, content);
  }
  if (error != 0) {
    SaveMessageBox(program, std::string(std::strerror(error)) + kCrLf + kCrLf + kAbortText,
                   forms::MsgButtons::kOk, kWriteErrorTitle);
    return;
  }
  SaveMessageBox(program, kSavedText, forms::MsgButtons::kOk, kSavedTitle);
}

}  // namespace kova
