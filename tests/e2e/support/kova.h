// Running the real kova in a tmux pane: safe serial ports, waiting for the
// main window, and the checks of an orderly end.
#pragma once

#include <string>
#include <vector>

#include "support/tmux_session.h"

namespace e2e {

inline const std::string kKova = KOVA_BUILD_DIR "/kova";

// Options whose every COM port names something safe (COM1 is `com1`), so that
// kova never falls back to the machine's own serial ports.
TmuxSession::Options KovaOptions(const std::string& com1 = "/nonexistent");

// Starts kova with `arguments` and waits until the main window is up and the
// splash is gone (fatal assertions: use ASSERT_NO_FATAL_FAILURE).
void StartKova(TmuxSession& tmux, const std::vector<std::string>& arguments = {});

bool ScreenIsBlank(const PaneCapture& screen);

// The program ended with `status`, the terminal's modes are as they were, the
// cursor shows, the mouse is not reported and the screen is cleared but for
// `shellLines`, the lines written to standard error after the restore, at the
// top.
void ExpectOrderlyEnd(TmuxSession& tmux, int status = 0,
                      const std::vector<std::string>& shellLines = {});

}  // namespace e2e
