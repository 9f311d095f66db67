// kovad's command line, parsed into a value before anything is acted on. The
// adapters' option groups (MQTT, HTTP) each live in their adapter's header,
// with a Take...Option function of their own called from ParseKovadOptions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mqtt_options.h"
#include "http_options.h"

namespace kova::kovad {

struct KovadOptions {
  std::optional<int> port;  // 1 to 5
  std::optional<std::string> device;
  std::optional<int> model;  // 6 or 12
  std::optional<std::string> socketPath;
  std::optional<std::string> group;
  bool quiet = false;
  bool help = false;
  bool version = false;
  // Adapters' option groups go below, one member each (MqttOptions mqtt; ...).
  MqttOptions mqtt;
  HttpOptions http;
};

// Reads the arguments after the program's name. Returns "" or the reason for
// a usage error.
std::string ParseKovadOptions(const std::vector<std::string>& args, KovadOptions& options);

// The --help text, the adapters' groups included.
std::string KovadUsage();

// For the option groups: whether args[i] is the option `longName` (or
// `shortName`, 0 for none) that takes a value, in any of the forms "--name
// VALUE", "--name=VALUE", "-n VALUE", "-nVALUE". On a match `value` holds the
// value and `i` the index of the last argument used; a missing value sets
// `error`.
bool TakeValueOption(const std::vector<std::string>& args, std::size_t& i,
                     std::string_view longName, char shortName, std::string& value,
                     std::string& error);
// The same for an option without a value; "--name=..." sets `error`.
bool TakeFlagOption(const std::vector<std::string>& args, std::size_t i, std::string_view longName,
                    char shortName, std::string& error);

}  // namespace kova::kovad
