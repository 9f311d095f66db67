// kova-send's command line, parsed into a value before anything is acted on.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kova::send {

// One thing to press, in command-line order: a key by name, or an extended
// code "DEVICE,CODE" as the command list runs it.
struct SendItem {
  enum class Kind { kKey, kCode };
  Kind kind = Kind::kKey;
  std::string text;

  friend bool operator==(const SendItem&, const SendItem&) = default;
};

struct SendOptions {
  std::optional<int> port;  // 1 to 5
  std::optional<std::string> device;
  std::optional<int> model;  // 6 or 12
  std::vector<SendItem> items;
  bool list = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Reads the arguments after the program's name into `options`. Returns the
// reason for a usage error, or "" when the command line is good. "--" ends
// the options; what follows is keys.
std::string ParseSendOptions(const std::vector<std::string>& args, SendOptions& options);

}  // namespace kova::send
