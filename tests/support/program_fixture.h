// The program on the test platform: a headless display, a virtual clock and a
// recording serial driver, in a scratch folder that holds no settings or help
// file unless a test writes one.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/help_service.h"
#include "forms/application.h"
#include "forms/term/headless_terminal.h"
#include "link/fake_serial_driver.h"
#include "link/virtual_tick_clock.h"
#include "ui/main_window.h"

namespace kova::testing {

// A folder of its own, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }
  void Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// Help that records what the program asks of it. It accepts a help file when
// told to, and can look at the program while it registers one.
class RecordingHelp : public HelpService {
 public:
  void HelpRegister(const std::string& fileName, bool& registered) override;
  void HelpSetOptions(const HelpOptions& options) override { options_.push_back(options); }
  void HelpShowTopic(const std::string& name) override { topics_.push_back(name); }
  void HelpClose() override { ++closes_; }

  bool accept = true;
  std::function<void()> onRegister;

  const std::vector<std::string>& Registered() const { return registered_; }
  const std::vector<HelpOptions>& Options() const { return options_; }
  const std::vector<std::string>& Topics() const { return topics_; }
  int Closes() const { return closes_; }

 private:
  std::vector<std::string> registered_;
  std::vector<HelpOptions> options_;
  std::vector<std::string> topics_;
  int closes_ = 0;
};

class UiTest : public ::testing::Test {
 protected:
  UiTest();

  // Puts the recording help in place; a KOVA.HLP in the folder makes start-up
  // register it (the recording help accepts any file).
  RecordingHelp& UseHelp(bool withHelpFile = true);

  // Start-up alone, as loading the main window runs it; then presents.
  void StartUp(std::vector<std::string> arguments = {});

  // The whole program: each step runs when the program next waits for input
  // with nothing queued (a step may queue input); once the steps are used up
  // the input ends. Returns the exit status.
  int Run(std::vector<std::function<void()>> steps, std::vector<std::string> arguments = {});

  // Presents and returns the screen as the user sees it.
  const forms::Screen& Screen();
  const forms::Cell& Cell(int row, int col) { return Screen().At(row, col); }
  // The text of `width` cells of `row` from `col`, blanks at both ends removed.
  std::string Text(int row, int col, int width);

  // The screen cell of the first caption row of keypad key `index`.
  static int KeyRow(int index) { return 1 + 2 * ((index - 2) / 4); }
  static int KeyCol(int index) { return 35 + 11 * ((index - 2) % 4); }
  // Clicks key `index` with the mouse (queued).
  void ClickKey(int index);

  // Whether the main window is on the screen now; whether the splash is up
  // (on the screen, or under a message box).
  bool MainShown() const;
  bool SplashShown() const;

  Kovamain& Main() { return *program.main; }

  forms::term::HeadlessTerminal terminal;
  forms::Application app{terminal};
  link::VirtualTickClock clock{1000};
  link::FakeSerialDriver driver{clock};
  ScratchFolder folder;
  Program program{app, driver, clock};
  RecordingHelp* help = nullptr;
};

}  // namespace kova::testing
