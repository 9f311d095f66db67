// kovad's web keypad options (--http [ADDR:]PORT and the rest), parsed with
// the daemon's own command line; the adapter that uses them is
// http_adapter.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kova::kovad {

struct HttpOptions {
  bool enabled = false;             // --http given
  std::string address = "127.0.0.1";
  unsigned port = 0;                // 0: the system picks one (tests)
  std::string certFile, keyFile;    // --http-cert, --http-key: HTTPS
  std::vector<std::string> hosts;   // --http-host NAME, repeatable
  std::string tokenFile;            // --token-file; empty: DefaultTokenPath()
  int idleSeconds = 60;             // an idle or slow connection ends after this
};

// Whether args[i] is an option of the HTTP group (--http, --http-cert,
// --http-key, --http-host, --token-file); on a match `i` is the last argument
// used and `error` says what is wrong with it, if anything.
bool TakeHttpOption(const std::vector<std::string>& args, std::size_t& i, HttpOptions& http,
                    std::string& error);
// Checks the group as a whole (a key without a certificate, ...): "" or why not.
std::string CheckHttpOptions(const HttpOptions& http);
// The group's lines for kovad --help.
std::string_view HttpOptionsHelp();

}  // namespace kova::kovad
