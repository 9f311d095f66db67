/*
 * Turns the web keypad's command-line arguments into an HttpOptions. TakeHttpOption handles one
 * argument position per call, filling a field and leaving a message in `error` when the value is
 * bad. CheckHttpOptions belongs after the last argument, since its rules span several options and
 * these may come in any order.
 */
#include "http_options.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>

#include "http_guard.h"
#include "options.h"

namespace kova::kovad {

namespace {

// Returns "" or the message. `http` is written only once both parts have passed, so a bad value
// changes neither address nor port. "8080" and ":8080" leave the address as it was; "[::1]:8080"
// sets it to "::1".
std::string ParseListen(std::string_view text, HttpOptions& http) {
  std::string_view address;
  std::string_view port = text;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    // The length is tested first, which keeps text[close + 1] inside the text when the bracket
    // comes last.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return "--http: '" + std::string(text) + "' is no [ADDRESS]:PORT";
    }
    address = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    address = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || value > 65535) {
    return "--http: the port must be a number from 0 to 65535, not '" + std::string(port) + "'";
  }
  if (!address.empty()) {
    boost::system::error_code bad;
    // make_address reads numeric addresses and looks up no names, so "localhost:8080" is refused.
    boost::asio::ip::make_address(std::string(address), bad);
    if (bad) return "--http: '" + std::string(address) + "' is no IP address";
    http.address = std::string(address);
  }
  http.port = value;
  return "";
}

}  // namespace

// True means args[i] belongs to this group, even when its value is bad, so the caller must look at
// `error` as well; a value can be stored along with an error.
bool TakeHttpOption(const std::vector<std::string>& args, std::size_t& i, HttpOptions& http,
                    std::string& error) {
  std::string value;
  if (TakeValueOption(args, i, "http", 0, value, error)) {
    if (error.empty()) {
      http.enabled = true;
      error = ParseListen(value, http);
    }
  } else if (TakeValueOption(args, i, "http-cert", 0, value, error)) {
    if (error.empty() && value.empty()) error = "--http-cert: the file name is empty";
    http.certFile = value;
  } else if (TakeValueOption(args, i, "http-key", 0, value, error)) {
    if (error.empty() && value.empty()) error = "--http-key: the file name is empty";
    http.keyFile = value;
  } else if (TakeValueOption(args, i, "http-host", 0, value, error)) {
    // Names are held to the rules of the Host header. One with a port, such as "kova:8080", is
    // refused because HostAllowed compares these entries with a bare name.
    const HostPort host = SplitHost(value);
    if (error.empty() && (host.name.empty() || host.port != 0)) {
      error = "--http-host: '" + value + "' is no host name";
    }
    http.hosts.push_back(value);
  } else if (TakeValueOption(args, i, "token-file", 0, value, error)) {
    if (error.empty() && value.empty()) error = "--token-file: the file name is empty";
    http.tokenFile = value;
  } else {
    return false;
  }
  return true;
}

std::string CheckHttpOptions(const HttpOptions& http) {
  if (http.certFile.empty() != http.keyFile.empty()) {
    return "--http-cert and --http-key go together";
  }
  // keyFile needs no test of its own: past the check above it is set exactly when certFile is.
  if (!http.enabled && (!http.certFile.empty() || !http.hosts.empty() || !http.tokenFile.empty())) {
    return "--http-cert, --http-key, --http-host and --token-file need --http";
  }
  return "";
}

std::string_view HttpOptionsHelp() {
  return "\n"
         "The web keypad:\n"
         "      --http [ADDR:]PORT\n"
         "                        serve the keypad page and its API on PORT, at ADDR\n"
         "                        (default 127.0.0.1; 0.0.0.0 for every address)\n"
         "      --http-cert FILE  with --http-key: HTTPS with this certificate chain (PEM)\n"
         "      --http-key FILE   the certificate's private key (PEM)\n"
         "      --http-host NAME  another name the keypad is reached by (repeatable)\n"
         "      --token-file FILE the token's file (default $XDG_STATE_HOME/kova/token)\n";
}

}  // namespace kova::kovad
