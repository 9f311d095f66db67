/*
 * Serves the keypad page and a small JSON API over HTTP or HTTPS, on the hub's own event loop.
 * Start loads the token, binds the socket, hooks into the hub and arms the accept; from then on
 * each accepted socket becomes a Session that reads a request, has Impl::Handle build the reply,
 * writes it and reads again, or turns into an event stream. Impl holds what the sessions share:
 * the connection list, the secrets, the page assets and the timers for pings and deadlines.
 * Nothing here takes a lock, so Impl and its sessions must be used by one thread at a time.
 * Pending handlers hold shared pointers to the object they act on, which lets Stop close
 * everything while operations are still under way.
 */
#include "http_adapter.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <deque>
#include <list>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/cp437_text.h"
#include "base/key_table.h"
#include "http_guard.h"
#include "http_token.h"
#include "http_wire.h"
#include "serve/json_request.h"
#include "web_assets.h"

namespace kova::kovad {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;
using Json = nlohmann::json;

// Set by the token URL in Handle and looked up again in Check; both must use the same name.
constexpr std::string_view kCookieName = "kova_session";
// Only this server's own files, nothing inline, no frames of it elsewhere.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";
constexpr std::string_view kApiContentSecurityPolicy = "default-src 'none'; frame-ancestors 'none'";
// An event stream that says nothing for this long gets a ping, so the page
// (and any proxy) can tell a quiet kovad from a gone one.
constexpr std::chrono::seconds kPingEvery{15};
constexpr std::chrono::seconds kWriteTimeout{30};
constexpr std::chrono::seconds kHandshakeTimeout{10};
constexpr std::chrono::seconds kLingerTimeout{2};
// What one event stream may have waiting for a slow reader before it is
// dropped (the page reconnects and gets the status afresh).
constexpr std::size_t kMaxStreamBacklog = 64 * 1024;
// The answer buffer a keep-alive connection keeps between requests.
constexpr std::size_t kKeptWire = 4096;

using Clock = std::chrono::steady_clock;
using Response = http::response<http::string_body>;
using Request = http::request<http::string_body>;

// The 64-bit FNV-1a hash as a ready-made ETag. The quotes belong to the tag, since Handle compares
// the whole If-None-Match value with this string. Empty input leaves the starting value and gives
// "cbf29ce484222325" in quotes.
std::string Fnv1a(std::string_view data) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : data) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // Two quotes, 16 hex digits and the closing zero take 19 bytes.
  char text[24];
  std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
  return text;
}

// The data must be a single line: a newline in it would end the data field early, and an empty
// line would end the message. The JSON passed here is dumped without line breaks.
std::string SseMessage(std::string_view name, std::string_view data) {
  std::string message;
  // The fixed parts come to 7 + 7 + 2 = 16 bytes, so "ping" with "{}" takes 22 in one allocation.
  message.reserve(name.size() + data.size() + 16);
  message.append("event: ").append(name).append("\ndata: ").append(data).append("\n\n");
  return message;
}

// A JSON string of UTF-8 text; "" when the text is no UTF-8 (the caller
// then goes the long way round, through nlohmann's replacement).
bool AppendJsonString(std::string& out, std::string_view text) {
  // Tested before anything is appended, so a refusal leaves the output as it was.
  if (!IsUtf8(text)) return false;
  out += '"';
  for (const char c : text) {
    // Plain char may be signed; without the cast the bytes of a multi-byte UTF-8 character would
    // be negative, pass the test for < 0x20 and be escaped one by one.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
  return true;
}

// The daemon's status as JSON. Asked for often (a dashboard polling it), so
// written straight out rather than built as a tree first.
std::string StatusJson(const DaemonStatus& status) {
  std::string out;
  out.reserve(256);
  // Turns false as soon as one text is not UTF-8. The string then has a key without a value, so it
  // is thrown away as a whole at the end.
  bool fine = true;
  out += "{\"device\":";
  // The call stands left of && so that it runs whatever the earlier texts gave.
  fine = AppendJsonString(out, status.device) && fine;
  out += ",\"commPort\":" + std::to_string(status.commPort);
  out += ",\"model\":" + std::to_string(status.model);
  out += status.portOpen ? ",\"portOpen\":true" : ",\"portOpen\":false";
  out += status.sending ? ",\"sending\":true,\"state\":\"sending\""
                        : ",\"sending\":false,\"state\":\"idle\"";
  out += ",\"queued\":" + std::to_string(status.queued);
  out += ",\"line1\":";
  fine = AppendJsonString(out, status.line1) && fine;
  out += ",\"line2\":";
  fine = AppendJsonString(out, status.line2) && fine;
  out += ",\"lastResult\":";
  fine = AppendJsonString(out, status.lastResult) && fine;
  out += '}';
  if (fine) return out;
  // Has the same fields as the string above, so a client can't tell the two ways apart except by
  // their order; a field added to one must be added to the other.
  return Json{{"device", status.device},       {"commPort", status.commPort},
              {"model", status.model},         {"portOpen", status.portOpen},
              {"sending", status.sending},     {"state", status.sending ? "sending" : "idle"},
              {"queued", status.queued},       {"line1", status.line1},
              {"line2", status.line2},         {"lastResult", status.lastResult}}
      .dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Builds the answer of /api/keys from the current model: its keys with their place and look, and
// its code list.
Json KeysJson(const ModelInfo& model) {
  Json keys = Json::array();
  for (const ModelKey& key : model.keys) {
    Json entry = {{"name", key.name},     {"caption", key.caption}, {"code", key.code},
                  {"row", key.row},       {"column", key.column}};
    // KOVA's colour and alignment for the key in that cell of the keypad.
    const int index = 4 * (key.row - 1) + key.column + 1;
    // The index is used only inside this test, so a key outside the 12 by 4 grid is still listed
    // but gets no colour or alignment. Within the grid it runs from 2 (row 1, column 1: 4 * 0 + 1
    // + 1) to 49 (row 12, column 4: 44 + 4 + 1).
    if (key.row >= 1 && key.row <= 12 && key.column >= 1 && key.column <= 4) {
      entry["colour"] = FaceOf(index, model.model).colour;
      entry["align"] = KeyAt(index).leftAligned ? "left" : "centre";
    }
    keys.push_back(std::move(entry));
  }
  Json codes = Json::array();
  for (const CodeItem& item : model.codes) {
    codes.push_back({{"device", item.device}, {"code", item.code},
                     {"description", item.description}});
  }
  return Json{{"model", model.model}, {"name", model.name}, {"keys", keys}, {"codes", codes}};
}

// Compact, on one line. The replace handler puts U+FFFD in place of bytes that are no UTF-8; with
// the library's default the dump would throw instead.
std::string Dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A non-loopback IPv4 address of this machine, to name in the log when kovad
// listens on all of them: "http://0.0.0.0:8080/" opens nothing on a phone.
std::string SomeLanAddress() {
  ifaddrs* list = nullptr;
  // An empty result, here or when no address fits, makes Start name "localhost" instead.
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  for (ifaddrs* at = list; at != nullptr && found.empty(); at = at->ifa_next) {
    // getifaddrs lists interfaces without an address too, with a null ifa_addr, so the pointer is
    // tested before the family is read.
    if (at->ifa_addr == nullptr || at->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(at->ifa_addr);
    // The socket address is in network byte order, while address_v4 takes its number in host
    // order.
    const net::ip::address_v4 address(ntohl(in->sin_addr.s_addr));
    if (!address.is_loopback()) found = address.to_string();
  }
  freeifaddrs(list);
  return found;
}

// The brackets keep the colons of an IPv6 address apart from the one before the port: ::1 on 8080
// becomes [::1]:8080.
std::string UrlHost(const net::ip::address& address) {
  return address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
}

}  // namespace

// One connection, plain or TLS, as the adapter sees it.
class Connection {
 public:
  virtual ~Connection() = default;
  // Closes at once; the handlers under way end with an error.
  virtual void Close() = 0;
  // Waiting for a request (new, idle between requests, or slow in sending
  // one): the first to go when the connection limit is reached.
  virtual bool Evictable() const = 0;
  // An event-stream message (SSE connections only).
  virtual void Push(const std::shared_ptr<const std::string>& message) = 0;
  virtual bool Streaming() const = 0;

  // This connection's own place in Impl's list, so it can be taken off without a search. List
  // iterators survive changes to other entries; this one may be used only while registered is
  // true.
  std::list<std::shared_ptr<Connection>>::iterator slot;
  bool registered = false;
  // When the step under way must be done (a request read, an answer
  // written); max while there is nothing to wait for.
  Clock::time_point deadline = Clock::time_point::max();
};

// The state behind the adapter, kept alive by whoever still has work with it: timers, the pending
// accept and the sessions. The list holds the sessions and each session holds Impl, a cycle that
// Forget and Stop break by dropping the list's pointer.
struct HttpAdapter::Impl : std::enable_shared_from_this<HttpAdapter::Impl> {
  struct Asset {
    // Not a copy: the entry it points to must stay valid for as long as pages are served.
    const WebAsset* file;
    std::string etag;
  };

  Impl(Hub& h, HttpOptions o)
      : hub(h),
        options(std::move(o)),
        acceptor(h.Io()),
        acceptRetry(h.Io()),
        pingTimer(h.Io()),
        sweepTimer(h.Io()) {}

  // Held by reference, so the hub must outlive Impl, and that includes handlers still pending
  // after Stop.
  Hub& hub;
  HttpOptions options;
  // Set in Start only if a certificate is given. Its presence chooses the session type, the scheme
  // in the log, the Secure mark on the cookie and the scheme that an Origin is compared with.
  std::optional<ssl::context> tls;
  tcp::acceptor acceptor;
  net::steady_timer acceptRetry;
  net::steady_timer pingTimer;
  net::steady_timer sweepTimer;
  // True while a wait on the ping timer is pending; sweeping does the same for the sweep timer.
  // Setting a new expiry cancels a pending wait, so a second start must be turned away.
  bool pinging = false;
  bool sweeping = false;
  bool stopped = false;
  bool acceptErrorLogged = false;
  // The port really bound, 0 until Start has succeeded in listening.
  unsigned port = 0;
  std::string token;
  std::string cookie;
  FailureLimiter limiter;
  // Newest first, which MakeRoom relies on to find the oldest.
  std::list<std::shared_ptr<Connection>> connections;
  // std::less<> allows a lookup by string_view, so a request path needs no copy.
  std::map<std::string, Asset, std::less<>> assets;
  // The hub's number for the two callbacks, or -1 while there are none.
  int watch = -1;

  bool Tls() const { return tls.has_value(); }

  void Accept();
  void OnAccept(beast::error_code error, tcp::socket socket);
  void Register(const std::shared_ptr<Connection>& connection) {
    connections.push_front(connection);
    connection->slot = connections.begin();
    connection->registered = true;
  }
  // Can be called twice without harm: the flag guards against erasing a stale iterator. The flag
  // is cleared before the erase, because the list's pointer may be the last one; a caller that
  // goes on using the connection must hold its own.
  void Forget(Connection& connection) {
    if (!connection.registered) return;
    connection.registered = false;
    connections.erase(connection.slot);
  }
  // Makes room for one more connection; false when every slot is busy.
  bool MakeRoom() {
    if (connections.size() < kHttpMaxConnections) return true;
    // The list runs newest first: the oldest waiting one goes.
    for (auto it = connections.rbegin(); it != connections.rend(); ++it) {
      if ((*it)->Evictable()) {
        // Without this copy Forget could destroy the session before Close is called on it.
        const std::shared_ptr<Connection> victim = *it;
        Forget(*victim);
        victim->Close();
        return true;
      }
    }
    return false;
  }
  // The message is put together once and shared by the streams, each of which keeps a pointer
  // until it has written it.
  void Broadcast(std::string_view name, std::string_view data) {
    const auto message = std::make_shared<const std::string>(SseMessage(name, data));
    // Push may drop a slow stream, which takes it off the list.
    std::vector<std::shared_ptr<Connection>> streams;
    for (const auto& connection : connections) {
      if (connection->Streaming()) streams.push_back(connection);
    }
    for (const auto& stream : streams) stream->Push(message);
  }
  bool AnyStream() const {
    for (const auto& connection : connections) {
      if (connection->Streaming()) return true;
    }
    return false;
  }
  // One timer for every connection's deadline, running only while there are
  // connections: cheaper than a timer per read and write, and an idle kovad
  // without web clients never wakes for it.
  std::chrono::seconds SweepEvery() const {
    // Between 1 and 5 seconds: an idle limit of 3 gives 3, one of 60 gives 5, and 0 is lifted to 1
    // so the timer can't spin. Deadlines are therefore kept coarsely: with a 5 second sweep, the 2
    // second linger may last about 7.
    return std::min<std::chrono::seconds>(std::chrono::seconds(5),
                                          std::chrono::seconds(std::max(1, options.idleSeconds)));
  }
  void Sweep() {
    // SetDeadline calls this for each step of each session, and a pending wait already covers
    // them.
    if (sweeping || stopped) return;
    sweeping = true;
    sweepTimer.expires_after(SweepEvery());
    sweepTimer.async_wait([self = shared_from_this()](beast::error_code error) {
      self->sweeping = false;
      // Stop cancels the wait, which arrives here as an error.
      if (error || self->stopped) return;
      const Clock::time_point now = Clock::now();
      // Collected first, since Forget erases from the list that is being walked. The copies also
      // keep the sessions alive until Close has run.
      std::vector<std::shared_ptr<Connection>> late;
      for (const auto& connection : self->connections) {
        if (connection->deadline <= now) late.push_back(connection);
      }
      for (const auto& connection : late) {
        self->Forget(*connection);
        connection->Close();
      }
      // With the list empty the timer rests until the next SetDeadline starts it again.
      if (!self->connections.empty()) self->Sweep();
    });
  }
  // One timer serves all streams, so a new stream may get its first ping sooner than 15 seconds
  // after it opened. It stops once no stream is left, and StartStream starts it again.
  void StartPinging() {
    if (pinging || stopped) return;
    pinging = true;
    pingTimer.expires_after(kPingEvery);
    pingTimer.async_wait([self = shared_from_this()](beast::error_code error) {
      self->pinging = false;
      if (error || self->stopped) return;
      self->Broadcast("ping", "{}");
      if (self->AnyStream()) self->StartPinging();
    });
  }

  // The answer to one request; `stream` asks the session to turn into an
  // event stream instead.
  struct Reply {
    // Left empty when stream is set; the session then writes its own header.
    Response response;
    bool stream = false;
  };
  Reply Handle(const Request& request, const std::string& peer, const std::string& localAddress,
               unsigned localPort);

  // What Check found. Handle counts kWrong and kInQuery as failures, while kNone and kBlocked add
  // nothing to the peer's count.
  enum class Credentials { kGood, kNone, kWrong, kInQuery, kBlocked };
  Credentials Check(const Request& request, std::string_view query, const std::string& peer);
  void Failed(const std::string& peer) {
    if (limiter.Fail(peer, FailureLimiter::Clock::now())) {
      hub.Log("http: " + std::to_string(FailureLimiter::kAttempts) +
                  " wrong tokens from " + peer + " within a minute: refusing it for a minute",
              true);
    }
  }
};

namespace {

// The API form also forbids storing the answer. The page form leaves caching to the caller, as
// Handle sets it to "no-cache" for the assets.
void SecurityHeaders(Response& response, bool api) {
  if (api) {
    // JSON is no document: it needs no sources, only to be read as JSON.
    response.set("Content-Security-Policy", kApiContentSecurityPolicy);
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    response.set("Cross-Origin-Resource-Policy", "same-origin");
    response.set(http::field::cache_control, "no-store");
    return;
  }
  response.set("Content-Security-Policy", kContentSecurityPolicy);
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
  response.set("X-Frame-Options", "DENY");
  response.set("Cross-Origin-Opener-Policy", "same-origin");
  response.set("Cross-Origin-Resource-Policy", "same-origin");
}

// Keeps the connection open or not as the request asked. Content-Length is left to Session::Write,
// which adds it before sending.
Response JsonResponse(const Request& request, http::status status, const Json& body) {
  Response response{status, request.version()};
  response.set(http::field::content_type, "application/json");
  response.keep_alive(request.keep_alive());
  response.body() = Dump(body) + "\n";
  SecurityHeaders(response, true);
  return response;
}

Response ErrorResponse(const Request& request, http::status status, std::string_view why) {
  return JsonResponse(request, status, Json{{"error", why}});
}

// An answer to a request that could not be read whole: the connection ends.
Response BareError(http::status status, std::string_view why) {
  // There is no parsed request to take the version from, so HTTP/1.1 is written as 11.
  Response response{status, 11};
  response.set(http::field::content_type, "application/json");
  response.keep_alive(false);
  response.body() = Dump(Json{{"error", why}}) + "\n";
  SecurityHeaders(response, true);
  return response;
}

}  // namespace

// Decides who is asking, for API paths. A good bearer token or a good cookie is enough by itself,
// so a wrong header next to a good cookie still gets in.
HttpAdapter::Impl::Credentials HttpAdapter::Impl::Check(const Request& request,
                                                         std::string_view query,
                                                         const std::string& peer) {
  // Asked before any secret is compared: while a peer is blocked, the right token is refused as
  // well.
  if (limiter.Blocked(peer, FailureLimiter::Clock::now())) return Credentials::kBlocked;
  // A token in an address ends up in logs and histories: the API never takes one.
  if (QueryValue(query, "token").has_value()) return Credentials::kInQuery;
  bool presented = false;
  if (const auto header = request.find(http::field::authorization); header != request.end()) {
    // Set even when the header holds no bearer token, so a malformed Authorization counts as a
    // wrong one unless a cookie makes up for it.
    presented = true;
    const std::optional<std::string> bearer = BearerToken(header->value());
    if (bearer.has_value() && SameSecret(*bearer, token)) return Credentials::kGood;
  }
  // A request may carry several Cookie headers. Beast keeps fields of the same name next to each
  // other, so the walk ends at the first other name.
  for (auto header = request.find(http::field::cookie); header != request.end() &&
                                                         header->name() == http::field::cookie;
       ++header) {
    const std::optional<std::string> value = CookieValue(header->value(), kCookieName);
    if (!value.has_value()) continue;
    presented = true;
    if (SameSecret(*value, cookie)) return Credentials::kGood;
  }
  return presented ? Credentials::kWrong : Credentials::kNone;
}

// Turns a request into a reply without touching the connection. The order matters: the host name
// is checked before anything is served, pages need no credentials because they must load before a
// login, and no API path is looked at until Check has passed.
HttpAdapter::Impl::Reply HttpAdapter::Impl::Handle(const Request& request, const std::string& peer,
                                                   const std::string& localAddress,
                                                   unsigned localPort) {
  Reply reply;
  Response& response = reply.response;
  const auto host = request.find(http::field::host);
  if (host == request.end()) {
    response = ErrorResponse(request, http::status::bad_request, "no Host header");
    return reply;
  }
  if (!HostAllowed(host->value(), localAddress, localPort, options.hosts)) {
    response = ErrorResponse(request, http::status::misdirected_request,
                             "this server does not answer to that host name");
    return reply;
  }
  const std::string_view target = request.target();
  const std::size_t question = target.find('?');
  // Without a question mark the position is npos and the path is the whole target; "/?token=abc"
  // splits into "/" and "token=abc".
  const std::string_view path = target.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  const http::verb method = request.method();

  // "/api" and anything under "/api/" goes on to the credentials; "/apix" is treated as a page and
  // ends as not found.
  if (path.substr(0, 5) != "/api/" && path != "/api") {
    if (method != http::verb::get && method != http::verb::head) {
      response = ErrorResponse(request, http::status::method_not_allowed, "only GET here");
      response.set(http::field::allow, "GET, HEAD");
      return reply;
    }
    if (path == "/") {
      if (const std::optional<std::string> given = QueryValue(query, "token")) {
        // The token URL: a cookie, and the token out of the address bar.
        if (limiter.Blocked(peer, FailureLimiter::Clock::now())) {
          response = ErrorResponse(request, http::status::too_many_requests,
                                   "too many wrong tokens from this address: try again in a minute");
          return reply;
        }
        // Right or wrong, the token gets the same redirect, and only the cookie tells them apart.
        // 303 makes the browser fetch "/" with a GET.
        response = Response{http::status::see_other, request.version()};
        response.keep_alive(request.keep_alive());
        response.set(http::field::location, "/");
        // The API form is used for its no-store, so the answer that carries the cookie is kept in
        // no cache.
        SecurityHeaders(response, true);
        if (SameSecret(*given, token)) {
          std::string value = std::string(kCookieName) + "=" + cookie +
                              "; HttpOnly; SameSite=Strict; Path=/";
          // Left out on plain HTTP, where a browser would not send a Secure cookie back.
          if (Tls()) value += "; Secure";
          response.set(http::field::set_cookie, value);
        } else {
          Failed(peer);
        }
        return reply;
      }
    }
    const auto found = assets.find(path == "/" ? std::string_view("/index.html") : path);
    if (found == assets.end()) {
      response = ErrorResponse(request, http::status::not_found, "no such page");
      return reply;
    }
    const Asset& asset = found->second;
    const auto match = request.find(http::field::if_none_match);
    // Only the very same quoted tag gives 304; anything else, a list of tags included, gets the
    // page in full.
    response = Response{match != request.end() && match->value() == asset.etag
                            ? http::status::not_modified
                            : http::status::ok,
                        request.version()};
    response.keep_alive(request.keep_alive());
    response.set(http::field::content_type, asset.file->contentType);
    response.set(http::field::etag, asset.etag);
    // Always asked again, so a new kovad never serves yesterday's page.
    response.set(http::field::cache_control, "no-cache");
    SecurityHeaders(response, false);
    if (response.result() == http::status::ok) {
      response.body().assign(asset.file->body);
      response.prepare_payload();
      // HEAD must announce the length that GET would have. The body is emptied and the length set
      // by hand; Write sees a length already there and leaves it alone.
      if (method == http::verb::head) {
        response.body().clear();
        response.content_length(asset.file->body.size());
      }
    }
    return reply;
  }

  switch (Check(request, query, peer)) {
    case Credentials::kGood:
      break;
    case Credentials::kBlocked:
      response = ErrorResponse(request, http::status::too_many_requests,
                               "too many wrong tokens from this address: try again in a minute");
      return reply;
    case Credentials::kInQuery:
      // Counted as a failure without comparing the token, so even the right one in an address uses
      // up an attempt.
      Failed(peer);
      response = ErrorResponse(request, http::status::unauthorized,
                               "the API takes the token as \"Authorization: Bearer\" or the "
                               "session cookie, never in the address");
      response.set(http::field::www_authenticate, "Bearer");
      return reply;
    case Credentials::kWrong:
      Failed(peer);
      // A wrong token and a missing one get the same answer; they differ only in being counted.
      [[fallthrough]];
    case Credentials::kNone:
      response = ErrorResponse(request, http::status::unauthorized, "token needed");
      response.set(http::field::www_authenticate, "Bearer");
      return reply;
  }

  // The Allow header has to be set after ErrorResponse, since that assignment replaces the whole
  // response with its headers. The same holds for the other headers added to error answers here.
  const auto notAllowed = [&](std::string_view allow) {
    response = ErrorResponse(request, http::status::method_not_allowed, "not with this method");
    response.set(http::field::allow, allow);
    return reply;
  };
  if (path == "/api/keys") {
    if (method != http::verb::get) return notAllowed("GET");
    response = JsonResponse(request, http::status::ok, KeysJson(hub.Model()));
    return reply;
  }
  if (path == "/api/status") {
    if (method != http::verb::get) return notAllowed("GET");
    response = Response{http::status::ok, request.version()};
    response.set(http::field::content_type, "application/json");
    response.keep_alive(request.keep_alive());
    // Bypasses JsonResponse, which would need a JSON tree, so the headers it sets are repeated
    // here.
    response.body() = StatusJson(hub.Status());
    response.body() += '\n';
    SecurityHeaders(response, true);
    return reply;
  }
  if (path == "/api/events") {
    if (method != http::verb::get) return notAllowed("GET");
    // The response stays empty: OnRead sees the flag and hands the connection to StartStream.
    reply.stream = true;
    return reply;
  }
  if (path == "/api/press") {
    if (method != http::verb::post) return notAllowed("POST");
    // Another site's page may post here from the user's own browser: its
    // Origin (or the browser's Sec-Fetch-Site) gives it away.
    if (const auto origin = request.find(http::field::origin);
        origin != request.end() && !OriginMatches(origin->value(), host->value(), Tls())) {
      response = ErrorResponse(request, http::status::forbidden, "a request from another site");
      return reply;
    }
    if (const auto site = request.find("Sec-Fetch-Site");
        site != request.end() && site->value() == "cross-site") {
      response = ErrorResponse(request, http::status::forbidden, "a request from another site");
      return reply;
    }
    const auto type = request.find(http::field::content_type);
    // A page can post form data or plain text to another site without asking first, but not JSON,
    // for which the browser sends a preflight request. Insisting on the type keeps such plain
    // posts out.
    if (type == request.end() || !IsJsonType(type->value())) {
      response = ErrorResponse(request, http::status::unsupported_media_type,
                               "the body must be JSON (Content-Type: application/json)");
      return reply;
    }
    serve::Request press;
    // An empty string means the body was understood and press.items is filled; otherwise it says
    // what is wrong and goes to the client as it is.
    if (std::string why = serve::ParseJsonRequest(request.body(), press.items); !why.empty()) {
      response = ErrorResponse(request, http::status::bad_request, why);
      return reply;
    }
    press.text = request.body();
    press.from = serve::Client{"http", peer};
    serve::Result refusal;
    // The callback does nothing because the answer doesn't wait for the keys to be sent. A client
    // that wants to follow them listens on /api/events.
    const serve::RequestId id =
        hub.Submit(std::move(press), [](const serve::Event&) {}, &refusal);
    // An id of 0 means the hub refused, with the reason in refusal. A dropped request may work
    // later and gets 503 with Retry-After; other refusals get 400.
    if (id == 0) {
      const bool full = refusal.outcome == serve::Outcome::kDropped;
      response = ErrorResponse(request,
                               full ? http::status::service_unavailable : http::status::bad_request,
                               refusal.reason.empty() ? std::string(OutcomeWord(refusal.outcome))
                                                      : refusal.reason);
      if (full) response.set(http::field::retry_after, "1");
      return reply;
    }
    // 202, not 200: the request has been taken on, but its outcome isn't known yet.
    response = JsonResponse(request, http::status::accepted, Json{{"id", id}});
    return reply;
  }
  response = ErrorResponse(request, http::status::not_found, "no such API");
  return reply;
}

namespace {

// One client connection, over a plain or a TLS stream. It runs as a chain of asynchronous steps,
// each handler starting the next: read, handle, write, and read again, or Finish when the
// connection is to end. A stream leaves that chain and has a write queue and a watching read side
// by side. Any failed step goes to End.
template <class Stream>
class Session final : public Connection, public std::enable_shared_from_this<Session<Stream>> {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  template <class... Args>
  Session(std::shared_ptr<HttpAdapter::Impl> impl, Args&&... args)
      : impl_(std::move(impl)), stream_(std::forward<Args>(args)...) {
    // The client may be gone already, in which case the endpoint can't be had and the address
    // stays empty; the first read or handshake then ends the session.
    beast::error_code error;
    const tcp::endpoint remote = Lowest().socket().remote_endpoint(error);
    if (!error) {
      net::ip::address address = remote.address();
      if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
      }
      peer_ = address.to_string();
    }
    // Asked per connection, since a server listening on all addresses is reached under different
    // ones, and the Host check needs the one this client used.
    const tcp::endpoint local = Lowest().socket().local_endpoint(error);
    if (!error) {
      net::ip::address address = local.address();
      if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
      }
      localAddress_ = address.to_string();
      localPort_ = local.port();
    }
  }

  // Needs a session already owned by a shared_ptr, because the handlers take shared_from_this;
  // hence it is not part of the constructor.
  void Run() {
    if constexpr (kTls) {
      // A handshake counts as waiting, so a client that stalls in it can be evicted as well as
      // timed out.
      state_ = State::kWaiting;
      SetDeadline(kHandshakeTimeout);
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code error) {
                                if (error) return self->End();
                                self->ReadRequest();
                              });
    } else {
      ReadRequest();
    }
  }

  // Leaves the list alone, as its callers take the session off themselves. Calling it again does
  // nothing, which matters because the cancelled handlers arrive later with an error and come here
  // through End.
  void Close() override {
    if (state_ == State::kClosed) return;
    state_ = State::kClosed;
    beast::error_code ignored;
    Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    Lowest().close();
  }
  bool Evictable() const override { return state_ == State::kWaiting; }
  bool Streaming() const override { return state_ == State::kStreaming; }

  void Push(const std::shared_ptr<const std::string>& message) override {
    if (state_ != State::kStreaming) return;
    // The backlog still includes the message being written. With 65000 bytes waiting, one of 600
    // would make 65600, over the limit of 65536, and the stream is dropped.
    if (backlog_ + message->size() > kMaxStreamBacklog) {
      // A reader this slow is gone or stuck: it never holds up the others.
      End();
      return;
    }
    backlog_ += message->size();
    pending_.push_back(message);
    // Two writes on one stream at a time would mix their bytes, so a message that arrives during a
    // write waits for WriteNext's handler.
    if (!writing_) WriteNext();
  }

 private:
  // kWaiting covers the handshake and reading a request, kBusy the time from a complete request
  // until its answer is out. Only kWaiting may be evicted, only kStreaming takes pushed messages,
  // and kClosed is final.
  enum class State { kWaiting, kBusy, kStreaming, kClosed };

  // The TCP layer, under TLS if there is any.
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

  // What the adapter's sweep looks at: this connection ends when the step it
  // is waiting on has not finished by then.
  void SetDeadline(std::chrono::seconds limit) {
    deadline = Clock::now() + limit;
    impl_->Sweep();
  }

  // Off the adapter's list and closed.
  void End() {
    impl_->Forget(*this);
    Close();
  }

  void ReadRequest() {
    // A handler may have been queued as a success just before Close ran; this keeps it from
    // starting a read on a closed socket.
    if (state_ == State::kClosed) return;
    state_ = State::kWaiting;
    // A Beast parser reads one message, so each request gets a new one. The buffer is kept, as it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kHttpMaxHeader);
    parser_->body_limit(kHttpMaxBody);
    // One limit for the whole request, not renewed as bytes come in, so a client that trickles its
    // header runs out of time too.
    SetDeadline(std::chrono::seconds(impl_->options.idleSeconds));
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                       self->OnRead(error);
                     });
  }

  void OnRead(beast::error_code error) {
    if (state_ == State::kClosed) return;
    // The limits are tested ahead of the general case below: they belong to the same error
    // category and would otherwise be answered with 400.
    if (error == http::error::body_limit) {
      return Refuse(BareError(http::status::payload_too_large, "the body is over 4 KiB"));
    }
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
      return Refuse(BareError(http::status::request_header_fields_too_large,
                              "the header is over 8 KiB"));
    }
    // Any error from the HTTP parser means the bytes were no valid request and earns a 400. The
    // two exceptions say that the client closed, between requests or within one, and nobody is
    // left to answer.
    if (error && error.category() == http::make_error_code(http::error::bad_target).category() &&
        error != http::error::end_of_stream && error != http::error::partial_message) {
      return Refuse(BareError(http::status::bad_request, "no HTTP request"));
    }
    if (error) return End();  // gone, timed out, or cut off part way
    state_ = State::kBusy;
    const Request request = parser_->release();
    HttpAdapter::Impl::Reply reply = impl_->Handle(request, peer_, localAddress_, localPort_);
    if (reply.stream) return StartStream(request);
    Write(std::move(reply.response));
  }

  void Write(Response response) {
    // Four cases: a body gets its length from prepare_payload; an empty answer such as the
    // redirect gets 0; a HEAD answer keeps the length set in Handle; a 304 gets none.
    if (response.result() != http::status::not_modified && response.body().size() != 0) {
      response.prepare_payload();
    } else if (response.result() != http::status::not_modified &&
               !response.has_content_length()) {
      response.content_length(0);
    }
    // Asked after the length is set: without one, Beast would say that the end of the connection
    // marks the end of the body, and keep-alive would be lost.
    const bool last = response.need_eof();
    // The text goes into a member because the write outlives this call, while the response does
    // not.
    WireText(response, wire_);
    SetDeadline(kWriteTimeout);
    net::async_write(stream_, net::buffer(wire_),
                     [self = this->shared_from_this(), last](beast::error_code error, std::size_t) {
                       if (error) return self->End();
                       self->ReleaseWire();
                       if (last) return self->Finish();
                       // The next request is read only once this answer is out, so requests sent
                       // ahead are answered in order.
                       self->ReadRequest();
                     });
  }

  // An answer, then the end of the connection, reading (and dropping) what
  // the client still sends for a moment so the answer is not lost to a reset.
  void Refuse(Response response) {
    state_ = State::kBusy;
    response.prepare_payload();
    WireText(response, wire_);
    SetDeadline(kWriteTimeout);
    net::async_write(stream_, net::buffer(wire_),
                     [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                       if (error) return self->End();
                       self->ReleaseWire();
                       self->Finish();
                     });
  }

  // The buffer is kept for the next answer on this connection, unless a page
  // made it large: 64 idle keep-alive connections hold little memory.
  void ReleaseWire() {
    // clear() would keep the memory; swapping with an empty string gives it back.
    if (wire_.capacity() > kKeptWire) std::string().swap(wire_);
  }

  // Ends a connection whose answer has been written. With TLS, the shutdown sends the closing
  // message and waits for the client's; without, the sending side is closed and Drain reads until
  // the client closes too. The linger deadline bounds both.
  void Finish() {
    if constexpr (kTls) {
      SetDeadline(kLingerTimeout);
      stream_.async_shutdown(
          [self = this->shared_from_this()](beast::error_code) { self->End(); });
    } else {
      beast::error_code ignored;
      Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
      // Set once, before draining; Drain doesn't renew it, so a client that keeps sending is still
      // cut off.
      SetDeadline(kLingerTimeout);
      Drain();
    }
  }

  void Drain() {
    Lowest().async_read_some(net::buffer(discard_),
                             [self = this->shared_from_this()](beast::error_code error,
                                                               std::size_t) {
                               // The client's close comes as an error as well, so this is also the
                               // normal end.
                               if (error) return self->End();
                               self->Drain();
                             });
  }

  // Sends the header by hand through the same queue as the events, which keeps it ahead of them.
  // It has no Content-Length: the stream lasts until the connection closes.
  void StartStream(const Request& request) {
    http::response<http::empty_body> head{http::status::ok, request.version()};
    head.set(http::field::content_type, "text/event-stream");
    head.set(http::field::cache_control, "no-store");
    head.set(http::field::connection, "close");
    // Asks a proxy that knows this header to pass events on at once instead of collecting them.
    head.set("X-Accel-Buffering", "no");
    head.set("Content-Security-Policy", kContentSecurityPolicy);
    head.set("X-Content-Type-Options", "nosniff");
    head.set("Referrer-Policy", "no-referrer");
    std::ostringstream text;
    text << head.base();
    // Must come before the pushes, since Push ignores messages in any other state.
    state_ = State::kStreaming;
    // What the stream starts with: the status lines as they stand.
    Push(std::make_shared<const std::string>(text.str()));
    Push(std::make_shared<const std::string>(
        SseMessage("hello", StatusJson(impl_->hub.Status()))));
    impl_->StartPinging();
    // The client says nothing more; reading tells when it goes away.
    deadline = Clock::time_point::max();
    WatchForClose();
  }

  void WatchForClose() {
    stream_.async_read_some(net::buffer(discard_),
                            [self = this->shared_from_this()](beast::error_code error,
                                                              std::size_t) {
                              // Whatever the client sends is dropped. The state is tested because
                              // the stream may have been ended by Push while this read was
                              // pending.
                              if (error || self->state_ != State::kStreaming) return self->End();
                              self->WatchForClose();
                            });
  }

  // Call it only with a message queued and no write under way. The front message stays in the
  // queue until it is written, because the buffer points into it.
  void WriteNext() {
    writing_ = true;
    SetDeadline(kWriteTimeout);
    net::async_write(stream_, net::buffer(*pending_.front()),
                     [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                       if (error) return self->End();
                       // The size is taken off before the pop, while the message can still be
                       // reached.
                       self->backlog_ -= self->pending_.front()->size();
                       self->pending_.pop_front();
                       self->writing_ = false;
                       // A quiet stream has nothing to finish, so the sweep must leave it alone
                       // until the next write.
                       self->deadline = Clock::time_point::max();
                       if (!self->pending_.empty() && self->state_ == State::kStreaming) {
                         self->WriteNext();
                       }
                     });
  }

  // Keeps Impl, and with it the options and the TLS context, alive for as long as the session
  // lives.
  std::shared_ptr<HttpAdapter::Impl> impl_;
  Stream stream_;
  // The number is an upper limit, not a size reserved at once. Running into it gives
  // buffer_overflow, which OnRead answers like a header that is too large.
  beast::flat_buffer buffer_{kHttpMaxHeader + kHttpMaxBody + 1024};
  std::optional<http::request_parser<http::string_body>> parser_;
  // The answer being written, as it goes on the wire.
  std::string wire_;
  std::array<char, 512> discard_{};
  // While writing_ is true the front one is on its way out; backlog_ is the sum of the sizes of
  // all in here.
  std::deque<std::shared_ptr<const std::string>> pending_;
  std::size_t backlog_ = 0;
  bool writing_ = false;
  State state_ = State::kWaiting;
  std::string peer_;
  std::string localAddress_;
  unsigned localPort_ = 0;
};

}  // namespace

void HttpAdapter::Impl::Accept() {
  // One accept is pending at a time; OnAccept arms the next, directly or after a pause.
  acceptor.async_accept([self = shared_from_this()](beast::error_code error, tcp::socket socket) {
    self->OnAccept(error, std::move(socket));
  });
}

void HttpAdapter::Impl::OnAccept(beast::error_code error, tcp::socket socket) {
  // Closing the acceptor in Stop ends the pending accept with operation_aborted, and nothing may
  // be armed again after that.
  if (stopped || error == net::error::operation_aborted) return;
  if (error) {
    // Out of descriptors, most likely: wait a little instead of spinning.
    if (!acceptErrorLogged) hub.Log("http: cannot accept a connection: " + error.message(), true);
    // A lasting failure is retried five times a second but logged once; the next accepted
    // connection clears the flag.
    acceptErrorLogged = true;
    acceptRetry.expires_after(std::chrono::milliseconds(200));
    acceptRetry.async_wait([self = shared_from_this()](beast::error_code timer) {
      if (!timer && !self->stopped) self->Accept();
    });
    return;
  }
  acceptErrorLogged = false;
  // With every slot busy the new client is closed without an answer, as even a refusal would need
  // a session.
  if (!MakeRoom()) {
    beast::error_code ignored;
    socket.close(ignored);
  } else {
    beast::error_code ignored;
    // Events and short answers are small; without this the system may hold them back to fill a
    // packet.
    socket.set_option(tcp::no_delay(true), ignored);
    if (tls) {
      auto session = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
          shared_from_this(), std::move(socket), *tls);
      // Registered before Run, so a session that has started is in the list where the sweep,
      // MakeRoom and Stop can find it.
      Register(session);
      session->Run();
    } else {
      auto session =
          std::make_shared<Session<beast::tcp_stream>>(shared_from_this(), std::move(socket));
      Register(session);
      session->Run();
    }
  }
  Accept();
}

// --- the adapter ------------------------------------------------------------

HttpAdapter::HttpAdapter(Hub& hub, HttpOptions options)
    : impl_(std::make_shared<Impl>(hub, std::move(options))) {}

// Impl may live on for a moment in handlers that still have to report their error; Stop has closed
// its sockets and timers by then.
HttpAdapter::~HttpAdapter() { Stop(); }

unsigned HttpAdapter::Port() const { return impl_->port; }

// Goes from what can fail without side effects to what can be seen from outside: options, token,
// TLS, pages, then the socket, and only then the hub's callbacks and the first accept. On false,
// error holds the reason and no callback has been registered.
bool HttpAdapter::Start(std::string& error) {
  Impl& impl = *impl_;
  const HttpOptions& options = impl.options;
  if (std::string why = CheckHttpOptions(options); !why.empty()) {
    error = why;
    return false;
  }
  const std::string tokenPath = options.tokenFile.empty() ? DefaultTokenPath() : options.tokenFile;
  bool created = false;
  if (std::string why = LoadOrCreateToken(tokenPath, impl.token, created); !why.empty()) {
    error = "http: " + why;
    return false;
  }
  impl.cookie = SessionCookieValue(impl.token);

  if (!options.certFile.empty()) {
    struct stat key;
    // A mode of 0644 has the read bit for others and is refused, while 0640 passes. If stat fails
    // the test is skipped, and loading the key below reports the trouble.
    if (stat(options.keyFile.c_str(), &key) == 0 && (key.st_mode & S_IROTH) != 0) {
      error = "http: the key file " + options.keyFile + " may be read by anyone: chmod o-r it";
      return false;
    }
    impl.tls.emplace(ssl::context::tls_server);
    beast::error_code bad;
    // What is left is TLS 1.2 and newer.
    impl.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                              ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                              ssl::context::no_tlsv1_1 | ssl::context::single_dh_use,
                          bad);
    impl.tls->use_certificate_chain_file(options.certFile, bad);
    if (bad) {
      error = "http: cannot use the certificate " + options.certFile + ": " + bad.message();
      return false;
    }
    // Loaded after the certificate, so that OpenSSL also reports a key that doesn't belong to it.
    impl.tls->use_private_key_file(options.keyFile, ssl::context::pem, bad);
    if (bad) {
      error = "http: cannot use the key " + options.keyFile + ": " + bad.message();
      return false;
    }
  }

  for (const WebAsset& file : WebAssets()) {
    // The tags are computed once here, so a request compares strings and hashes nothing.
    impl.assets.emplace(std::string(file.path), Impl::Asset{&file, Fnv1a(file.body)});
  }

  beast::error_code bad;
  const net::ip::address address = net::ip::make_address(options.address, bad);
  if (bad) {
    error = "http: " + options.address + " is no IP address";
    return false;
  }
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(options.port));
  // Reads bad when it is called, so it reports the latest step. The close gets an error code of
  // its own.
  const auto failed = [&](const std::string& what) {
    error = "http: cannot " + what + " " + UrlHost(address) + ":" + std::to_string(options.port) +
            ": " + bad.message();
    beast::error_code ignored;
    impl.acceptor.close(ignored);
    return false;
  };
  impl.acceptor.open(endpoint.protocol(), bad);
  if (bad) return failed("listen on");
  // Lets a restarted kovad bind its port while connections of the previous run are still in
  // TIME_WAIT.
  impl.acceptor.set_option(net::socket_base::reuse_address(true), bad);
  // Listening on :: then takes IPv4 clients too, which is where the mapped addresses in Session's
  // constructor come from.
  if (address.is_v6()) impl.acceptor.set_option(net::ip::v6_only(false), bad);
  impl.acceptor.bind(endpoint, bad);
  if (bad) return failed("listen on");
  impl.acceptor.listen(net::socket_base::max_listen_connections, bad);
  if (bad) return failed("listen on");
  // The acceptor's descriptor stays in kovad alone.
  fcntl(impl.acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  // Asked of the socket, because with port 0 the system picks one.
  impl.port = impl.acceptor.local_endpoint().port();

  // The hub keeps these callbacks, and a shared pointer in them would keep Impl alive for as long
  // as the hub does.
  std::weak_ptr<Impl> weak = impl_;
  impl.watch = impl.hub.Watch(
      [weak](const serve::Event& event) {
        if (const auto self = weak.lock(); self && !self->stopped) {
          self->Broadcast("event", serve::EventJson(event));
        }
      },
      [weak]() {
        if (const auto self = weak.lock(); self && !self->stopped) self->Broadcast("model", "{}");
      });
  impl.Accept();

  const std::string scheme = impl.Tls() ? "https://" : "http://";
  std::string shown = UrlHost(address);
  if (address.is_unspecified()) {
    const std::string lan = SomeLanAddress();
    shown = lan.empty() ? "localhost" : lan;
  }
  const std::string base = scheme + shown + ":" + std::to_string(impl.port) + "/";
  impl.hub.Log("http: keypad on " + base + (created ? " (new token in " : " (token in ") +
               tokenPath + ")");
  // The token is a secret: it goes into the log only when that log is a
  // terminal someone is looking at, never into the journal.
  if (isatty(STDERR_FILENO)) {
    impl.hub.Log("http: open " + base + "?token=" + impl.token);
  } else {
    // The text names the file and leaves it to the reader's shell to fill in the token.
    impl.hub.Log("http: open " + base + "?token=$(cat " + tokenPath + ")");
  }
  // A warning only; Start still succeeds.
  if (!address.is_loopback() && !impl.Tls()) {
    impl.hub.Log(
        "http: serving a network without --http-cert: the token and the cookie cross it in clear",
        true);
  }
  return true;
}

// Safe to call twice, and without a successful Start: closing an unopened acceptor and cancelling
// idle timers do nothing, and the watch number is tested before use.
void HttpAdapter::Stop() {
  Impl& impl = *impl_;
  if (impl.stopped) return;
  // Set before anything is closed, since the handlers and hub callbacks look at it before they
  // start new work.
  impl.stopped = true;
  beast::error_code ignored;
  impl.acceptor.close(ignored);
  impl.acceptRetry.cancel();
  impl.pingTimer.cancel();
  impl.sweepTimer.cancel();
  // Taken out of Impl first, so the loop walks a list nobody else changes, and the pointers in it
  // keep the sessions alive until all are closed.
  const std::list<std::shared_ptr<Connection>> connections = std::move(impl.connections);
  impl.connections.clear();
  for (const auto& connection : connections) {
    // The stored iterators must not be used any more. With the flag off, the End that follows from
    // each cancelled handler skips the erase.
    connection->registered = false;
    connection->Close();
  }
  if (impl.watch >= 0) impl.hub.Unwatch(impl.watch);
  impl.watch = -1;
}

}  // namespace kova::kovad
