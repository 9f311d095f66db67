// StartUp, the Load event of the main window: everything from the start of
// the program to its main window on screen.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/command_line.h"
#include "app/messages.h"
#include "app/program.h"
#include "app/settings_file.h"
#include "base/extended_code_item.h"
#include "base/key_table.h"
#include "base/number_rule.h"
#include "base/settings_record.h"
#include "base/version.h"
#include "forms/application.h"
#include "ui/colour_scheme.h"
#include "ui/keypad.h"
#include "ui/main_window.h"

namespace kova {

namespace {

constexpr const char* kVersionText = "Version ";
constexpr const char* kHelpFileName = "KOVA.HLP";
constexpr int kUserDefinedPort = 5;

// Whether there is anything of that name; what it is (a folder, a file that
// cannot be read) is for its reader to judge and report.
bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) && !error;
}

// The keys come first in the window's tab order while the panel is hidden.
void FocusFirstKey(Kovamain& main) {
  for (int i = kFirstKey; i <= kLastKey; ++i) {
    if (main.Button[i]->Visible()) {
      main.Button[i]->SetFocus();
      return;
    }
  }
}

}  // namespace

std::vector<std::string> ShippedHelpFiles(const char* dataDir, const std::string& executable) {
  if (dataDir != nullptr) {
    if (*dataDir == '\0') return {};
    return {(std::filesystem::path(dataDir) / kHelpFileName).string()};
  }
  std::vector<std::string> files;
  if (!executable.empty()) {
    const std::filesystem::path installed =
        std::filesystem::path(executable).parent_path() / ".." / "share" / "kova" / kHelpFileName;
    files.push_back(installed.lexically_normal().string());
  }
#ifdef KOVA_SOURCE_HELP
  files.push_back(KOVA_SOURCE_HELP);
#endif
  return files;
}

std::string FindHelpFile(const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    if (Exists(candidate)) return candidate;
  }
  return {};
}

// Everything up to the main window's first showing happens behind the splash
// window: the main window and its keypad stay hidden, so the user sees the
// splash, and over it any message box, until the window is complete.
void StartUp(Program& program) {
  forms::Application& app = program.app;
  Kovamain& main = *program.main;
  SettingsRecord& settings = program.Settings;

  // No fill pattern: around the windows the terminal keeps what it showed.
  app.SetDisplaySetting(forms::setting::kDesktopFill, 0);
  program.splash->Show();
  main.Hide();
  main.frmButtons->SetVisible(false);
  // Put the splash on screen now: reading the settings and the help file
  // happens before the loop first waits.
  app.Refresh();

  ResetSettings(settings);
  // The work folder's KOVA.INI, else the user's, else the machine's.
  ReadSettingsFile(program);

  program.CommandLine = PrepareCommandLine(program.arguments);
  if (program.CommandLine == kUsageCommandLine) {
    program.MessageCode = kMsgUsage;
    ShowMessage(program);
  } else if (!program.CommandLine.empty()) {
    ParseCommandLine(program);
  }

  main.lblVersion->SetCaption(std::string(kVersionText) + kVersionNumber);

  // The current directory's own help file first, else the one shipped with
  // KOVA.
  std::vector<std::string> helpFiles = {program.PathOf(kHelpFileName)};
  helpFiles.insert(helpFiles.end(), program.shippedHelpFiles.begin(),
                   program.shippedHelpFiles.end());
  const std::string helpFile = FindHelpFile(helpFiles);
  if (!helpFile.empty()) program.help->HelpRegister(helpFile, program.HelpRegistered);
  if (!program.HelpRegistered) main.cmdHelp->SetEnabled(false);

  // The panel shows the settings in force. The readers only let ports 1 to 5
  // through; anything else selects nothing rather than a control that is not
  // there.
  if (settings.CommPort >= 1 && settings.CommPort <= kUserDefinedPort) {
    main.optCommPort[settings.CommPort - 1]->SetValue(true);
  }
  if (settings.CommPort != kUserDefinedPort) {
    main.optCommPort[kUserDefinedPort - 1]->SetEnabled(false);
  }
  // The keypad's first layout is the 6-device one.
  if (settings.Model == 12) {
    BuildKeypad(main, settings);
    main.optModel[1]->SetValue(true);
  }
  // In colour the design colours stand; the scheme runs only for black and white.
  if (settings.BlackWhite != kFalse) {
    ApplyColourScheme(app, main, settings);
    main.optDisplay[1]->SetValue(true);
  }
  if (settings.ShowWarning == kFalse) main.chkWARNING->SetValue(0);
  // The warning tells the user where help is; without help it is not shown.
  if (settings.ShowWarning != kFalse && program.HelpRegistered) {
    program.MessageCode = kMsgWarning;
    ShowMessage(program);
  }

  main.Move(0, 0);
  main.Show();
  main.frmButtons->SetVisible(true);
  // Shown while the keypad was still hidden, the window gave the focus to
  // Configure; the keys are what the user came for, and the first shown key
  // is where the tab order starts, so the focus begins there.
  FocusFirstKey(main);
  program.splash->Unload();
}

}  // namespace kova
