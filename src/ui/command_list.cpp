/*
 * Plans the list's selected item as steps for the current model and hands them with the clock to
 * the key sender. The list's KeyUp does this on Space and leaves other keys to the panel's help
 * handler.
 */
#include "ui/command_list.h"

#include <string>

#include "forms/events.h"
#include "link/command_list.h"
#include "ui/config_panel.h"
#include "ui/key_sender.h"
#include "ui/main_window.h"

namespace kova {

void RunCommandItem(Kovamain& main, const SettingsRecord& settings, KeySender& keys,
                    link::TickClock& clock) {
  const forms::ListBox& list = *main.lstCommand;
  // A negative index has no item to read, so the planner gets an empty text.
  const std::string item = list.ListIndex() >= 0 ? list.List(list.ListIndex()) : std::string();
  keys.SendCommand(link::PlanCommandItem(item, settings.Model), clock);
}

void CommandListKeyUp(Kovamain& main, const SettingsRecord& settings, KeySender& keys,
                      link::TickClock& clock, int keyCode, const std::function<void()>& showHelp) {
  if (keyCode == forms::key::kSpace) {
    RunCommandItem(main, settings, keys, clock);
    return;
  }
  HelpKeyUp(main, keyCode, showHelp);
}

}  // namespace kova
