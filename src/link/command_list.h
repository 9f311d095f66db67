// Extended remote codes: a device word and a two-digit code that the remote
// understands as a sequence of its own keys. The tables that turn them into
// keypad keys for each model, and the plan of one command as steps, which the
// command list and kova-send both carry out.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kova::link {

struct DeviceKey {
  std::string_view word;  // as the command's device field writes it
  int index;              // the keypad key that selects the device
};

// The device words of `model` (6 or 12), in the order they are tried; empty
// for any other model.
std::span<const DeviceKey> DeviceKeyTable(int model);
// The key captioned "A " that starts a code: 30 on the 6-device remote, 10 on
// the 12-device one; 0 for any other model.
int CodeKeyIndex(int model);
// The key of digit `c` ("1" to "9" and "0"), the same on both remotes; 0
// when `c` is no digit.
int DigitKeyIndex(char c);

inline constexpr const char* kMacroInvoked = "Macro Command Invoked";
inline constexpr const char* kDeviceNotFound = "Device not found";
inline constexpr const char* kInvalidRemoteCode = "Invalid Remote Code";
// The wait after the device key, in ticks.
inline constexpr int kDeviceKeyTicks = 2;

struct CommandStep {
  enum class Kind {
    kStatus,  // show `text` on the first status line
    kPress,   // press keypad key `index`
    kWait,    // wait `ticks` clock ticks
  };
  Kind kind;
  std::string text;
  int index = 0;
  int ticks = 0;

  friend bool operator==(const CommandStep&, const CommandStep&) = default;
};

// The steps that run the command-list item `item` (its device word, a blank,
// the code) on `model`: "Macro Command Invoked", the device key, the wait, the
// code key and the two digits, with "Invalid Remote Code" where a code
// character is no digit and the end at a leading "0". An empty item gives no
// steps; an unknown device word only "Device not found".
std::vector<CommandStep> PlanCommandItem(const std::string& item, int model);

}  // namespace kova::link
