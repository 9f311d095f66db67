/*
 * Plans a command-list item as steps, pressing and showing nothing itself: PlanCommandItem finds
 * the device word in the model's table, then adds the code key and the keys of the code's two
 * characters. Index 0 stands for no key, so the lookups return it for what they do not know.
 */
#include "link/command_list.h"

#include <array>

namespace kova::link {
namespace {

constexpr std::array<DeviceKey, 6> kSixDeviceKeys = {{
    {"AUX1", 2},
    {"AUX2", 6},
    {"CD", 3},
    {"VCR", 7},
    {"TV", 4},
    {"CABLE", 8},
}};

constexpr std::array<DeviceKey, 12> kTwelveDeviceKeys = {{
    {"TV", 2},
    {"AUX", 6},
    {"VCR", 3},
    {"AMP", 7},
    {"CABLE", 4},
    {"TUNER", 8},
    {"SAT", 5},
    {"CD", 9},
    {"F1", 46},
    {"F2", 47},
    {"F3", 48},
    {"F4", 49},
}};

// Keys of the digits "1" to "9", then "0".
constexpr std::array<int, 10> kDigitKeys = {14, 15, 16, 18, 19, 20, 22, 23, 24, 27};

CommandStep Status(const char* text) { return {CommandStep::Kind::kStatus, text}; }
CommandStep Press(int index) { return {CommandStep::Kind::kPress, {}, index}; }

}  // namespace

std::span<const DeviceKey> DeviceKeyTable(int model) {
  if (model == 6) return kSixDeviceKeys;
  if (model == 12) return kTwelveDeviceKeys;
  return {};
}

int CodeKeyIndex(int model) {
  if (model == 6) return 30;
  if (model == 12) return 10;
  return 0;
}

int DigitKeyIndex(char c) {
  if (c >= '1' && c <= '9') return kDigitKeys[c - '1'];
  if (c == '0') return kDigitKeys[9];
  return 0;
}

// "VCR 25" on model 6 gives the status, key 7, a wait of 2 ticks, key 30, then keys 15 and 19.
std::vector<CommandStep> PlanCommandItem(const std::string& item, int model) {
  std::vector<CommandStep> steps;
  if (item.empty()) return steps;
  steps.push_back(Status(kMacroInvoked));

  // The device word is what comes before the first blank; an item without a
  // blank is a device word alone.
  const std::size_t blank = item.find(' ');
  // A leading blank makes this word empty, which matches no table entry.
  const std::string device = item.substr(0, blank);
  int deviceKey = 0;
  for (const DeviceKey& key : DeviceKeyTable(model)) {
    if (key.word == device) {
      deviceKey = key.index;
      break;
    }
  }
  if (deviceKey == 0) {
    steps.push_back(Status(kDeviceNotFound));
    return steps;
  }
  steps.push_back(Press(deviceKey));
  steps.push_back({CommandStep::Kind::kWait, {}, 0, kDeviceKeyTicks});

  std::string code = blank == std::string::npos ? std::string() : item.substr(blank);
  code.erase(0, code.find_first_not_of(' '));
  // Characters past the second are dropped: "123" counts as "12".
  code.resize(2, ' ');  // a missing character counts as a blank

  steps.push_back(Press(CodeKeyIndex(model)));
  for (int i = 0; i < 2; ++i) {
    const char c = code[i];
    // A leading 0 ends the plan with the code key already in it; after another bad character the
    // loop goes on, so "5" gives key 19, then the error for the blank.
    if (c == '0' && i == 0) {
      steps.push_back(Status(kInvalidRemoteCode));
      break;
    }
    const int key = DigitKeyIndex(c);
    steps.push_back(key != 0 ? Press(key) : Status(kInvalidRemoteCode));
  }
  return steps;
}

}  // namespace kova::link
