/*
 * Sends keypad keys to the remote and shows the progress on the main window. SendKey refuses while
 * the configuration panel is open, opens the port if needed, turns the key's Tag into a byte and
 * hands it to the line, whose stages come back through one callback. A failed opening and a failed
 * sending both end in GiveUp, which restores marker and pointer. SendCommand runs its key steps
 * through SendKey, telling the line before each one what follows, and closes with EndCommand.
 */
#include "ui/key_sender.h"

#include "base/number_rule.h"
#include "forms/application.h"
#include "link/status_texts.h"
#include "ui/main_window.h"

namespace kova {

namespace {

constexpr char kMarkerOn[] = "\xFE";  // a small square in code page 437
constexpr char kMarkerOff[] = " ";
// An empty Tag is replaced by this one character; it reads as key code 0.
constexpr char kEmptyTag[] = "\xFF";

constexpr int kPointerDefault = 0;
constexpr int kPointerBusy = 11;
constexpr int kRefusalToneHz = 300;
constexpr int kRefusalToneTicks = 2;

// A label takes "&" for its access-key mark; doubling it prints it.
[[gnu::hot]] std::string Literal(const std::string& text) {
  // Most status texts have none.
  if (text.find('&') == std::string::npos) return text;
  std::string caption;
  caption.reserve(text.size());
  for (char c : text) {
    caption += c;
    // So "A&B" goes to the label as "A&&B".
    if (c == '&') caption += '&';
  }
  return caption;
}

}  // namespace

[[gnu::hot]] std::string MainKeyPanel::KeyCaption(int index) {
  return main_.Button.at(index)->Caption();
}

[[gnu::hot]] std::string MainKeyPanel::KeyTag(int index) { return main_.Button.at(index)->Tag(); }

void MainKeyPanel::SetKeyTag(int index, const std::string& tag) {
  main_.Button.at(index)->SetTag(tag);
}

bool MainKeyPanel::ConfigureVisible() { return main_.cmdConfigure->Visible(); }

[[gnu::hot]] void MainKeyPanel::SetStatus1(const std::string& text) {
  main_.lblStatus1->SetCaption(Literal(text));
}

[[gnu::hot]] void MainKeyPanel::SetStatus2(const std::string& text) {
  main_.lblStatus2->SetCaption(Literal(text));
}

[[gnu::hot]] void MainKeyPanel::SetFlasher(const std::string& text) {
  main_.lblFlasher->SetCaption(text);
}

void MainKeyPanel::SetPointer(int shape) { app_.SetMousePointer(shape); }

void MainKeyPanel::Tone(int frequencyHz, int ticks) { app_.Tone(frequencyHz, ticks); }

// The two range tests leave RoundToField only values between 0 and 255, so the cast cannot wrap:
// 300 gives 255 and -5 gives 0. The first test is negated because a NaN fails every ordering
// comparison and must end as 0 too.
[[gnu::hot]] uint8_t KeyCodeOfTag(std::string_view tag) {
  const double value = ReadNumber(std::string(tag));
  if (!(value > 0)) return 0;  // negative, zero or not a number
  if (value >= 255) return 255;
  return static_cast<uint8_t>(*RoundToField(value));
}

// A line the stage leaves unset keeps its present text.
[[gnu::hot]] void KeySender::Show(const link::StatusLines& lines) {
  if (lines.line1) panel_.SetStatus1(*lines.line1);
  if (lines.line2) panel_.SetStatus2(*lines.line2);
}

void KeySender::GiveUp(const link::SendResult& result) {
  Show(link::FailureStatus(result, settings_.CommPort));
  panel_.SetFlasher(kMarkerOff);
  panel_.SetPointer(kPointerDefault);
}

[[gnu::hot]] void KeySender::SendKey(int index) {
  if (!panel_.ConfigureVisible()) {
    panel_.Tone(kRefusalToneHz, kRefusalToneTicks);
    return;
  }
  auto report = [this](link::SendStage stage) {
    // The marker goes out with the key, before the final "OK".
    if (stage == link::SendStage::kSent) panel_.SetFlasher(kMarkerOff);
    Show(link::StageStatus(stage, settings_.CommPort));
  };
  // The port is opened by the first key that finds it closed, before the pointer, the marker or
  // the Tag is touched.
  if (!remote_.PortIsOpen()) {
    const link::SendResult opened = remote_.OpenRemotePort(report);
    if (!opened.Ok()) return GiveUp(opened);
  }
  panel_.SetPointer(kPointerBusy);
  std::string tag = panel_.KeyTag(index);
  // The placeholder is stored in the key itself and read back, so the debug suffix shows it and
  // later presses skip this branch until the Tag is rewritten.
  if (tag.empty()) {
    panel_.SetKeyTag(index, kEmptyTag);
    tag = panel_.KeyTag(index);
  }
  panel_.SetFlasher(kMarkerOn);
  panel_.SetStatus1("");
  panel_.SetStatus2("");
  std::string pressing = link::PressingText(panel_.KeyCaption(index));
  // With the Tag "21" the line ends in " [21]": the Tag as it stands, not the byte made from it.
  if (settings_.DebugMode != kFalse) pressing += " [" + tag + "]";
  panel_.SetStatus1(pressing);

  const link::SendResult sent = remote_.SendKeyCode(KeyCodeOfTag(tag), report);
  if (!sent.Ok()) return GiveUp(sent);
  // Only the pointer is left to restore, since `report` puts the marker out at kSent.
  panel_.SetPointer(kPointerDefault);
}

std::vector<link::CommandPart> KeySender::PartsAfter(const std::vector<link::CommandStep>& steps,
                                                     std::size_t at) {
  std::vector<link::CommandPart> parts;
  std::size_t keys = 0;  // the parts up to the last key
  for (std::size_t i = at + 1; i < steps.size(); ++i) {
    const link::CommandStep& step = steps[i];
    if (step.kind == link::CommandStep::Kind::kPress) {
      // The code SendKey will send: an empty Tag sends 0, as its stand-in does.
      parts.push_back({link::CommandPart::Kind::kKey, KeyCodeOfTag(panel_.KeyTag(step.index))});
      keys = parts.size();
    } else if (step.kind == link::CommandStep::Kind::kWait) {
      parts.push_back({link::CommandPart::Kind::kWait, step.ticks});
    }
  }
  // Waits after the last key are cut. For press, wait 5, press, wait 3 and `at` 0, three parts are
  // gathered, `keys` is 2 and the wait of 3 goes. With no later key the list comes out empty.
  parts.resize(keys);
  return parts;
}

void KeySender::SendCommand(const std::vector<link::CommandStep>& steps, link::TickClock& clock) {
  // Refused, each key sounds the refusal and nothing reaches the line.
  const bool sending = panel_.ConfigureVisible();
  // A failed key does not end the run: SendKey returns nothing, so the later texts, waits and keys
  // still follow.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const link::CommandStep& step = steps[i];
    switch (step.kind) {
      case link::CommandStep::Kind::kStatus:
        panel_.SetStatus1(step.text);
        break;
      case link::CommandStep::Kind::kPress:
        // The list is built anew for each key and shrinks on the way; the last key announces an
        // empty one.
        if (sending) remote_.FollowedBy(PartsAfter(steps, i));
        SendKey(step.index);
        break;
      case link::CommandStep::Kind::kWait:
        link::WaitTicks(clock, step.ticks);
        break;
    }
  }
  // Tests the answer taken at the start, so the call pairs with FollowedBy even if the panel has
  // opened or closed during the waits.
  if (sending) remote_.EndCommand();
}

}  // namespace kova
