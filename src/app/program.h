// The program context: the settings, the program-wide flags, the forms and the
// platform seams, built with the real platform in main and the test one in
// tests.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/cp437_text.h"
#include "base/settings_record.h"
#include "core/help_service.h"
#include "core/settings_location.h"
#include "forms/application.h"
#include "link/remote_link.h"
#include "serve/relay_link.h"
#include "ui/config_panel.h"
#include "ui/key_sender.h"

namespace kova {

class Kovamain;
class Startup;

// Thrown by ExitProgram and caught by RunProgram: ending the program unwinds
// every handler and nested loop back to main.
struct ProgramEnded {
  int status = 0;
};

// Builds the windows (with their event handlers), the key panel and the
// remote link at once, so that every pointer below is valid for the whole
// life of the Program; RunProgram then loads and runs them.
class Program {
 public:
  Program(forms::Application& application, link::SerialDriver& driver, link::TickClock& clock);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  forms::Application& app;

  SettingsRecord Settings;
  bool HelpRegistered = false;
  int16_t MessageCode = 0;
  std::string CommandLine;
  // SavedCommPort, SavedModel, SavedBlackWhite, SavedShowWarning.
  PanelCopies panelCopies;

  // The folder that holds KOVA.INI and KOVA.HLP (the current directory).
  std::string workDir = ".";
  // Where KOVA.INI is looked for when the work folder holds none: the user's
  // and then the machine's (SettingsFileCandidates).
  std::vector<std::string> otherSettingsFiles;
  // The settings file read at start-up, which Save writes back to (the work
  // folder's when none was found), and the encoding it was read in.
  SettingsLocation settingsFile;
  TextEncoding settingsEncoding = TextEncoding::kUtf8;
  // The error that ended start-up, as one line for the shell once the screen
  // is restored; empty when the program did not end on an error.
  std::string errorLine;
  // Set when Exit or Ctrl+C ended the main loop: the status to end with.
  std::optional<int> endStatus;
  // The copies of KOVA.HLP that ship with KOVA, tried in this order when the
  // work folder holds none (ShippedHelpFiles).
  std::vector<std::string> shippedHelpFiles;
  // The program's arguments after its name.
  std::vector<std::string> arguments;
  // Local date and time, for the settings file's time stamps.
  std::function<std::tm()> localTime;

  std::unique_ptr<Kovamain> main;
  std::unique_ptr<Startup> splash;
  std::unique_ptr<KeyPanel> keyPanel;
  // The port itself.
  std::unique_ptr<link::RemoteLink> remote;
  // Where a daemon that owns the port is looked for; nowhere until main
  // says, so that a test never meets the machine's kovad.
  serve::RelayOptions relay;
  // The line the keys go out on: through kovad when it serves the chosen
  // port's device, else `remote`.
  std::unique_ptr<serve::RelayLink> line;
  std::unique_ptr<KeySender> keys;
  // The online help: the help engine, unless a test puts its own in place
  // before RunProgram.
  std::unique_ptr<HelpService> help;

  bool PortOpen() const { return line->PortIsOpen(); }
  // workDir joined with `name`; `name` alone in the current directory (".").
  std::string PathOf(const std::string& name) const;
};

// Loads the main window (its Load event runs StartUp) and runs the event loop
// until the program ends; returns the exit status. The end is always orderly:
// through ExitProgram, or the same steps without the throw when Exit or
// Ctrl+C comes to the main loop itself or when the terminal goes away
// (hang-up, SIGTERM).
int RunProgram(Program& program);

// Start-up, exit and help of the main flow.
void StartUp(Program& program);
// Closes the port and the help, unloads both windows, clears the screen and
// throws ProgramEnded with ExitStatus, which RunProgram catches.
[[noreturn]] void ExitProgram(Program& program);
// How the program ends however it is ended (Exit, Ctrl+C, a box closed):
// 1 when an error ended start-up or a port failed during the run, the things
// the shell is told of at the end; else 0.
int ExitStatus(const Program& program);
void ShowHelp(Program& program);
void ClearScreen(Program& program);

// The copies of KOVA.HLP that ship with KOVA. With `dataDir` (KOVA_DATADIR)
// set, only the one in that folder (none when it is empty); else the one
// installed beside the program, <dir of `executable`>/../share/kova, then the
// one in the sources the program was built from, for a run from the build
// tree.
std::vector<std::string> ShippedHelpFiles(const char* dataDir, const std::string& executable);
// The first of `candidates` that exists, empty when none does.
std::string FindHelpFile(const std::vector<std::string>& candidates);

}  // namespace kova
