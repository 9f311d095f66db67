// The command list: running the extended remote code of the selected item.
#pragma once

#include <functional>

#include "base/settings_record.h"
#include "link/tick_clock.h"

namespace kova {

class Kovamain;
class KeySender;

// Presses the device key, the "A " key and the two digit keys of the selected
// item through `keys`, with the status texts of the way; nothing without a
// selection. Blocks for the whole command, two to three seconds.
void RunCommandItem(Kovamain& main, const SettingsRecord& settings, KeySender& keys,
                    link::TickClock& clock);

// KeyUp of the list: Space runs the selected item, F1 opens the help.
void CommandListKeyUp(Kovamain& main, const SettingsRecord& settings, KeySender& keys,
                      link::TickClock& clock, int keyCode, const std::function<void()>& showHelp);

}  // namespace kova
