// kovad's web side: the keypad page and a JSON API over HTTP or HTTPS, on
// kovad's event loop (Boost.Beast on Asio). Every press joins the daemon's
// one queue through the Hub; every /api call needs the token.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hub.h"

namespace kova::kovad {

struct HttpOptions {
  bool enabled = false;             // --http given
  std::string address = "127.0.0.1";
  unsigned port = 0;                // 0: the system picks one (tests)
  std::string certFile, keyFile;    // --http-cert, --http-key: HTTPS
  std::vector<std::string> hosts;   // --http-host NAME, repeatable
  std::string tokenFile;            // --token-file; empty: DefaultTokenPath()
  int idleSeconds = 60;             // an idle or slow connection ends after this

  // Any option of the group given: the adapter is made, and its Start
  // reports a group that does not hang together (--http-cert without --http).
  bool Given() const {
    return enabled || !certFile.empty() || !keyFile.empty() || !hosts.empty() ||
           !tokenFile.empty();
  }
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

// Limits of the web side.
inline constexpr std::size_t kHttpMaxBody = 4096;
inline constexpr std::size_t kHttpMaxHeader = 8192;
inline constexpr std::size_t kHttpMaxConnections = 64;

class HttpAdapter final : public Adapter {
 public:
  HttpAdapter(Hub& hub, HttpOptions options);
  ~HttpAdapter() override;
  HttpAdapter(const HttpAdapter&) = delete;
  HttpAdapter& operator=(const HttpAdapter&) = delete;

  bool Start(std::string& error) override;
  void Stop() override;

  // The port listened on (the one the system picked for port 0), once started.
  unsigned Port() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kova::kovad
