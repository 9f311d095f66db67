// KOVA: builds the real platform (the terminal, the serial driver, the clock
// tick) and runs the program on it.
#include <unistd.h>

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/program.h"
#include "app/settings_file.h"
#include "app/shell.h"
#include "base/shown_text.h"
#include "forms/application.h"
#include "forms/term/vt_signals.h"
#include "forms/term/vt_terminal.h"
#include "link/monotonic_tick_clock.h"
#include "link/port_problem.h"
#include "link/terminating_signals.h"
#include "link/termios_serial_driver.h"
#include "serve/client.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // The shell's own conventions, answered before the terminal is touched.
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::cout << kova::ShellHelpText();
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::cout << kova::ShellVersionText();
    return 0;
  }

  std::unique_ptr<forms::term::VtTerminal> terminal;
  try {
    terminal = forms::term::VtTerminal::Open();
  } catch (const std::exception& error) {
    return kova::ReportWithoutTerminal(".", arguments, error.what(), std::cerr);
  }

  // Killed at once (a second SIGTERM while a key is being sent, a crash),
  // the program still puts the serial port back: raw and exclusive, it would
  // refuse every later open while anyone else keeps the device open.
  forms::term::signals::SetLastWords(&kova::link::signals::ReleasePortsNow);

  int status = 0;
  // Written once the terminal is restored: the cleared screen would hide them.
  std::vector<std::string> notes;
  try {
    forms::Application app(*terminal);
    kova::link::TermiosSerialDriver::Options port;
    // Whatever KOVA_COMn names, the terminal KOVA draws on is not the remote.
    port.refusedTerminals = {terminal->InputFd(), terminal->OutputFd()};
    kova::link::TermiosSerialDriver driver(std::move(port));
    kova::link::MonotonicTickClock clock;
    // Status texts must show while a key is being sent, which blocks the loop.
    clock.beforeWait = [&app] { app.Refresh(); };
    // What the user does meanwhile keeps the time it was done at: a double
    // click on a key stays a double click however long the first one blocks.
    clock.sleepUntil = [&terminal](int64_t monotonicNs) { terminal->TakeInputUntil(monotonicNs); };

    kova::Program program(app, driver, clock);
    // A kovad that serves the chosen port's device gets the keys instead:
    // it holds the port, and queues KOVA's keys with everyone else's.
    program.relay.socketPaths = kova::serve::ClientSocketPaths(std::nullopt);
    program.relay.portDevice = [&driver, &program] {
      return driver.DeviceFor(kova::link::PortSelectorOf(program.Settings));
    };
    // While the daemon sends, the status lines show each stage as it comes
    // and input keeps its time, as during the program's own tick waits.
    program.relay.waitReadable = [&app, &terminal](int fd, int64_t deadlineNs) {
      app.Refresh();
      return terminal->TakeInputUntilReadable(fd, deadlineNs);
    };
    program.relay.present = [&app] { app.Refresh(); };
    program.arguments = arguments;
    program.localTime = kova::LocalTimeNow;
    // The program left the terminal on its way out (its answer to the exit
    // fence travels meanwhile); the Restore below finds the answer waiting.
    status = kova::RunProgram(program);
    std::string portDevice;
    if (!program.line->LastFailure().Ok()) {
      portDevice = driver.DeviceFor(kova::link::PortSelectorOf(program.Settings));
    }
    notes = kova::ShellNotes(program, portDevice);
  } catch (const std::exception& error) {
    terminal->Restore();
    std::cerr << "kova: " << kova::ShownText(error.what()) << '\n';
    return 1;
  }
  terminal->Restore();
  for (const std::string& note : notes) std::cerr << note << '\n';
  // Ended by SIGTERM or a hang-up: with the terminal and the port put back,
  // the signal takes its own course, so a supervisor or a script sees that
  // the program was stopped rather than that the user left it.
  if (const int sig = terminal->EndingSignal(); sig != 0) {
    std::cout.flush();
    kova::link::signals::DieOf(sig);
  }
  return status;
}
