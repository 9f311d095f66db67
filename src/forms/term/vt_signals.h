// The signals a full-screen terminal program has to take care of. Handlers
// only set flags and wake the event loop through a self-pipe, except where
// the process is about to stop or die: then they put the terminal back
// themselves, with async-signal-safe calls only.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <string_view>

#include "common/signals.h"

namespace forms::term::signals {

struct Pending {
  int terminate = 0;     // SIGTERM, SIGHUP, SIGINT or SIGQUIT arrived (its number)
  bool resize = false;   // SIGWINCH
  bool resumed = false;  // SIGCONT: the terminal may have been used by others
};

// Installs the handlers for the terminal read on `inFd` and written on
// `outFd`, whose modes before the program are `saved`. A handler that must
// restore the terminal writes `clean`, or `dirty` while the program's picture
// is on the screen (see SetDirty), to `outFd`, then sets `saved` on `inFd`. Returns false when the
// handlers belong to another terminal already: there is only one set per process.
bool Install(int inFd, int outFd, const termios& saved, std::string_view clean,
             std::string_view dirty);
// A function the handlers that let the process die at once (a second
// terminating signal, a fatal one) call after restoring the terminal, for
// what else the program must not leave behind (a serial port set up and
// taken exclusively). It must make async-signal-safe calls only. Null: none.
void SetLastWords(void (*words)());
// Puts back the handlers found at Install. Does nothing when not installed.
void Uninstall();
bool Installed();

// Whether a stop of the process group could be undone: SIGTSTP was not
// ignored by whoever started the program, and the group is not orphaned
// (some process of the session outside it, a shell with job control, can
// continue it). The terminal's own suspend key is dropped by the kernel
// for an orphaned group, for the same reason.
bool MayStop();

// The read end of the self-pipe, readable when a flag was set; -1 when not
// installed.
int WakeFd();
// The flags set since the last call. Takes no system call: the self-pipe
// is emptied by Drain, when a poll finds it readable.
Pending Take();
// Empties the self-pipe.
void Drain();

// Whether this thread can sleep with SleepUntilInput: the terminal was
// opened again at Install to signal the thread that installed, when the
// system lets it.
bool CanSleepUntilInput();
// Sleeps until CLOCK_MONOTONIC reaches `deadlineNs` (an absolute time, as
// exactly as clock_nanosleep does), or until input comes or a signal is
// handled, whichever is first. kInput when input came since the last call:
// it waits to be read. Input that comes just before the sleep ends it at
// once.
enum class Woke { kDeadline, kInput, kEarly };
Woke SleepUntilInput(int64_t deadlineNs);

// Whether the terminal is in the program's modes now, that is whether a
// handler has anything to restore. Handlers clear it when they restore.
void SetRaw(bool raw);
bool Raw();
void SetDirty(bool dirty);

// The terminating, fatal and stop signals blocked (for a consistent update
// of the terminal and these flags) and unblocked again.
class Blocker {
 public:
  Blocker();

 private:
  common::signals::Blocked blocked_;
};

}  // namespace forms::term::signals
