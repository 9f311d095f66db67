// kova-send through kovad: when a daemon answers on its socket and serves
// the device this command line would open, the keys go to it and queue
// behind other clients' instead of fighting over the port.
#pragma once

#include <optional>

#include "base/settings_record.h"
#include "send_options.h"

namespace kova::send {

// The exit status when a daemon took the command line (--list included),
// with the same meanings and texts as kova-send's own: 0 all sent, 1 the
// port failed or the daemon dropped or refused the request (its reason on
// standard error), 2 a usage error or unknown key. Nothing when no daemon
// answers, --direct was given, or -p/-d name another device than the
// daemon's: then kova-send opens the port itself.
std::optional<int> SendThroughDaemon(const SendOptions& options, const SettingsRecord& settings);

}  // namespace kova::send
