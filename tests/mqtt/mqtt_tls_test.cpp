// Why TLS kept kovad from its broker, from what libmosquitto logged and
// OpenSSL's verdict: the words kovad logs, naming the option that mends it.
// (The real failures, against a real broker, are in kovad_mqtts_test.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

#include "mqtt_adapter.h"

namespace kova::kovad {
namespace {

using testing::HasSubstr;

TEST(MqttTls, LogLinesGiveTheErrorAndItsReason) {
  struct Case {
    const char* line;
    unsigned long reason;
    const char* error;
    bool hostMismatch;
  };
  const Case cases[] = {
      {"OpenSSL Error[0]: error:0A000418:SSL routines::tlsv1 alert unknown ca",
       SSL_R_TLSV1_ALERT_UNKNOWN_CA, "error:0A000418:SSL routines::tlsv1 alert unknown ca", false},
      {"OpenSSL Error[1]: error:0A000086:SSL routines::certificate verify failed",
       SSL_R_CERTIFICATE_VERIFY_FAILED, "error:0A000086:SSL routines::certificate verify failed",
       false},
      // Another library's error: its text, no TLS reason.
      {"OpenSSL Error[0]: error:80000002:system library::No such file or directory", 0,
       "error:80000002:system library::No such file or directory", false},
      {"OpenSSL Error[0]: error:zz:SSL routines::garbled", 0, "error:zz:SSL routines::garbled",
       false},
      {"Error: host name verification failed.", 0, "", true},
      {"Client kovad-x sending CONNECT", 0, "", false},
      {"OpenSSL Error[0", 0, "", false},
  };
  for (const Case& c : cases) {
    TlsFailure failure;
    NoteTlsLogLine(c.line, failure);
    EXPECT_EQ(failure.sslReason, c.reason) << c.line;
    EXPECT_EQ(failure.lastError, c.error) << c.line;
    EXPECT_EQ(failure.hostMismatch, c.hostMismatch) << c.line;
  }
}

TEST(MqttTls, EachFailureIsSaidWithWhatMendsIt) {
  MqttOptions withCa;
  withCa.caFile = "/etc/kova/broker-ca.pem";
  MqttOptions withCertificate = withCa;
  withCertificate.certFile = "/etc/kova/kovad.pem";
  withCertificate.keyFile = "/etc/kova/kovad.key";
  const MqttOptions none;
  const auto verdict = [](long code) {
    TlsFailure f;
    f.verifyResult = code;
    f.verifyText = X509_verify_cert_error_string(code);
    return f;
  };
  const auto alert = [](unsigned long reason) {
    TlsFailure f;
    f.sslReason = reason;
    f.lastError = "error:0A000000:SSL routines::an alert";
    return f;
  };
  TlsFailure mismatch;
  mismatch.hostMismatch = true;
  TlsFailure other;
  other.lastError = "error:0A000126:SSL routines::unexpected eof while reading";
  struct Case {
    const char* what;
    TlsFailure failure;
    const MqttOptions& options;
    const char* says;
  };
  const Case cases[] = {
      {"another CA signed it", verdict(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY), withCa,
       "the broker's certificate is not signed by the CA of --mqtt-cafile /etc/kova/broker-ca.pem"},
      {"self-signed, the system's CAs", verdict(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT), none,
       "not signed by a CA this machine trusts (name the broker's CA with --mqtt-cafile)"},
      {"expired", verdict(X509_V_ERR_CERT_HAS_EXPIRED), withCa,
       "the broker's certificate cannot be trusted: certificate has expired"},
      {"another name", mismatch, withCa,
       "the broker's certificate is not made out for broker.lan"},
      {"a certificate demanded (TLS 1.3)", alert(SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED), withCa,
       "the broker demands a client certificate: give one with --mqtt-cert and --mqtt-key"},
      {"a handshake refused, none given", alert(SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE), withCa,
       "it may demand a client certificate (--mqtt-cert and --mqtt-key)"},
      {"ours refused", alert(SSL_R_TLSV1_ALERT_UNKNOWN_CA), withCertificate,
       "the broker does not accept the client certificate of --mqtt-cert /etc/kova/kovad.pem"},
      {"ours refused as bad", alert(SSL_R_SSLV3_ALERT_BAD_CERTIFICATE), withCertificate,
       "does not accept the client certificate of --mqtt-cert"},
      {"a plain listener", alert(SSL_R_WRONG_VERSION_NUMBER), withCa,
       "no TLS on that port (is it a plain mqtt:// listener?)"},
      {"anything else: OpenSSL's words", other, withCa,
       "TLS failed: error:0A000126:SSL routines::unexpected eof while reading"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(TlsFailureText(c.failure, c.options, "broker.lan"), HasSubstr(c.says)) << c.what;
  }
  EXPECT_EQ(TlsFailureText(TlsFailure{}, withCa, "broker.lan"), "");
}

}  // namespace
}  // namespace kova::kovad
