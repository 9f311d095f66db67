#include "app/program.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/settings_file.h"
#include "base/key_table.h"
#include "core/settings_location.h"
#include "forms/application.h"
#include "help/help_engine.h"
#include "ui/command_list.h"
#include "ui/keypad.h"
#include "ui/main_window.h"

namespace kova {

namespace {

// The option bits the Help button asks for: Esc closes the help window, and
// the History button is hidden.
constexpr int16_t kHelpOptionFlags = 65;

// Exit's steps, short of ending: also the end when the terminal has gone.
void EndInOrder(Program& program) {
  if (program.PortOpen()) program.line->CloseRemotePort();
  if (program.HelpRegistered) program.help->HelpClose();
  program.splash->Unload();
  program.main->Unload();
  ClearScreen(program);
  // The terminal's modes go back now, so that its answer to the fence
  // travels while the program unwinds.
  program.app.GetTerminal().Leave();
}

// Exit and Ctrl+C. Taken by the main loop itself, the loop just ends, which
// spares the exit the unwinding of ProgramEnded; from anywhere deeper (a box,
// a key being sent) ExitProgram's throw unwinds every handler and loop.
void EndProgram(Program& program) {
  if (!program.app.HandlingForRun()) ExitProgram(program);
  EndInOrder(program);
  program.endStatus = ExitStatus(program);
  program.app.Quit();
}

// The F1 rule on a control that has no other keys of its own.
void ConnectHelpKey(Program& program, forms::Control& control) {
  control.onKeyUp = [&program](int, int keyCode, int) {
    HelpKeyUp(*program.main, keyCode, [&program] { ShowHelp(program); });
  };
}

void ConnectConfigurationPanel(Program& program) {
  Kovamain& main = *program.main;
  auto help = [&program] { ShowHelp(program); };
  main.cmdConfigure->onClick = [&program](int) {
    OpenConfigurationPanel(*program.main, program.Settings, program.panelCopies,
                           program.HelpRegistered);
  };
  main.cmdConfigure->onKeyUp = [&program, help](int, int keyCode, int shift) {
    ConfigureKeyUp(*program.main, program.Settings, program.remote->Driver().SerialBanner(),
                   keyCode, shift, help);
  };
  for (forms::OptionButton* option : main.optModel) {
    option->onClick = [&program](int index) {
      ChooseModel(*program.main, program.Settings, index);
    };
    ConnectHelpKey(program, *option);
  }
  for (forms::OptionButton* option : main.optDisplay) {
    option->onClick = [&program](int index) {
      ChooseDisplay(program.app, *program.main, program.Settings, index);
    };
    ConnectHelpKey(program, *option);
  }
  for (forms::OptionButton* option : main.optCommPort) {
    option->onClick = [&program](int index) {
      ChooseCommPort(program.Settings, index, [&program] { program.line->CloseRemotePort(); });
    };
    ConnectHelpKey(program, *option);
  }
  main.chkWARNING->onClick = [&program](int) { ChooseWarning(*program.main, program.Settings); };
  main.cmdOK->onClick = [&program](int) {
    CloseConfigurationPanel(*program.main, program.HelpRegistered);
  };
  main.cmdSave->onClick = [&program](int) {
    // The panel closes whatever the outcome of the write.
    WriteSettingsFile(program);
    CloseConfigurationPanel(*program.main, program.HelpRegistered);
  };
  main.cmdCancel->onClick = [&program](int) {
    CancelConfigurationPanel(*program.main, program.Settings, program.panelCopies,
                             program.HelpRegistered);
  };
  for (forms::Control* control :
       {static_cast<forms::Control*>(main.chkWARNING), static_cast<forms::Control*>(main.cmdOK),
        static_cast<forms::Control*>(main.cmdSave), static_cast<forms::Control*>(main.cmdCancel)}) {
    ConnectHelpKey(program, *control);
  }
}

void ConnectMainWindow(Program& program) {
  Kovamain& main = *program.main;
  main.onLoad = [&program] { StartUp(program); };
  main.cmdExit->onClick = [&program](int) { EndProgram(program); };
  program.app.onInterrupt = [&program] { EndProgram(program); };
  // Alt and Exit's access key reach Exit as the access key does, in the
  // order typed. Behind a key being sent it overtakes the presses piled up
  // and ends the program (onInterrupt), whichever window is in front.
  program.app.isExitKey = [&program](const forms::InputEvent& event) {
    const forms::CommandButton& exit = *program.main->cmdExit;
    return (event.shiftState & forms::shift::kAlt) != 0 && exit.AccessKey() != 0 &&
           forms::AccessLetter(event) == exit.AccessKey();
  };
  main.cmdHelp->onClick = [&program](int) { ShowHelp(program); };
  ConnectHelpKey(program, *main.cmdExit);
  ConnectHelpKey(program, *main.cmdHelp);
  for (int i = kFirstKey; i <= kLastKey; ++i) {
    forms::KeyButton& key = *main.Button[i];
    key.onClick = [&program](int index) { program.keys->SendKey(index); };
    key.onKeyUp = [&program](int index, int keyCode, int shift) {
      KeypadKeyUp(program.app, *program.main, index, keyCode, shift,
                  [&program] { ShowHelp(program); });
    };
  }
  auto runItem = [&program] {
    RunCommandItem(*program.main, program.Settings, *program.keys, program.remote->Clock());
  };
  main.lstCommand->onDblClick = [runItem](int) { runItem(); };
  main.lstCommand->onKeyUp = [&program](int, int keyCode, int) {
    CommandListKeyUp(*program.main, program.Settings, *program.keys, program.remote->Clock(),
                     keyCode, [&program] { ShowHelp(program); });
  };
  ConnectConfigurationPanel(program);
}

}  // namespace

Program::Program(forms::Application& application, link::SerialDriver& driver,
                 link::TickClock& clock)
    : app(application),
      main(std::make_unique<Kovamain>(application)),
      splash(std::make_unique<Startup>(application)),
      keyPanel(std::make_unique<MainKeyPanel>(application, *main)),
      remote(std::make_unique<link::RemoteLink>(driver, clock, Settings)),
      line(std::make_unique<serve::RelayLink>(*remote, relay)),
      keys(std::make_unique<KeySender>(*line, *keyPanel, Settings)),
      help(std::make_unique<help::HelpEngine>(application)) {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  shippedHelpFiles =
      ShippedHelpFiles(std::getenv("KOVA_DATADIR"), error ? std::string() : executable.string());
  otherSettingsFiles =
      SettingsFileCandidates(".", std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  otherSettingsFiles.erase(otherSettingsFiles.begin());
  ConnectMainWindow(*this);
}

Program::~Program() = default;

std::string Program::PathOf(const std::string& name) const {
  // In the current directory the name stands alone: the help engine shows the
  // name it was given in its messages, and the user knows it as KOVA.HLP.
  if (workDir.empty() || workDir == ".") return name;
  return (std::filesystem::path(workDir) / name).string();
}

int RunProgram(Program& program) {
  try {
    try {
      program.main->Load();
      program.app.Run();
      if (program.endStatus) return *program.endStatus;
    } catch (const forms::TerminalClosed&) {
      // Hang-up, SIGTERM or the end of input: nobody is left to click Exit,
      // but the port, the help file and the screen are put in order all the
      // same.
      try {
        EndInOrder(program);
      } catch (const forms::TerminalClosed&) {
      }
      return ExitStatus(program);
    }
    // The loop ran out of windows without Exit: end the way Exit does.
    ExitProgram(program);
  } catch (const ProgramEnded& ended) {
    return ended.status;
  }
}

int ExitStatus(const Program& program) {
  return program.errorLine.empty() && program.line->LastFailure().Ok() ? 0 : 1;
}

void ExitProgram(Program& program) {
  EndInOrder(program);
  throw ProgramEnded{ExitStatus(program)};
}

void ShowHelp(Program& program) {
  const int linkColour = program.app.DisplaySetting(forms::setting::kAccessKeyColour);
  const int titleBack = program.main->lblDevice->BackColor();
  const bool bw = program.Settings.BlackWhite != kFalse;
  HelpOptions options;
  options.TextBackColor = bw ? 0 : 7;
  options.TextForeColor = bw ? 7 : 0;
  options.TitleBackColor = static_cast<int16_t>(titleBack);
  options.TitleForeColor = bw ? 7 : 15;
  options.ButtonBarColor = bw ? 0 : 7;
  options.LinkColor = static_cast<int16_t>(linkColour);
  options.OptionFlags = kHelpOptionFlags;
  program.help->HelpSetOptions(options);
  program.help->HelpShowTopic(kContentsTopic);
}

void ClearScreen(Program& program) { program.app.GetTerminal().ClearScreen(); }

}  // namespace kova
