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
  const std::string item = list.ListIndex() >= 0 ? list.List(list.ListIndex()) : std::string();
  for (const link::CommandStep& step : link::PlanCommandItem(item, settings.Model)) {
    switch (step.kind) {
      case link::CommandStep::Kind::kStatus:
        main.lblStatus1->SetCaption(step.text);
        break;
      case link::CommandStep::Kind::kPress:
        keys.SendKey(step.index);
        break;
      case link::CommandStep::Kind::kWait:
        link::WaitTicks(clock, step.ticks);
        break;
    }
  }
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
