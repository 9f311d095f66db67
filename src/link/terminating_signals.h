// The terminating signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT) for a program
// that holds a serial port without a terminal of its own, and the ports to
// put back should the program have to die at once.
//
// A port left as the program set it is worse than a key not sent: raw at 4800
// baud, and with the exclusive flag set every later open by anyone fails with
// "Device or resource busy" for as long as another program (a getty, a modem
// manager) keeps the device open. So the first such signal only asks the
// program to stop (it finishes the step it is in, closes the port in order
// and then dies of the signal, as the shell expects); a second one, or a
// program that does not listen, gets the ports put back from the handler and
// the signal's own end at once.
#pragma once

#include <termios.h>

namespace kova::link::signals {

// Takes SIGTERM, SIGHUP, SIGINT and SIGQUIT, except those the program was
// started with ignored (nohup, a background job of a script): whoever
// started it meant them not to stop it. False when installed already.
bool Install();
// Gives the signals back as they were found. Does nothing when not installed.
void Uninstall();
// The first terminating signal that came since Install, or 0.
int Pending();
// Ends the process as `sig` would have without our handler: with its default
// action (the shell sees 128 + `sig`). Returns only if the signal does not
// end the process.
void DieOf(int sig);

// The serial ports a handler puts back before the process dies: noted open
// with the modes to restore and whether the exclusive flag is ours to lift,
// and noted closed again. Called by the serial driver; the signals are
// blocked meanwhile, so that a handler never sees half a note.
void NotePortOpen(int fd, const termios& restore, bool exclusive);
void NotePortClosed(int fd);
// Clears the break, drops DTR and RTS, lifts our exclusive flag and restores
// the modes of every port noted open, with async-signal-safe calls only; the
// lock goes with the process. For a handler about to let the process die.
void ReleasePortsNow();

}  // namespace kova::link::signals
