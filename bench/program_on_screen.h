// The whole program, started the way kova starts, on a display of the
// benchmark's choosing: the serial driver that records, the virtual clock,
// and a scratch folder of its own with no settings file (so start-up shows no
// message and ends with the main window on the screen, as a first run does).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/program.h"
#include "forms/application.h"
#include "link/fake_serial_driver.h"
#include "link/virtual_tick_clock.h"
#include "ui/main_window.h"

namespace bench {

inline std::string MakeScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kova-bench.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return std::string();
  return pattern;
}

template <typename Display>
class ProgramOnScreen {
 public:
  // `settingsText`, when given, is the KOVA.INI of the scratch folder.
  explicit ProgramOnScreen(const std::string& settingsText = std::string()) {
    if (!settingsText.empty()) {
      std::ofstream(std::filesystem::path(folder) / "KOVA.INI", std::ios::binary) << settingsText;
    }
    program.workDir = folder;
    // No help at start-up: with a help file the start-up warning would wait
    // for the user.
    program.shippedHelpFiles.clear();
    clock.beforeWait = [this] { app.Refresh(); };
    program.main->Load();
    app.Refresh();
  }
  ~ProgramOnScreen() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  ProgramOnScreen(const ProgramOnScreen&) = delete;
  ProgramOnScreen& operator=(const ProgramOnScreen&) = delete;

  // Writes a help file of a few topics into the scratch folder, registers it
  // with the program's help engine and opens it at Contents the way the Help
  // button does. False when the engine did not take the file.
  bool OpenHelp() {
    const std::string path = (std::filesystem::path(folder) / "BENCH.HLP").string();
    {
      std::ofstream out(path, std::ios::binary);
      out << ".TOPIC:\r\nContents\r\n";
      out << "The help for this benchmark                    Help Contents\r\n\r\n";
      for (int i = 1; i <= 30; ++i) {
        out << "  \x11Topic " << i << "\x10      a line of text about topic " << i
            << ", to read\r\n";
      }
      for (int i = 1; i <= 30; ++i) {
        out << ".TOPIC:\r\nTopic " << i << "\r\nThe text of topic " << i
            << ".\r\nBack to \x11"
               "Contents\x10.\r\n";
      }
    }
    program.help->HelpRegister(path, program.HelpRegistered);
    if (!program.HelpRegistered) return false;
    kova::ShowHelp(program);
    app.DoEvents();
    app.Refresh();
    return true;
  }

  kova::Kovamain& Main() { return *program.main; }

  Display display;
  forms::Application app{display};
  kova::link::VirtualTickClock clock{1000};
  kova::link::FakeSerialDriver driver{clock};
  std::string folder = MakeScratchFolder();
  kova::Program program{app, driver, clock};
};

}  // namespace bench
