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

#include "http_options.h"
#include "hub.h"

namespace kova::kovad {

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
