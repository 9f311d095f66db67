// kova-send's command line, parsed into a value before anything is acted on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serve/request.h"

namespace kova::send {

// One thing to press, in command-line order: the daemon's request item, so a
// command line goes to kovad as it stands.
using SendItem = serve::RequestItem;

struct SendOptions {
  std::optional<int> port;  // 1 to 5
  std::optional<std::string> device;
  std::optional<int> model;  // 6 or 12
  std::vector<SendItem> items;
  // kovad: the socket to ask (else $KOVA_SOCKET or the default paths), or
  // never to ask and open the port here.
  std::optional<std::string> socket;
  bool direct = false;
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
