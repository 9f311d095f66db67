// The web side under HTTPS: the same API behind TLS, the cookie marked
// Secure, and a plain-HTTP client getting nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdlib>

#include "http_fixture.h"

namespace kova::kovad::test {
namespace {

namespace ssl = boost::asio::ssl;
using testing::HasSubstr;

// Runs the adapter's fixture with a certificate and key in its scratch folder. Tests that need a
// server call StartServer() after SetUp has put both paths in options_; the two refusal tests
// spoil one option and call Start() themselves.
class HttpsTest : public HttpAdapterTest {
 protected:
  void SetUp() override {
    HttpAdapterTest::SetUp();
    options_.certFile = folder_ + "/cert.pem";
    options_.keyFile = folder_ + "/key.pem";
    // The certificate signs itself, and -nodes leaves the key without a passphrase, so loading it
    // never prompts.
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
        options_.keyFile + " -out " + options_.certFile +
        " -days 2 -subj /CN=localhost >/dev/null 2>&1";
    // Skipping in SetUp keeps the test body from running, so a machine without openssl reports a
    // skip rather than a failure.
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no openssl command to make a certificate";
  }

  // Makes a new connection and handshake for each request, so nothing carries over between calls
  // but what `raw` holds. On a failed handshake or read it returns early, with the status never
  // set from a message.
  Reply SecureExchange(const std::string& raw) {
    ssl::context context(ssl::context::tls_client);
    context.set_verify_mode(ssl::verify_none);  // the test's own certificate
    beast::ssl_stream<tcp::socket> stream(Connect(client_, port_), context);
    Reply reply;
    beast::error_code error;
    stream.handshake(ssl::stream_base::client, error);
    if (error) return reply;
    net::write(stream, net::buffer(raw), error);
    beast::flat_buffer buffer;
    http::read(stream, buffer, reply.message, error);
    if (error) return reply;
    reply.status = static_cast<int>(reply.message.result_int());
    return reply;
  }
};

TEST_F(HttpsTest, TheApiAndTheCookieBehindTls) {
  StartServer();
  const Reply opened = SecureExchange(Get("/?token=" + token_));
  ASSERT_EQ(opened.status, 303);
  EXPECT_THAT(opened.Header("Set-Cookie"), HasSubstr("; Secure"));
  // The cookie just received is not sent back: these requests stand on the bearer header alone,
  // and without it the same path gives 401.
  EXPECT_EQ(SecureExchange(Get("/api/status", Bearer())).status, 200);
  EXPECT_EQ(SecureExchange(Get("/api/status")).status, 401);
  // An Origin of plain http is another origin than the page's.
  EXPECT_EQ(SecureExchange(Post(R"({"keys":["tv"]})", Bearer() + "Origin: http://127.0.0.1:" +
                                                          std::to_string(port_) + "\r\n"))
                .status,
            403);
  // Only the scheme differs from the request before, so 403 turning into 202 shows that the scheme
  // is compared too.
  EXPECT_EQ(SecureExchange(Post(R"({"keys":["tv"]})", Bearer() + "Origin: https://127.0.0.1:" +
                                                          std::to_string(port_) + "\r\n"))
                .status,
            202);
  // Plain HTTP on the TLS port gets no answer, and the server goes on.
  EXPECT_EQ(Exchange(Get("/api/status", Bearer())).status, 0);
  EXPECT_EQ(SecureExchange(Get("/api/status", Bearer())).status, 200);
}

TEST_F(HttpsTest, AKeyFileAnyoneMayReadIsRefused) {
  // 0644 lets group and others read the key; it has to be set before Start(), which is expected to
  // refuse it.
  std::filesystem::permissions(options_.keyFile, std::filesystem::perms(0644));
  HttpAdapter adapter(hub_, options_);
  std::string error;
  EXPECT_FALSE(adapter.Start(error));
  EXPECT_THAT(error, HasSubstr("may be read by anyone"));
}

TEST_F(HttpsTest, ACertificateWithoutItsKeyIsAnError) {
  // certFile stays set from SetUp, so just half of the pair is given.
  options_.keyFile.clear();
  HttpAdapter adapter(hub_, options_);
  std::string error;
  EXPECT_FALSE(adapter.Start(error));
  EXPECT_THAT(error, HasSubstr("--http-cert and --http-key go together"));
}

}  // namespace
}  // namespace kova::kovad::test
