// kovad writes its answers in one buffer of its own making: the bytes must be
// those Beast's serializer writes for the same answer.
#include "http_wire.h"

#include <gtest/gtest.h>

#include <boost/beast/http/write.hpp>
#include <functional>
#include <sstream>

namespace kova::kovad {
namespace {

namespace http = boost::beast::http;
using Response = http::response<http::string_body>;

// Beast's stream operator runs its own serializer over the header and the body, which gives the
// text to compare with.
std::string BeastsBytes(const Response& response) {
  std::ostringstream text;
  text << response;
  return text.str();
}

TEST(HttpWire, TheSameBytesAsBeastsSerializer) {
  struct Case {
    const char* what;
    std::function<Response()> make;
  };
  // Each row builds its response when called. prepare_payload comes after the body is set, because
  // it takes Content-Length from the body's size: 17 for the first row.
  const Case cases[] = {
      {"JSON with the API's fields",
       [] {
         Response r{http::status::ok, 11};
         r.set(http::field::content_type, "application/json");
         r.set("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
         r.set(http::field::cache_control, "no-store");
         r.keep_alive(true);
         r.body() = "{\"state\":\"idle\"}\n";
         r.prepare_payload();
         return r;
       }},
      {"not modified, no body",
       [] {
         Response r{http::status::not_modified, 11};
         r.set(http::field::etag, "\"0123456789abcdef\"");
         return r;
       }},
      {"HEAD: a length and no body",
       [] {
         Response r{http::status::ok, 11};
         r.set(http::field::content_type, "text/html; charset=utf-8");
         // The length is set by hand while the body stays empty, so the writer must send the field
         // as it stands and not count the body.
         r.content_length(20480);
         return r;
       }},
      {"HTTP/1.0 kept alive",
       [] {
         Response r{http::status::accepted, 10};
         // HTTP/1.0 closes by default, so this adds a Connection: keep-alive field; in the
         // HTTP/1.1 row above the same call adds none.
         r.keep_alive(true);
         r.body() = "{\"id\":7}\n";
         r.prepare_payload();
         return r;
       }},
      {"an error that ends the connection",
       [] {
         Response r{http::status::method_not_allowed, 11};
         r.set(http::field::allow, "GET, HEAD");
         r.keep_alive(false);
         r.body() = "{\"error\":\"only GET here\"}\n";
         r.prepare_payload();
         return r;
       }},
      {"a reason of its own, a field set twice, an empty value",
       [] {
         Response r{http::status::too_many_requests, 11};
         r.reason("Slow Down");
         r.insert(http::field::set_cookie, "a=1");
         // insert adds a second field of the same name where set would replace the first, so both
         // cookies must appear, in this order.
         r.insert(http::field::set_cookie, "b=2");
         r.set("X-Empty", "");
         r.body() = std::string(5000, 'x');
         r.prepare_payload();
         return r;
       }},
  };
  // One string serves all rows and starts out filled: WireText has to replace what it holds, as
  // appended text would fail the first comparison.
  std::string out = "left over from the last answer";
  for (const Case& c : cases) {
    const Response response = c.make();
    WireText(response, out);
    EXPECT_EQ(out, BeastsBytes(response)) << c.what;
  }
}

}  // namespace
}  // namespace kova::kovad
