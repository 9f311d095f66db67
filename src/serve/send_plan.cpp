#include "serve/send_plan.h"

#include "base/extended_code_item.h"
#include "base/key_table.h"
#include "base/shown_text.h"
#include "link/command_list.h"
#include "serve/key_names.h"

namespace kova::serve {

namespace {

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The command list's steps for "DEVICE,CODE", or an error. The code is read
// as KOVA.INI reads it ("A10" is 10, as the remote's manual writes it). The
// item's fields are fixed-width, so a longer device or code would be cut
// silently into a different command; those are refused here instead.
std::string PlanCode(const std::string& text, int model, std::vector<SendAction>& actions) {
  const std::string bad = "invalid code '" + ShownText(text) + "'";
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return bad + " (DEVICE,CODE as in TV,12)";
  const std::string device = Upper(Trimmed(text.substr(0, comma)));
  const std::optional<std::string> code =
      ExtendedCodeItem::CodeField(Upper(Trimmed(text.substr(comma + 1))));
  if (device.empty() || device.size() > 5) return bad + ": no such device";
  if (!code || code->size() != 2) return bad + ": the code is two digits (or A and two digits)";
  for (const link::CommandStep& step :
       link::PlanCommandItem(ExtendedCodeItem::Make(device, *code, ""), model)) {
    switch (step.kind) {
      case link::CommandStep::Kind::kStatus:
        if (step.text == link::kDeviceNotFound) {
          return bad + ": the " + std::to_string(model) + "-device remote has no device " +
                 ShownText(device);
        }
        if (step.text == link::kInvalidRemoteCode) return bad + ": codes run from 10 to 99";
        actions.push_back({SendAction::Kind::kStatus, step.text});
        break;
      case link::CommandStep::Kind::kPress: {
        const KeyFace& face = FaceOf(step.index, model);
        actions.push_back({SendAction::Kind::kPress, std::string(face.caption), face.code});
        break;
      }
      case link::CommandStep::Kind::kWait:
        actions.push_back({SendAction::Kind::kWait, {}, 0, step.ticks});
        break;
    }
  }
  return {};
}

// `text` as a number of at most three digits, or -1.
int SmallNumber(const std::string& text) {
  int number = 0;
  bool digits = !text.empty() && text.size() <= 3;
  for (char c : text) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) number = number * 10 + (c - '0');
  }
  return digits ? number : -1;
}

// A key by its code byte, as KOVA's keypad sends a key's Tag: shown by the
// caption of the model's key that sends it, or by the number when the
// model's keypad has none.
std::string PlanKeyCode(const std::string& text, const std::vector<NamedKey>& keys,
                        std::vector<SendAction>& actions) {
  const int code = SmallNumber(text);
  if (code < 0 || code > 255) return "invalid key code '" + ShownText(text) + "' (0 to 255)";
  std::string caption = "[" + std::to_string(code) + "]";
  for (const NamedKey& key : keys) {
    if (key.code == code) {
      caption = key.caption;
      break;
    }
  }
  actions.push_back({SendAction::Kind::kPress, caption, code});
  return {};
}

}  // namespace

SendPlan PlanSend(const std::vector<RequestItem>& items, int model) {
  SendPlan plan;
  const std::vector<NamedKey> keys = KeyNames(model);
  for (const RequestItem& item : items) {
    if (item.kind == RequestItem::Kind::kCode) {
      plan.error = PlanCode(item.text, model, plan.actions);
    } else if (item.kind == RequestItem::Kind::kKeyCode) {
      plan.error = PlanKeyCode(item.text, keys, plan.actions);
    } else if (item.kind == RequestItem::Kind::kWait) {
      const int ticks = SmallNumber(item.text);
      if (ticks < 1 || ticks > kMaxWaitTicks) {
        plan.error = "invalid wait '" + ShownText(item.text) + "' (1 to " +
                     std::to_string(kMaxWaitTicks) + " clock ticks)";
      } else {
        plan.actions.push_back({SendAction::Kind::kWait, {}, 0, ticks});
      }
    } else if (const NamedKey* key = FindKey(keys, item.text)) {
      plan.actions.push_back({SendAction::Kind::kPress, key->caption, key->code});
    } else {
      plan.error = "unknown key '" + ShownText(item.text) + "' on the " + std::to_string(model) +
                   "-device remote (kova-send --list names them)";
    }
    if (!plan.error.empty()) {
      plan.actions.clear();
      break;
    }
  }
  return plan;
}

}  // namespace kova::serve
