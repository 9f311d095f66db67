// KOVA: builds the real platform (the terminal, the serial driver, the clock
// tick) and runs the program on it.
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/program.h"
#include "app/settings_file.h"
#include "forms/application.h"
#include "forms/term/vt_terminal.h"
#include "link/monotonic_tick_clock.h"
#include "link/termios_serial_driver.h"

int main(int argc, char** argv) {
  std::unique_ptr<forms::term::VtTerminal> terminal;
  try {
    terminal = forms::term::VtTerminal::Open();
  } catch (const std::exception& error) {
    std::cerr << "kova: needs a terminal to run in: " << error.what() << '\n';
    return 1;
  }

  int status = 0;
  try {
    forms::Application app(*terminal);
    kova::link::TermiosSerialDriver::Options port;
    // Whatever KOVA_COMn names, the terminal KOVA draws on is not the remote.
    port.refusedTerminals = {terminal->InputFd(), terminal->OutputFd()};
    kova::link::TermiosSerialDriver driver(std::move(port));
    kova::link::MonotonicTickClock clock;
    // Status texts must show while a key is being sent, which blocks the loop.
    clock.beforeWait = [&app] { app.Refresh(); };

    kova::Program program(app, driver, clock);
    program.arguments.assign(argv + 1, argv + argc);
    program.localTime = kova::LocalTimeNow;
    program.workDir = ".";
    status = kova::RunProgram(program);
  } catch (const std::exception& error) {
    terminal->Restore();
    std::cerr << "kova: " << error.what() << '\n';
    return 1;
  }
  terminal->Restore();
  return status;
}
