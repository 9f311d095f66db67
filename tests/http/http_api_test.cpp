// The web API on a real socket: what each kind of caller gets, and that no
// attack reaches the queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <nlohmann/json.hpp>

#include "http_fixture.h"

namespace kova::kovad::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Follows a press from the HTTP body to the queue: the replies are checked first, then
// hub_.Submitted() shows what the adapter handed over, in the order the requests came.
TEST_F(HttpAdapterTest, KeysStatusAndPressWithTheBearerToken) {
  StartServer();
  const Reply keys = Exchange(Get("/api/keys", Bearer()));
  ASSERT_EQ(keys.status, 200);
  EXPECT_EQ(keys.Header("Content-Type"), "application/json");
  const auto model = nlohmann::json::parse(keys.Body());
  EXPECT_EQ(model["model"], 6);
  EXPECT_EQ(model["name"], "URC-4000");
  // Asserted, not just expected: the model is const, and operator[] past the end of a const JSON
  // array is undefined, so indexes 1 and 3 may only be used once the size is known.
  ASSERT_EQ(model["keys"].size(), 4u);
  // KOVA's keypad: TV is row 1, column 3, brown; VOL up row 6, column 4, white.
  EXPECT_EQ(model["keys"][1]["name"], "tv");
  EXPECT_EQ(model["keys"][1]["row"], 1);
  EXPECT_EQ(model["keys"][1]["column"], 3);
  EXPECT_EQ(model["keys"][1]["colour"], 6);
  EXPECT_EQ(model["keys"][3]["caption"], "VOL \u25B2");
  EXPECT_EQ(model["keys"][3]["colour"], 15);
  // After parsing, the text still has its bare < and &. The API does no HTML escaping, so that is
  // left to whoever puts the text in a page.
  EXPECT_EQ(model["codes"][1]["description"], "Timer <b>&");

  const Reply status = Exchange(Get("/api/status", Bearer()));
  ASSERT_EQ(status.status, 200);
  const auto state = nlohmann::json::parse(status.Body());
  EXPECT_EQ(state["device"], "/dev/ttyUSB0");
  EXPECT_EQ(state["state"], "idle");
  EXPECT_EQ(state["line1"], "Pressing: TV");

  // A press is answered with 202, not 200: the request has been queued, and the id in the reply is
  // what later events about it carry. The first request gets id 1.
  const Reply press = Exchange(Post(R"({"keys": ["tv", "power"]})", Bearer()));
  ASSERT_EQ(press.status, 202) << press.Body();
  EXPECT_EQ(nlohmann::json::parse(press.Body())["id"], 1);
  const Reply code = Exchange(Post(R"({"code": "TV,12"})", Bearer()));
  ASSERT_EQ(code.status, 202) << code.Body();

  const std::vector<serve::Request> submitted = hub_.Submitted();
  ASSERT_EQ(submitted.size(), 2u);
  ASSERT_EQ(submitted[0].items.size(), 2u);
  EXPECT_EQ(submitted[0].items[0].text, "tv");
  EXPECT_EQ(submitted[0].items[1].text, "power");
  EXPECT_EQ(submitted[0].from.via, "http");
  EXPECT_EQ(submitted[0].from.who, "127.0.0.1");
  // The request keeps the body as it was sent, down to the space after the comma, beside the items
  // parsed from it.
  EXPECT_EQ(submitted[0].text, R"({"keys": ["tv", "power"]})");
  ASSERT_EQ(submitted[1].items.size(), 1u);
  EXPECT_EQ(submitted[1].items[0].kind, serve::RequestItem::Kind::kCode);
  // A code stays one item with its comma; only the "keys" form gives one item per array element.
  EXPECT_EQ(submitted[1].items[0].text, "TV,12");
}

// Each row: a request a caller without the right to press might send, and
// the status it must get. None of them reaches the queue, and the server
// answers the next good request.
TEST_F(HttpAdapterTest, AttacksGetTheirStatusAndPressNothing) {
  StartServer();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  // The cookie carries a value derived from the token, not the token itself. A row below sends the
  // raw token under the right cookie name and must get 401.
  const std::string cookie = "kova_session=" + SessionCookieValue(token_);
  const std::string json = R"({"keys": ["power"]})";
  // The length matches the body, so rows written out by hand are refused for the one thing they
  // get wrong and not for a short body.
  const std::string length = "Content-Length: " + std::to_string(json.size()) + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  // Each refused row is meant to fail one check, so its status tells which check answered; the
  // Origin rows, for example, carry good credentials. Wrong credentials count towards the ten that
  // block the address: seven rows expect 401, so three more of that kind could turn the rows after
  // them into 429. The garbage row gives its length, 15, because its zero bytes would end a plain
  // C string early.
  const std::vector<Case> cases = {
      {"no token", Post(json, ""), 401},
      {"no token on keys", Get("/api/keys"), 401},
      {"a wrong bearer token", Post(json, "Authorization: Bearer " + std::string(64, 'a') + "\r\n"),
       401},
      {"the token in a query on /api",
       "POST /api/press?token=" + token_ + " HTTP/1.1\r\n" + host +
           "Content-Type: application/json\r\n" + length + "\r\n" + json,
       401},
      {"the token as a cookie of another name", Post(json, "Cookie: token=" + token_ + "\r\n"), 401},
      {"the session cookie's value under another name",
       Post(json, "Cookie: other=" + SessionCookieValue(token_) + "\r\n"), 401},
      {"the raw token as the session cookie", Post(json, "Cookie: kova_session=" + token_ + "\r\n"),
       401},
      {"POST without a JSON type", Post(json, Bearer(), "text/plain"), 415},
      {"POST as a form", Post(json, Bearer(), "application/x-www-form-urlencoded"), 415},
      {"POST without a type",
       "POST /api/press HTTP/1.1\r\n" + host + Bearer() + length + "\r\n" + json, 415},
      {"a foreign Origin", Post(json, Bearer() + "Origin: http://evil.example\r\n"), 403},
      {"a foreign Origin with the cookie",
       Post(json, "Cookie: " + cookie + "\r\nOrigin: http://evil.example\r\n"), 403},
      {"an Origin on another port", Post(json, Bearer() + "Origin: http://127.0.0.1:1\r\n"), 403},
      {"a cross-site fetch", Post(json, Bearer() + "Sec-Fetch-Site: cross-site\r\n"), 403},
      {"a foreign Host",
       "POST /api/press HTTP/1.1\r\nHost: evil.example\r\nContent-Type: application/json\r\n" +
           Bearer() + length + "\r\n" + json,
       421},
      {"a foreign Host on our port",
       "POST /api/press HTTP/1.1\r\nHost: evil.example:" + std::to_string(port_) +
           "\r\nContent-Type: application/json\r\n" + Bearer() + length + "\r\n" + json,
       421},
      {"no Host", "GET /api/keys HTTP/1.1\r\n" + Bearer() + "\r\n", 400},
      {"a GET on press", Get("/api/press", Bearer()), 405},
      {"an unknown key", Post(R"({"keys": ["nosuchkey"]})", Bearer()), 202},
      {"not JSON", Post("keys=power", Bearer()), 400},
      {"JSON of another shape", Post(R"({"press": "power"})", Bearer()), 400},
      {"a header over 8 KiB", Get("/api/keys", Bearer() + "X-Pad: " + std::string(9000, 'x') + "\r\n"),
       431},
      {"garbage", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 400},
  };
  for (const Case& attack : cases) {
    const Reply reply = Exchange(attack.request);
    EXPECT_EQ(reply.status, attack.status) << attack.name << ": " << reply.Body();
    if (attack.status == 401) {
      // "URC" begins the model name that /api/keys returns, so a refusal that leaked any of the
      // model would show here.
      EXPECT_THAT(reply.Body(), Not(HasSubstr("URC"))) << attack.name;
      // HTTP requires a 401 to name the scheme the caller should use.
      EXPECT_EQ(reply.Header("WWW-Authenticate"), "Bearer") << attack.name;
    }
  }
  // The unknown key is refused by the queue's own plan (kovad's Hub), not
  // here; of the rest, nothing was submitted.
  const std::vector<serve::Request> submitted = hub_.Submitted();
  // One row in the table expects 202, the unknown key, so exactly one request may be here. The
  // assert also guards the index in the next line.
  ASSERT_EQ(submitted.size(), 1u);
  EXPECT_EQ(submitted[0].items[0].text, "nosuchkey");

  // The same address is still served after the whole table, so it was neither blocked nor was the
  // server left in a bad state.
  EXPECT_EQ(Exchange(Get("/api/status", Bearer())).status, 200);
}

// Covers both kinds of client: one that waits for the answer before it sends the body, and one
// that sends at once. Each must be able to read a whole 413.
TEST_F(HttpAdapterTest, ABodyOfEightMegabytesIsRefusedUnread) {
  StartServer();
  tcp::socket socket = Connect(client_, port_);
  const std::string head = "POST /api/press HTTP/1.1\r\nHost: 127.0.0.1:" +
                           std::to_string(port_) + "\r\nContent-Type: application/json\r\n" +
                           Bearer() + "Content-Length: 8388608\r\n\r\n";
  // Just the header goes out, announcing 8388608 bytes (8 * 1024 * 1024). A server that waited for
  // the body before it answered would leave the read below without a reply.
  net::write(socket, net::buffer(head));
  // The answer comes before the body is sent, and the server drops the rest.
  beast::flat_buffer buffer;
  http::response<http::string_body> answer;
  beast::error_code error;
  http::read(socket, buffer, answer, error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(answer.result_int(), 413u);
  EXPECT_TRUE(hub_.Submitted().empty());

  // The same from a client that sends its 8 MB without waiting.
  tcp::socket eager = Connect(client_, port_);
  // The body is sent on its own thread because a blocking write stalls once the socket buffers are
  // full. Main thread and sender use the socket at the same time, one reading and one writing.
  std::thread sender([&] {
    beast::error_code ignored;
    // Write errors are expected here, since the server may close the connection while the body is
    // still under way.
    net::write(eager, net::buffer(head), ignored);
    const std::string chunk(1 << 16, 'x');
    // 128 chunks of 65536 bytes make 8388608, the announced length. The loop ends early at the
    // first failed write.
    for (int i = 0; i < 128 && !ignored; ++i) net::write(eager, net::buffer(chunk), ignored);
  });
  beast::flat_buffer buffer2;
  http::response<http::string_body> answer2;
  // The answer has to arrive whole. A server that closes with unread bytes in its receive buffer
  // makes TCP send a reset, which can cost the client the 413, so it must drain or drop the body
  // with care.
  http::read(eager, buffer2, answer2, error);
  // Joined before the checks, because destroying a thread that is still joinable ends the program.
  sender.join();
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(answer2.result_int(), 413u);
  EXPECT_TRUE(hub_.Submitted().empty());
  EXPECT_EQ(Exchange(Get("/api/status", Bearer())).status, 200);
}

TEST_F(HttpAdapterTest, TenWrongTokensBlockTheAddressForAMinuteLoggedOnce) {
  StartServer();
  const std::string wrong = "Authorization: Bearer " + std::string(64, 'b') + "\r\n";
  // The tenth wrong token still gets 401; the block begins with the request after it.
  for (int attempt = 1; attempt <= 10; ++attempt) {
    EXPECT_EQ(Exchange(Get("/api/keys", wrong)).status, 401) << "attempt " << attempt;
  }
  EXPECT_EQ(Exchange(Get("/api/keys", wrong)).status, 429);
  // Blocked means blocked: the right token too, and the token URL.
  EXPECT_EQ(Exchange(Get("/api/keys", Bearer())).status, 429);
  // A press with the right token gets 429 as well, so the block is looked at before the token is.
  // Otherwise the status would tell a guesser when a guess was right.
  EXPECT_EQ(Exchange(Post(R"({"keys": ["tv"]})", Bearer())).status, 429);
  EXPECT_EQ(Exchange(Get("/?token=" + token_)).status, 429);
  // The page itself still loads.
  EXPECT_EQ(Exchange(Get("/")).status, 200);
  EXPECT_TRUE(hub_.Submitted().empty());
  // Several requests were refused after the block began, yet the log holds one line for it, so
  // repeated tries cannot flood the log.
  int logged = 0;
  for (const std::string& line : hub_.LogLines()) {
    if (line.find("wrong tokens from 127.0.0.1") != std::string::npos) ++logged;
  }
  EXPECT_EQ(logged, 1);
}

TEST_F(HttpAdapterTest, RequestsWithoutAnyCredentialsAreNoFailedAttempts) {
  StartServer();
  // A browser without the cookie asks again and again; that is no attack.
  for (int i = 0; i < 15; ++i) ASSERT_EQ(Exchange(Get("/api/keys")).status, 401);
  // Fifteen is more than the ten that block an address, so had the requests above been counted,
  // this would be 429.
  EXPECT_EQ(Exchange(Get("/api/keys", Bearer())).status, 200);
}

TEST_F(HttpAdapterTest, TheTokenUrlSetsTheCookieAndSendsTheBrowserToTheRoot) {
  StartServer();
  const Reply opened = Exchange(Get("/?token=" + token_));
  // A 303 makes the browser fetch "/" with GET, which takes the token out of the address bar.
  ASSERT_EQ(opened.status, 303);
  EXPECT_EQ(opened.Header("Location"), "/");
  EXPECT_EQ(opened.Header("Cache-Control"), "no-store");
  const std::string setCookie = opened.Header("Set-Cookie");
  EXPECT_THAT(setCookie, HasSubstr("HttpOnly"));
  EXPECT_THAT(setCookie, HasSubstr("SameSite=Strict"));
  EXPECT_THAT(setCookie, HasSubstr("Path=/"));
  // The server speaks plain http, and a Secure cookie is in general not sent back over that, so
  // the attribute would break the login.
  EXPECT_THAT(setCookie, Not(HasSubstr("Secure")));
  EXPECT_THAT(setCookie, Not(HasSubstr(token_)));
  // Keeps the name=value part before the first semicolon, which is all a browser sends back; the
  // attributes stay behind.
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));

  // Another cookie comes first, so the session cookie must be found among several and not just at
  // the start of the header.
  const Reply keys = Exchange(Get("/api/keys", "Cookie: theme=dark; " + cookie + "\r\n"));
  EXPECT_EQ(keys.status, 200);
  // The server's own origin, port included, is accepted together with the cookie. The table of
  // refused requests has the same cookie with a foreign origin, which gets 403.
  const Reply press = Exchange(Post(R"({"keys": ["tv"]})", "Cookie: " + cookie + "\r\nOrigin: http://127.0.0.1:" +
                                                               std::to_string(port_) + "\r\n"));
  EXPECT_EQ(press.status, 202) << press.Body();

  // A wrong token also leaves the address bar, without a cookie.
  const Reply wrong = Exchange(Get("/?token=nottheright0000000000"));
  EXPECT_EQ(wrong.status, 303);
  EXPECT_EQ(wrong.Header("Set-Cookie"), "");
}

TEST_F(HttpAdapterTest, EveryAnswerCarriesTheSecurityHeaders) {
  StartServer();
  // The flag marks targets that are asked with the token and must answer no-store. An unknown path
  // is in that group too, so error answers are held to the same headers.
  const std::vector<std::pair<std::string, bool>> targets = {
      {"/", false},          {"/app.js", false},    {"/style.css", false},
      {"/api/keys", true},   {"/nothing", true},    {"/api/status", true}};
  for (const auto& [target, api] : targets) {
    const Reply reply = Exchange(Get(target, api ? Bearer() : ""));
    ASSERT_NE(reply.status, 0) << target;
    EXPECT_THAT(reply.Header("Content-Security-Policy"), HasSubstr("default-src 'none'"))
        << target;
    if (!api) {
      EXPECT_THAT(reply.Header("Content-Security-Policy"), HasSubstr("script-src 'self'"))
          << target;
    }
    EXPECT_THAT(reply.Header("Content-Security-Policy"), HasSubstr("frame-ancestors 'none'"))
        << target;
    EXPECT_EQ(reply.Header("X-Content-Type-Options"), "nosniff") << target;
    EXPECT_EQ(reply.Header("Referrer-Policy"), "no-referrer") << target;
    // Header() gives an empty string for a header that is not there. Without this one a browser
    // keeps the answer from scripts of other origins.
    EXPECT_EQ(reply.Header("Access-Control-Allow-Origin"), "") << target;
    if (api) {
      EXPECT_EQ(reply.Header("Cache-Control"), "no-store") << target;
    }
  }
  // A refusal needs the headers as well: a cached 401 could otherwise be shown again after the
  // login.
  const Reply unauthorised = Exchange(Get("/api/keys"));
  EXPECT_EQ(unauthorised.Header("Cache-Control"), "no-store");
  EXPECT_EQ(unauthorised.Header("X-Content-Type-Options"), "nosniff");
}

TEST_F(HttpAdapterTest, ThePageAndItsFilesComeFromTheBinary) {
  StartServer();
  const Reply page = Exchange(Get("/"));
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_THAT(page.Body(), HasSubstr("<script src=\"/app.js\""));
  const Reply script = Exchange(Get("/app.js"));
  ASSERT_EQ(script.status, 200);
  EXPECT_EQ(script.Header("Content-Type"), "text/javascript; charset=utf-8");
  // Asked again with its ETag, the file is not sent again.
  const Reply again = Exchange(Get("/app.js", "If-None-Match: " + script.Header("ETag") + "\r\n"));
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.Body(), "");
  EXPECT_EQ(Exchange(Get("/../../etc/passwd")).status, 404);
  // Host and length are good and no token is needed for the page, so the method is the one thing
  // left to refuse.
  EXPECT_EQ(Exchange("POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n").status, 405);
}

TEST_F(HttpAdapterTest, HostNamesTheServerAnswersTo) {
  options_.hosts = {"kova.lan"};
  StartServer();
  const std::string port = std::to_string(port_);
  // A name matches without regard to case and as a whole, so kova.lan.evil is refused although it
  // begins with a listed name. The port may be left out, but a wrong one is refused. An empty Host
  // gives 421, whereas a request with no Host header at all gives 400.
  const std::vector<std::pair<std::string, int>> hosts = {
      {"127.0.0.1:" + port, 200}, {"localhost:" + port, 200}, {"LOCALHOST", 200},
      {"kova.lan:" + port, 200},  {"kova.lan", 200},          {"kova.lan.evil:" + port, 421},
      {"127.0.0.1:1", 421},       {"192.168.1.5:" + port, 421}, {"[::1]:" + port, 200},
      {"", 421}};
  for (const auto& [host, status] : hosts) {
    const Reply reply =
        Exchange("GET /api/status HTTP/1.1\r\nHost: " + host + "\r\n" + Bearer() + "\r\n");
    EXPECT_EQ(reply.status, status) << host;
  }
}

TEST_F(HttpAdapterTest, AFullQueueIs503) {
  StartServer();
  hub_.SetQueueFull(true);
  const Reply reply = Exchange(Post(R"({"keys": ["tv"]})", Bearer()));
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(nlohmann::json::parse(reply.Body())["error"], "queue full");
}

TEST_F(HttpAdapterTest, KeepAliveServesManyRequestsOnOneConnection) {
  StartServer();
  tcp::socket socket = Connect(client_, port_);
  // A server that closed the connection after its first answer would fail at i = 1.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(ExchangeOn(socket, Get("/api/status", Bearer())).status, 200) << i;
  }
}

// Reads from `socket` until `text` has come, or a few seconds passed.
std::string ReadUntil(tcp::socket& socket, std::string& seen, std::string_view text) {
  char chunk[4096];
  // The search covers all of `seen`, which carries over between calls, so text that arrived along
  // with an earlier match is found without another read. To wait for a later occurrence of the
  // same text, pass a fresh string.
  while (seen.find(text) == std::string::npos) {
    beast::error_code error;
    const std::size_t got = socket.read_some(net::buffer(chunk), error);
    // An error only ends the loop. Callers learn whether the text came by looking in `seen`.
    if (error) break;
    seen.append(chunk, got);
  }
  return seen;
}

TEST_F(HttpAdapterTest, TheEventStreamStartsWithTheStatusAndCarriesEveryEvent) {
  StartServer();
  tcp::socket socket = Connect(client_, port_);
  net::write(socket, net::buffer(Get("/api/events", Bearer())));
  std::string seen;
  ReadUntil(socket, seen, "event: hello\n");
  // Waits for the blank line that ends the hello message, so its data line is complete. The HTTP
  // header cannot match, as its lines end in \r\n.
  ReadUntil(socket, seen, "\n\n");
  EXPECT_THAT(seen, HasSubstr("HTTP/1.1 200"));
  EXPECT_THAT(seen, HasSubstr("Content-Type: text/event-stream"));
  EXPECT_THAT(seen, HasSubstr("\"line1\":\"Pressing: TV\""));

  serve::Event status;
  status.kind = serve::Event::Kind::kStatus;
  status.id = 3;
  status.line1 = "Waking up Remote";
  hub_.Emit(status);
  serve::Event result;
  result.kind = serve::Event::Kind::kResult;
  result.id = 3;
  result.result.keysSent = {"tv"};
  hub_.Emit(result);
  // Sent last, so once its message has arrived the two events before it should be in `seen` as
  // well.
  hub_.ModelChanged();
  ReadUntil(socket, seen, "event: model\n");
  const std::size_t at = seen.find("\"line1\":\"Waking up Remote\"");
  ASSERT_NE(at, std::string::npos) << seen;
  // One message each: its own "event:" line and its JSON on one "data:" line.
  const std::size_t start = seen.rfind("event: event\ndata: {", at);
  ASSERT_NE(start, std::string::npos);
  const std::string message = seen.substr(start, seen.find("\n\n", at) - start);
  EXPECT_THAT(message, HasSubstr("\"event\":\"status\""));
  EXPECT_THAT(message, HasSubstr("\"id\":3"));
  // The blank line is cut off, so the one newline left is that between "event:" and "data:". A
  // second would mean the JSON was split over lines.
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_THAT(seen, HasSubstr("\"event\":\"result\""));
  EXPECT_LT(seen.find("Waking up"), seen.find("\"result\""));

  // Without the token: 401, no stream.
  EXPECT_EQ(Exchange(Get("/api/events")).status, 401);
}

TEST_F(HttpAdapterTest, AStreamThatIsNotReadIsDroppedAndTheOthersGoOn) {
  StartServer();
  // A reader that never reads, with the smallest buffer the kernel allows.
  tcp::socket stuck = Connect(client_, port_, 2048);
  net::write(stuck, net::buffer(Get("/api/events", Bearer())));
  tcp::socket reader = Connect(client_, port_);
  net::write(reader, net::buffer(Get("/api/events", Bearer())));
  std::string seen;
  ReadUntil(reader, seen, "event: hello\n");

  serve::Event status;
  status.kind = serve::Event::Kind::kStatus;
  status.line1 = std::string(1000, 'x');
  // Enough to fill both kernels' buffers and the stream's backlog many times.
  for (int i = 0; i < 4000; ++i) {
    status.id = static_cast<serve::RequestId>(i + 1);
    hub_.Emit(status);
    // Every 50 events the test waits until the good reader has caught up: at i = 50 it waits for
    // id 51. At most about 50 KB is then outstanding for it, so it is not dropped for falling
    // behind as the stuck one is.
    if (i % 50 == 0) {
      std::string chunk;
      // The comma ends the number, so that id 5 would not match 51. The fresh string keeps each
      // search short.
      ReadUntil(reader, chunk, "\"id\":" + std::to_string(i + 1) + ",");
    }
  }
  // Comes after the flood, so its arrival shows that the reader's stream outlived the stuck one.
  status.id = 99999;
  status.line1 = "last";
  hub_.Emit(status);
  std::string tail;
  ReadUntil(reader, tail, "\"line1\":\"last\"");
  EXPECT_THAT(tail, HasSubstr("\"line1\":\"last\""));

  // The stuck one was cut off: after what its buffers held, the end.
  beast::error_code error;
  char chunk[65536];
  std::size_t total = 0;
  while (!error) total += stuck.read_some(net::buffer(chunk), error);
  // The loop runs until the first error, which must be an orderly end of stream and not a reset.
  EXPECT_EQ(error, net::error::eof) << error.message();
  // 4000 events of 1000 characters are 4,000,000 bytes before any framing. A smaller total means
  // the stream ended before everything was sent.
  EXPECT_LT(total, 4000u * 1000u);
}

TEST_F(HttpAdapterTest, SlowClientsNeverShutOutAQuickOne) {
  StartServer();
  // A thousand connections that send half a request and then nothing.
  std::vector<tcp::socket> slow;
  for (int i = 0; i < 1000; ++i) {
    slow.push_back(Connect(client_, port_));
    beast::error_code ignored;
    // Stops in the middle of the Host line, so the header never ends and the server cannot answer
    // it. The error is ignored because the server may already have closed this socket.
    net::write(slow.back(), net::buffer(std::string_view("GET /api/keys HTTP/1.1\r\nHost: 127")), ignored);
    if (i % 100 == 99) {
      // The quick request must be served at the first try. Unfinished requests have to give way to
      // it, unlike the event streams in the next test, which keep their slots.
      const Reply reply = Exchange(Get("/api/status", Bearer()));
      EXPECT_EQ(reply.status, 200) << "after " << i + 1 << ": " << reply.error;
    }
  }
  EXPECT_EQ(Exchange(Get("/api/status", Bearer())).status, 200);
  // Of the thousand, at most the limit are still open on the server's side.
  int open = 0;
  for (tcp::socket& socket : slow) {
    pollfd probe{socket.native_handle(), POLLIN, 0};
    // A socket closed by the server is readable at once, as end of stream or reset. A return of 0
    // after 1 ms means nothing came, so the connection is counted as open.
    if (poll(&probe, 1, 0) == 0) ++open;
  }
  EXPECT_LE(open, static_cast<int>(kHttpMaxConnections));
  EXPECT_TRUE(hub_.Submitted().empty());
}

TEST_F(HttpAdapterTest, EventStreamsCountAgainstTheConnectionLimit) {
  StartServer();
  std::vector<tcp::socket> streams;
  for (std::size_t i = 0; i < kHttpMaxConnections; ++i) {
    streams.push_back(Connect(client_, port_));
    net::write(streams.back(), net::buffer(Get("/api/events", Bearer())));
    std::string seen;
    // Waiting for the hello makes sure this stream holds its slot before the next one connects;
    // without it the count at the end of the loop would be uncertain.
    ReadUntil(streams.back(), seen, "event: hello\n");
    ASSERT_THAT(seen, HasSubstr("event: hello")) << i;
  }
  // Every slot holds a stream: one more connection is closed unanswered.
  EXPECT_EQ(Exchange(Get("/api/status", Bearer())).status, 0);
  // Destroying the socket closes it, which frees one slot once the server notices.
  streams.pop_back();
  // Once the server saw that one go, there is room again.
  bool served = false;
  // The server learns of the close in its own time, so the request is tried up to 50 times with 20
  // ms between, about a second of waiting.
  for (int i = 0; i < 50 && !served; ++i) {
    served = Exchange(Get("/api/status", Bearer())).status == 200;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served);
}

TEST_F(HttpAdapterTest, StartRefusesATokenFileOthersMayRead) {
  std::filesystem::create_directories(folder_ + "/state");
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before its permissions change.
  std::ofstream(options_.tokenFile) << std::string(64, 'c') << "\n";
  // 0644 adds read access for group and others. The mode is what the error must name.
  std::filesystem::permissions(options_.tokenFile, std::filesystem::perms(0644));
  HttpAdapter adapter(hub_, options_);
  std::string error;
  EXPECT_FALSE(adapter.Start(error));
  EXPECT_THAT(error, HasSubstr("may be read by others"));
}

TEST_F(HttpAdapterTest, StartLogsTheAddressAndWhereTheTokenIsButNotTheToken) {
  StartServer();
  bool named = false;
  for (const std::string& line : hub_.LogLines()) {
    EXPECT_THAT(line, Not(HasSubstr(token_)));  // stderr is no terminal here
    // Address and token file must stand in the same log line, so that one line tells the user all
    // that is needed to log in.
    if (line.find("http://127.0.0.1:" + std::to_string(port_) + "/") != std::string::npos &&
        line.find(options_.tokenFile) != std::string::npos) {
      named = true;
    }
  }
  EXPECT_TRUE(named);
}

TEST_F(HttpAdapterTest, APortInUseFailsTheStartWithTheReason) {
  StartServer();
  HttpOptions second = options_;
  // The first server is still listening on this port, so the second cannot bind it. The reason
  // comes back through `error`, with address and port.
  second.port = port_;
  HttpAdapter other(hub_, second);
  std::string error;
  EXPECT_FALSE(other.Start(error));
  EXPECT_THAT(error, HasSubstr("cannot listen on 127.0.0.1:" + std::to_string(port_)));
}

TEST_F(HttpAdapterTest, IdleAndSlowConnectionsAreClosedAfterTheIdleTime) {
  options_.idleSeconds = 1;
  StartServer();
  tcp::socket idle = Connect(client_, port_);
  tcp::socket trickle = Connect(client_, port_);
  tcp::socket kept = Connect(client_, port_);
  // This connection has had one full answer and then falls silent, so it tests the limit between
  // requests, while `idle` never sends a byte.
  ASSERT_EQ(ExchangeOn(kept, Get("/api/status", Bearer())).status, 200);
  const auto start = std::chrono::steady_clock::now();
  // One byte every 200 ms: never idle, but never a whole request either.
  std::thread dripping([&] {
    // At 200 ms a byte, the 24 characters of "GET /api/status HTTP/1.1" alone take 4.8 s, longer
    // than the 4.0 s allowed below. A timer restarted by each byte would never fire, so the limit
    // must cover the whole request.
    const std::string request = Get("/api/status", Bearer());
    for (char c : request) {
      beast::error_code error;
      net::write(trickle, net::buffer(&c, 1), error);
      if (error) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  // The reads block one after the other, but the server's time limits run side by side, so the
  // total stays near one second and not three. Each socket must end with a clean close and no
  // data.
  for (tcp::socket* socket : {&idle, &kept, &trickle}) {
    char byte;
    beast::error_code error;
    socket->read_some(net::buffer(&byte, 1), error);
    EXPECT_EQ(error, net::error::eof) << error.message();
  }
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  trickle.close();
  dripping.join();
  // The limit is one second. The lower bound leaves a little slack because the connections were
  // opened before the clock was started.
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 4.0);
  EXPECT_EQ(Exchange(Get("/api/status", Bearer())).status, 200);
}

TEST_F(HttpAdapterTest, StatusTextsOfAnyKindComeOutAsValidJson) {
  // The first line mixes a quote, a backslash, control characters and a character outside ASCII;
  // the second starts with two bytes that are not valid UTF-8. The space after \xfe matters:
  // without it the c of "cut" would be read as part of the hex escape.
  hub_.SetStatusLines("say \"hi\" \\ \x01\t\u25B2", std::string("\xff\xfe cut", 6));
  StartServer();
  const Reply status = Exchange(Get("/api/status", Bearer()));
  ASSERT_EQ(status.status, 200);
  const auto json = nlohmann::json::parse(status.Body());
  EXPECT_EQ(json["line1"], "say \"hi\" \\ \x01\t\u25B2");
  // Each of the two bad bytes becomes one U+FFFD, and the text after them is kept.
  EXPECT_EQ(json["line2"], "\uFFFD\uFFFD cut");
}

}  // namespace
}  // namespace kova::kovad::test
