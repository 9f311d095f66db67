#include "mqtt_adapter.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

#include "base/version.h"
#include "serve/json_request.h"
#include "serve/words.h"

namespace kova::kovad {

namespace {

using OrderedJson = nlohmann::ordered_json;

constexpr std::string_view kPasswordVariable = "KOVA_MQTT_PASSWORD";
constexpr int kKeepAliveSeconds = 30;
// libmosquitto wants its housekeeping (pings, retries) about once a second;
// with a 30 s keepalive every few seconds is as good and wakes less.
constexpr auto kMiscInterval = std::chrono::seconds(5);
// A broker that took the TCP connection but does not answer CONNECT.
constexpr auto kConnackTimeout = std::chrono::seconds(30);
constexpr int kFirstRetrySeconds = 1;
constexpr int kLastRetrySeconds = 30;
// Results wait this many deep while the broker is away; the oldest go first.
constexpr std::size_t kMaxUnsentResults = 256;
// How long a stop waits for the last answers to be acknowledged.
constexpr auto kStopGrace = std::chrono::seconds(3);

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool NameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The part of a key's name that may stand in a topic level and an entity id.
std::string ObjectId(std::string_view keyName) {
  std::string id;
  for (char c : keyName) id += NameCharacter(Lower(c)) ? Lower(c) : '_';
  return id;
}

// A text for a log line: quoted, control characters escaped, cut short.
std::string Quoted(std::string_view text) {
  constexpr std::size_t kMost = 120;
  const bool cut = text.size() > kMost;
  std::string quoted = OrderedJson(std::string(text.substr(0, kMost)))
                           .dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  return cut ? quoted + "..." : quoted;
}

// A JSON request may spread over lines; the log takes it as one.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return text;
}

std::string ConnackText(int code) {
  switch (code) {
    case 1:
      return "it does not speak MQTT 3.1.1";
    case 2:
      return "it rejected the client id";
    case 3:
      return "it is unavailable";
    case 4:
      return "bad user name or password";
    case 5:
      return "not authorised";
    default:
      return "refusal code " + std::to_string(code);
  }
}

std::string ConnectErrorText(int rc, int error) {
  if (rc == MOSQ_ERR_ERRNO) return strerror(error);
  if (rc == MOSQ_ERR_EAI) return std::string("cannot find the host: ") + gai_strerror(error);
  return mosquitto_strerror(rc);
}

// Reads the password from its file: the first line, without its line end.
std::string ReadPasswordFile(const std::string& path, std::string& password) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    return "--mqtt-password-file " + path + ": " + strerror(errno);
  }
  if (!S_ISREG(info.st_mode)) return "--mqtt-password-file " + path + ": not a regular file";
  if ((info.st_mode & S_IROTH) != 0) {
    return "--mqtt-password-file " + path +
           ": every user can read it; make it private first (chmod o-rwx)";
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return "--mqtt-password-file " + path + ": cannot be read";
  std::getline(in, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) return "--mqtt-password-file " + path + ": the first line is empty";
  return {};
}

// Takes the password from the environment and wipes it there, so it is in
// no child's environment and not in /proc/PID/environ (ps e) afterwards.
std::optional<std::string> TakePasswordFromEnvironment() {
  const std::string variable(kPasswordVariable);
  char* value = getenv(variable.c_str());
  if (value == nullptr) return std::nullopt;
  std::string password(value);
  explicit_bzero(value, strlen(value));
  unsetenv(variable.c_str());
  return password;
}

void Wipe(std::string& secret) {
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace

std::string ParsePressPayload(std::string_view payload, std::vector<serve::RequestItem>& items) {
  items.clear();
  if (payload.size() > serve::kMaxLineBytes) return serve::ParseWords(payload, items);
  // Hubs and shells often end a payload with a line end (echo ... |
  // mosquitto_pub -s); blanks around the request mean nothing.
  const std::size_t first = payload.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return serve::ParseWords("", items);
  payload = payload.substr(first, payload.find_last_not_of(" \t\r\n") - first + 1);
  if (payload.front() == '{') return serve::ParseJsonRequest(payload, items);
  return serve::ParseWords(payload, items);
}

std::vector<TopicMessage> DiscoveryConfigs(const ModelInfo& model, std::string_view name,
                                           std::string_view prefix) {
  std::vector<TopicMessage> configs;
  if (prefix.empty()) return configs;
  const std::string node = "kova_" + std::string(name);
  const std::string base = "kova/" + std::string(name);
  OrderedJson device = OrderedJson::object();
  device["identifiers"] = OrderedJson::array({node});
  device["name"] = "KOVA " + std::string(name);
  device["manufacturer"] = "KOVA";
  device["model"] = model.name + " (" + std::to_string(model.model) + "-device remote)";
  device["sw_version"] = std::string(kVersionNumber);
  std::set<std::string> seen;  // a model may show two keys of one name
  for (const ModelKey& key : model.keys) {
    const std::string id = ObjectId(key.name);
    if (id.empty() || !seen.insert(id).second) continue;
    OrderedJson config = OrderedJson::object();
    config["name"] = key.caption.empty() ? key.name : key.caption;
    config["unique_id"] = node + "_" + id;
    config["object_id"] = node + "_" + id;
    config["command_topic"] = base + "/press";
    config["payload_press"] = key.name;
    config["qos"] = 2;
    config["retain"] = false;
    config["availability_topic"] = base + "/status";
    config["payload_available"] = "online";
    config["payload_not_available"] = "offline";
    config["icon"] = "mdi:remote";
    config["device"] = device;
    configs.push_back({std::string(prefix) + "/button/" + node + "/" + id + "/config",
                       config.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)});
  }
  return configs;
}

void NoteTlsLogLine(std::string_view line, TlsFailure& failure) {
  if (line.find("host name verification failed") != std::string_view::npos) {
    failure.hostMismatch = true;
    return;
  }
  // "OpenSSL Error[0]: error:0A000418:SSL routines::tlsv1 alert unknown ca"
  constexpr std::string_view kOpenSsl = "OpenSSL Error[";
  if (line.substr(0, kOpenSsl.size()) != kOpenSsl) return;
  const std::size_t text = line.find("]: ");
  if (text == std::string_view::npos) return;
  failure.lastError = std::string(line.substr(text + 3));
  const std::string_view error = std::string_view(failure.lastError);
  if (error.substr(0, 6) != "error:") return;
  unsigned long code = 0;
  const char* first = error.data() + 6;
  const char* last = error.data() + error.size();
  const auto [end, fault] = std::from_chars(first, last, code, 16);
  if (fault == std::errc() && end != first && end < last && *end == ':' &&
      ERR_GET_LIB(code) == ERR_LIB_SSL) {
    failure.sslReason = static_cast<unsigned long>(ERR_GET_REASON(code));
  }
}

std::string TlsFailureText(const TlsFailure& failure, const MqttOptions& options,
                           std::string_view host) {
  const std::string ca = options.caFile.empty() ? "" : " of --mqtt-cafile " + options.caFile;
  if (failure.hostMismatch) {
    return "the broker's certificate is not made out for " + std::string(host) +
           " (connect by a name or address the certificate names)";
  }
  switch (failure.verifyResult) {
    case X509_V_OK:
      break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return options.caFile.empty()
                 ? "the broker's certificate is not signed by a CA this machine trusts "
                   "(name the broker's CA with --mqtt-cafile)"
                 : "the broker's certificate is not signed by the CA" + ca;
    default:
      return "the broker's certificate cannot be trusted: " +
             (failure.verifyText.empty() ? "verify error " + std::to_string(failure.verifyResult)
                                         : failure.verifyText);
  }
  const bool given = !options.certFile.empty();
  switch (failure.sslReason) {
    case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
      return "the broker demands a client certificate: give one with --mqtt-cert and --mqtt-key";
    case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
      if (!given) {
        return "the broker refused the TLS handshake; it may demand a client certificate "
               "(--mqtt-cert and --mqtt-key)";
      }
      break;
    case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
    case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED:
    case SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE:
    case SSL_R_TLSV1_ALERT_ACCESS_DENIED:
      if (given) {
        return "the broker does not accept the client certificate of --mqtt-cert " +
               options.certFile;
      }
      break;
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
      return "no TLS on that port (is it a plain mqtt:// listener?)";
    default:
      break;
  }
  if (!failure.lastError.empty()) return "TLS failed: " + failure.lastError;
  return "";
}

// The client and everything its handlers share. Handlers hold it by
// shared_ptr, so one that runs after the adapter is gone finds it intact.
struct MqttAdapter::State : std::enable_shared_from_this<MqttAdapter::State> {
  State(Hub& h, MqttOptions o)
      : hub(h), options(std::move(o)), miscTimer(h.Io()), retryTimer(h.Io()), stopTimer(h.Io()) {}

  ~State() {
    if (connector.joinable()) {
      // The connect thread may hold the last reference itself.
      if (connector.get_id() == std::this_thread::get_id()) {
        connector.detach();
      } else {
        connector.join();
      }
    }
    if (mosq != nullptr) mosquitto_destroy(mosq);
  }

  Hub& hub;
  MqttOptions options;
  MqttUrl url;
  std::string name;
  std::string where;  // "HOST:PORT" for the log
  std::string pressTopic, resultTopic, statusTopic, stateTopic, discoveryTopics;

  mosquitto* mosq = nullptr;
  std::optional<boost::asio::posix::stream_descriptor> socket;  // a dup of the client's
  int socketFd = -1;        // the client's own descriptor that `socket` copies
  unsigned generation = 0;  // of `socket`: handlers of a closed one do nothing
  bool readWaiting = false, writeWaiting = false;
  boost::asio::steady_timer miscTimer, retryTimer, stopTimer;
  bool miscRunning = false, retryWaiting = false;

  std::thread connector;  // only while a connect call runs; the loop leaves mosq alone
  bool connecting = false;
  bool connected = false;  // the broker accepted CONNECT
  std::chrono::steady_clock::time_point connectStarted;
  int retrySeconds = kFirstRetrySeconds;
  bool everConnected = false;
  bool attemptExplained = false;  // this attempt's failure is in the log already
  std::string lastProblem;        // logged once until the broker is back
  TlsFailure tlsFailure;          // what this attempt's TLS showed, if it failed
  std::string tlsProblem;         // the last TLS failure explained, until connected

  int pressSubscription = -1;
  std::set<std::string> discoveryPublished;  // the config topics of the model in use
  std::string statePublished;
  std::deque<std::string> unsentResults;
  bool unsentOverflowLogged = false;
  std::size_t requestsUnderWay = 0;
  std::set<int> unacknowledged;  // QoS 1 publishes the broker has yet to acknowledge
  int watch = -1;
  bool stopping = false, finished = false, offlineSent = false;

  bool inCallback = false;  // inside a libmosquitto callback

  template <typename Call>
  static void InCallback(void* self, Call call) {
    State& state = *static_cast<State*>(self);
    const bool outer = state.inCallback;
    state.inCallback = true;
    call(state);
    state.inCallback = outer;
  }

  bool Start(std::string& error);
  void Stop();

  void StartConnect();
  void OnConnectCalled(int rc, int error);
  void Problem(const std::string& line);
  std::string ExplainTls();
  std::string ClosedWithoutAWord();
  void Pump();
  void CloseSocket();
  void Lost();
  void ScheduleRetry();
  void ScheduleMisc();

  void OnConnect(int rc);
  void OnDisconnect(int rc);
  void OnSubscribe(int mid);
  void OnPublish(int mid);
  void OnMessage(const mosquitto_message& message);
  void OnPress(std::string payload);

  int Publish(const std::string& topic, const std::string& payload, int qos, bool retain);
  void PublishResult(std::string json);
  void PublishState(bool always);
  void PublishDiscovery();
  void MaybeFinish();
  void Finish();
};

bool MqttAdapter::State::Start(std::string& error) {
  if (std::string problem = CheckMqttOptions(options); !problem.empty()) {
    error = problem;
    return false;
  }
  ParseMqttUrl(options.url, url);
  where = (url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host) + ":" +
          std::to_string(url.port);
  name = options.name;
  if (name.empty()) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    name = DefaultMqttName(host);
  }
  const std::string base = "kova/" + name;
  pressTopic = base + "/press";
  resultTopic = base + "/result";
  statusTopic = base + "/status";
  stateTopic = base + "/state";
  if (!options.discovery.empty()) {
    discoveryTopics = options.discovery + "/button/kova_" + name + "/+/config";
  }

  std::string password;
  if (!options.passwordFile.empty()) {
    if (std::string problem = ReadPasswordFile(options.passwordFile, password); !problem.empty()) {
      error = problem;
      return false;
    }
  } else if (std::optional<std::string> fromEnvironment = TakePasswordFromEnvironment()) {
    password = std::move(*fromEnvironment);
    if (options.user.empty()) {
      Wipe(password);
      error = "$KOVA_MQTT_PASSWORD needs --mqtt-user";
      return false;
    }
  }

  static std::once_flag initialised;
  std::call_once(initialised, [] { mosquitto_lib_init(); });
  // The client id stays the same from run to run: the broker keeps this
  // remote's session (its subscription and the requests queued for it).
  const std::string clientId = "kovad-" + name;
  mosq = mosquitto_new(clientId.c_str(), false, this);
  if (mosq == nullptr) {
    Wipe(password);
    error = "mqtt: cannot make a client: " + std::string(strerror(errno));
    return false;
  }
  // Threaded mode: the library queues what it sends and lets the loop's
  // mosquitto_loop_write put it on the wire. Left to write at once, it drops
  // a request whose PUBCOMP cannot be written (the broker gone between its
  // PUBREL and our answer) without handing it over; the broker then sends
  // PUBREL again on the next connection, for a request nobody has any more.
  // Queued, the request is handed over, and that second PUBREL finds it
  // taken: pressed once. (Also right for the connect thread.)
  mosquitto_threaded_set(mosq, true);
  mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_will_set(mosq, statusTopic.c_str(), 7, "offline", 1, true);
  if (!options.user.empty()) {
    mosquitto_username_pw_set(mosq, options.user.c_str(),
                              password.empty() ? nullptr : password.c_str());
  }
  Wipe(password);
  if (url.tls) {
    const char* ca = options.caFile.empty() ? nullptr : options.caFile.c_str();
    if (ca == nullptr) mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    const int rc =
        mosquitto_tls_set(mosq, ca, ca == nullptr ? "/etc/ssl/certs" : nullptr,
                          options.certFile.empty() ? nullptr : options.certFile.c_str(),
                          options.keyFile.empty() ? nullptr : options.keyFile.c_str(), nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      error = "mqtt: the TLS files cannot be used (" + std::string(mosquitto_strerror(rc)) +
              "): check --mqtt-cafile, --mqtt-cert and --mqtt-key";
      return false;
    }
  }

  // The callbacks run inside mosquitto_loop_read/write, which must not be
  // entered again from there: while `inCallback` is set the loop calls wait.
  mosquitto_connect_callback_set(mosq, [](mosquitto*, void* self, int rc) {
    InCallback(self, [&](State& state) { state.OnConnect(rc); });
  });
  mosquitto_disconnect_callback_set(mosq, [](mosquitto*, void* self, int rc) {
    InCallback(self, [&](State& state) { state.OnDisconnect(rc); });
  });
  mosquitto_subscribe_callback_set(mosq, [](mosquitto*, void* self, int mid, int, const int*) {
    InCallback(self, [&](State& state) { state.OnSubscribe(mid); });
  });
  mosquitto_publish_callback_set(mosq, [](mosquitto*, void* self, int mid) {
    InCallback(self, [&](State& state) { state.OnPublish(mid); });
  });
  mosquitto_message_callback_set(mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
    InCallback(self, [&](State& state) { state.OnMessage(*m); });
  });
  if (url.tls) {
    // libmosquitto tells why TLS failed only in its log: taken in here (on
    // the connect thread or the loop, one at a time), with OpenSSL's verdict
    // on the broker's certificate while the session still stands, and said
    // in kovad's own words when the attempt ends.
    mosquitto_log_callback_set(mosq, [](mosquitto* client, void* self, int level, const char* line) {
      if (level != MOSQ_LOG_ERR || line == nullptr) return;
      TlsFailure& failure = static_cast<State*>(self)->tlsFailure;
      NoteTlsLogLine(line, failure);
      if (auto* ssl = static_cast<SSL*>(mosquitto_ssl_get(client)); ssl != nullptr) {
        const long verdict = SSL_get_verify_result(ssl);
        if (verdict != X509_V_OK) {
          failure.verifyResult = verdict;
          failure.verifyText = X509_verify_cert_error_string(verdict);
        }
      }
    });
  }

  std::weak_ptr<State> weak = weak_from_this();
  watch = hub.Watch(
      [weak](const serve::Event& event) {
        const std::shared_ptr<State> self = weak.lock();
        if (self && (event.kind == serve::Event::Kind::kStarted ||
                     event.kind == serve::Event::Kind::kResult)) {
          self->PublishState(false);
        }
      },
      [weak] {
        if (const std::shared_ptr<State> self = weak.lock()) self->PublishDiscovery();
      });
  hub.Log("mqtt: broker " + where + (url.tls ? " (TLS)" : "") + ", topics " + base + "/...");
  StartConnect();
  return true;
}

// The connect call resolves the host name, which may wait on DNS; it runs on
// a thread of its own while the loop leaves the client alone, and hands the
// client back to the loop with its result.
void MqttAdapter::State::StartConnect() {
  if (connecting || stopping) return;
  CloseSocket();
  connecting = true;
  connected = false;
  attemptExplained = false;
  tlsFailure = {};
  connectStarted = std::chrono::steady_clock::now();
  if (connector.joinable()) connector.join();
  std::shared_ptr<State> self = shared_from_this();
  connector = std::thread([self] {
    const int rc = mosquitto_connect_async(self->mosq, self->url.host.c_str(), self->url.port,
                                           kKeepAliveSeconds);
    const int error = errno;
    boost::asio::post(self->hub.Io(), [self, rc, error] { self->OnConnectCalled(rc, error); });
  });
}

void MqttAdapter::State::OnConnectCalled(int rc, int error) {
  if (connector.joinable()) connector.join();
  connecting = false;
  if (stopping) {
    Finish();
    return;
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    const std::string tls = ExplainTls();
    Problem("mqtt: cannot reach the broker at " + where + ": " +
            (tls.empty() ? ConnectErrorText(rc, error) : tls) + "; trying again");
    attemptExplained = true;
    ScheduleRetry();
    return;
  }
  Pump();
  ScheduleMisc();
}

std::string MqttAdapter::State::ExplainTls() {
  std::string text = TlsFailureText(tlsFailure, options, url.host);
  if (!text.empty()) tlsProblem = text;
  return text;
}

// An attempt that ended before the broker answered, with no error of the
// socket's own (or, over TLS, a reset). Over TLS that is often the broker refusing the handshake
// after the fact: with TLS 1.3 its alert (a missing client certificate, say)
// comes after the client's first bytes and may be lost to the reset of the
// close, so the same refusal comes now with its reason, now without. One
// without is taken for the last one explained.
std::string MqttAdapter::State::ClosedWithoutAWord() {
  if (const std::string tls = ExplainTls(); !tls.empty()) return tls;
  if (!url.tls) return "the connection closed";
  if (!tlsProblem.empty()) return tlsProblem;
  return options.certFile.empty()
             ? "the broker closed the TLS connection before answering; it may demand a client "
               "certificate (--mqtt-cert and --mqtt-key)"
             : "the broker closed the TLS connection before answering";
}

void MqttAdapter::State::Problem(const std::string& line) {
  if (line == lastProblem) return;
  lastProblem = line;
  hub.Log(line, true);
}

// Lets the client write what it has queued and watches its socket for what
// comes next. Writing is tried first, so a wait for writability only ever
// starts on a socket whose buffer is full.
void MqttAdapter::State::Pump() {
  // From a callback: the loop call under way pumps when it returns.
  if (connecting || mosq == nullptr || inCallback) return;
  const int fd = mosquitto_socket(mosq);
  if (fd < 0) {
    // The client closed the connection itself (a refusal, a protocol error).
    if (!finished) Lost();
    return;
  }
  if (fd != socketFd || !socket) {
    CloseSocket();
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return;
    socket.emplace(hub.Io(), copy);
    socketFd = fd;
  }
  if (mosquitto_want_write(mosq) && !writeWaiting) {
    if (mosquitto_loop_write(mosq, 1) != MOSQ_ERR_SUCCESS) {
      Lost();
      return;
    }
  }
  std::shared_ptr<State> self = shared_from_this();
  const unsigned current = generation;
  if (mosquitto_want_write(mosq) && !writeWaiting) {
    writeWaiting = true;
    socket->async_wait(boost::asio::posix::stream_descriptor::wait_write,
                       [self, current](const boost::system::error_code& ec) {
                         if (current != self->generation) return;
                         self->writeWaiting = false;
                         if (ec) return;
                         if (mosquitto_loop_write(self->mosq, 1) != MOSQ_ERR_SUCCESS) {
                           self->Lost();
                           return;
                         }
                         self->Pump();
                       });
  }
  if (!readWaiting) {
    readWaiting = true;
    auto onReadable = [self, current](const boost::system::error_code& ec) {
      if (current != self->generation) return;
      self->readWaiting = false;
      if (ec) return;
      if (mosquitto_loop_read(self->mosq, 1) != MOSQ_ERR_SUCCESS) {
        self->Lost();
        return;
      }
      self->Pump();
    };
    // Bytes that came before the wait began would raise no new edge.
    pollfd ready{socket->native_handle(), POLLIN, 0};
    if (poll(&ready, 1, 0) > 0) {
      boost::asio::post(hub.Io(), [onReadable] { onReadable({}); });
    } else {
      socket->async_wait(boost::asio::posix::stream_descriptor::wait_read, onReadable);
    }
  }
}

void MqttAdapter::State::CloseSocket() {
  ++generation;
  readWaiting = writeWaiting = false;
  if (socket) {
    boost::system::error_code ignored;
    socket->cancel(ignored);
    socket->close(ignored);
    socket.reset();
  }
  socketFd = -1;
}

void MqttAdapter::State::Lost() {
  if (!connected && !attemptExplained && !stopping) {
    // The attempt ended before the broker answered: say why, once.
    int error = 0;
    socklen_t length = sizeof error;
    if (socket) getsockopt(socket->native_handle(), SOL_SOCKET, SO_ERROR, &error, &length);
    // A reset is how a TLS broker's refusal often comes through (below).
    const bool closed = error == 0 || (url.tls && (error == ECONNRESET || error == EPIPE));
    Problem("mqtt: cannot reach the broker at " + where + ": " +
            (closed ? ClosedWithoutAWord() : std::string(strerror(error))) + "; trying again");
  }
  attemptExplained = true;
  CloseSocket();
  connected = false;
  if (stopping) {
    Finish();
    return;
  }
  ScheduleRetry();
}

// Back off from 1 s to 30 s while the broker stays away.
void MqttAdapter::State::ScheduleRetry() {
  if (retryWaiting || connecting || stopping) return;
  retryWaiting = true;
  retryTimer.expires_after(std::chrono::seconds(retrySeconds));
  retrySeconds = std::min(retrySeconds * 2, kLastRetrySeconds);
  std::shared_ptr<State> self = shared_from_this();
  retryTimer.async_wait([self](const boost::system::error_code& ec) {
    self->retryWaiting = false;
    if (!ec) self->StartConnect();
  });
}

void MqttAdapter::State::ScheduleMisc() {
  if (miscRunning || finished) return;
  miscRunning = true;
  miscTimer.expires_after(kMiscInterval);
  std::shared_ptr<State> self = shared_from_this();
  miscTimer.async_wait([self](const boost::system::error_code& ec) {
    self->miscRunning = false;
    if (ec || self->finished || self->connecting || !self->socket) return;
    if (!self->connected &&
        std::chrono::steady_clock::now() - self->connectStarted > kConnackTimeout) {
      self->Problem("mqtt: the broker at " + self->where + " does not answer; trying again");
      self->Lost();
      return;
    }
    if (mosquitto_loop_misc(self->mosq) != MOSQ_ERR_SUCCESS) {
      self->Lost();
      return;
    }
    self->Pump();
    self->ScheduleMisc();
  });
}

void MqttAdapter::State::OnConnect(int rc) {
  if (rc != 0) {
    const std::string user = options.user.empty() ? "" : " (user " + options.user + ")";
    Problem("mqtt: the broker at " + where + " refused kovad" + user + ": " + ConnackText(rc) +
            "; trying again");
    attemptExplained = true;
    return;
  }
  connected = true;
  retrySeconds = kFirstRetrySeconds;
  if (!everConnected || !lastProblem.empty()) {
    hub.Log("mqtt: connected to " + where + " as " + "kova/" + name);
  }
  everConnected = true;
  lastProblem.clear();
  tlsProblem.clear();
  // Requests queued for this session may come before the answer to this;
  // subscribing again on a kept session is harmless.
  mosquitto_subscribe(mosq, &pressSubscription, pressTopic.c_str(), 2);
  if (!discoveryTopics.empty()) mosquitto_subscribe(mosq, nullptr, discoveryTopics.c_str(), 1);
  PublishState(true);
  PublishDiscovery();
  std::deque<std::string> unsent;
  unsent.swap(unsentResults);
  unsentOverflowLogged = false;
  for (std::string& json : unsent) PublishResult(std::move(json));
}

void MqttAdapter::State::OnDisconnect(int rc) {
  const bool wasConnected = connected;
  connected = false;
  if (stopping || rc == 0) return;
  if (wasConnected) {
    Problem("mqtt: lost the broker at " + where + "; trying again");
    attemptExplained = true;
  }
}

void MqttAdapter::State::OnSubscribe(int mid) {
  if (mid != pressSubscription) return;
  // Online once requests can come in.
  Publish(statusTopic, "online", 1, true);
}

void MqttAdapter::State::OnPublish(int mid) {
  unacknowledged.erase(mid);
  MaybeFinish();
}

void MqttAdapter::State::OnMessage(const mosquitto_message& message) {
  const std::string_view topic = message.topic != nullptr ? message.topic : "";
  const std::string payload(static_cast<const char*>(message.payload),
                            static_cast<std::size_t>(std::max(message.payloadlen, 0)));
  if (topic == pressTopic) {
    if (message.retain) {
      // A retained request would be pressed again on every connect.
      hub.Log("mqtt: a retained request on " + pressTopic +
              " is not pressed; clear it with: mosquitto_pub -r -n -t " + pressTopic);
      return;
    }
    OnPress(payload);
    return;
  }
  // A config left from another model (or an earlier run) that this model
  // does not have: removed with an empty retained message.
  if (message.retain && !payload.empty() && !discoveryTopics.empty() &&
      !discoveryPublished.count(std::string(topic))) {
    bool ours = false;
    mosquitto_topic_matches_sub(discoveryTopics.c_str(), std::string(topic).c_str(), &ours);
    if (ours) Publish(std::string(topic), "", 1, true);
  }
}

void MqttAdapter::State::OnPress(std::string payload) {
  std::vector<serve::RequestItem> items;
  if (std::string reason = ParsePressPayload(payload, items); !reason.empty()) {
    serve::Result refused;
    refused.outcome = serve::Outcome::kRefused;
    refused.reason = reason;
    // The daemon logs the requests it is given; this one never gets there.
    hub.Log("mqtt " + where + ": " + Quoted(payload) + ": refused: " + reason);
    PublishResult(serve::ResultJson(refused, payload));
    return;
  }
  serve::Request request;
  request.items = std::move(items);
  request.text = OneLine(payload);
  request.from = {"mqtt", where};
  ++requestsUnderWay;
  std::weak_ptr<State> weak = weak_from_this();
  serve::Result refusal;
  const serve::RequestId id = hub.Submit(
      std::move(request),
      [weak, payload](const serve::Event& event) {
        if (event.kind != serve::Event::Kind::kResult) return;
        const std::shared_ptr<State> self = weak.lock();
        if (!self) return;
        --self->requestsUnderWay;
        self->PublishResult(serve::ResultJson(event.result, payload));
        self->MaybeFinish();
      },
      &refusal);
  if (id == 0) {
    --requestsUnderWay;
    PublishResult(serve::ResultJson(refusal, payload));
  }
}

int MqttAdapter::State::Publish(const std::string& topic, const std::string& payload, int qos,
                                bool retain) {
  if (!connected || connecting) return -1;
  int mid = -1;
  if (mosquitto_publish(mosq, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                        qos, retain) != MOSQ_ERR_SUCCESS) {
    return -1;
  }
  if (qos > 0) unacknowledged.insert(mid);
  Pump();
  return mid;
}

void MqttAdapter::State::PublishResult(std::string json) {
  if (connected && !connecting) {
    Publish(resultTopic, json, 1, false);
    return;
  }
  unsentResults.push_back(std::move(json));
  if (unsentResults.size() > kMaxUnsentResults) {
    unsentResults.pop_front();
    if (!unsentOverflowLogged) {
      unsentOverflowLogged = true;
      hub.Log("mqtt: the broker is away; the oldest results are not kept", true);
    }
  }
}

void MqttAdapter::State::PublishState(bool always) {
  if (!connected || stopping) return;
  const std::string state = hub.Status().sending ? "sending" : "idle";
  if (!always && state == statePublished) return;
  statePublished = state;
  Publish(stateTopic, state, 1, true);
}

void MqttAdapter::State::PublishDiscovery() {
  if (options.discovery.empty() || !connected || stopping) return;
  const std::vector<TopicMessage> configs = DiscoveryConfigs(hub.Model(), name, options.discovery);
  std::set<std::string> topics;
  for (const TopicMessage& config : configs) topics.insert(config.topic);
  for (const std::string& old : discoveryPublished) {
    if (!topics.count(old)) Publish(old, "", 1, true);
  }
  discoveryPublished = topics;
  for (const TopicMessage& config : configs) Publish(config.topic, config.payload, 1, true);
}

void MqttAdapter::State::Stop() {
  if (stopping) return;
  stopping = true;
  retryTimer.cancel();
  if (connecting) return;  // OnConnectCalled finishes
  if (!connected) {
    Finish();
    return;
  }
  std::shared_ptr<State> self = shared_from_this();
  stopTimer.expires_after(kStopGrace);
  stopTimer.async_wait([self](const boost::system::error_code& ec) {
    if (!ec) self->Finish();
  });
  MaybeFinish();
}

// A stop ends once the answers of the requests under way (kovad answers the
// queued ones "dropped") and "offline" have reached the broker.
void MqttAdapter::State::MaybeFinish() {
  if (!stopping || finished || requestsUnderWay > 0) return;
  if (!offlineSent && connected) {
    offlineSent = true;
    Publish(statusTopic, "offline", 1, true);
  }
  if (unacknowledged.empty()) Finish();
}

void MqttAdapter::State::Finish() {
  if (finished) return;
  if (inCallback) {
    boost::asio::post(hub.Io(), [self = shared_from_this()] { self->Finish(); });
    return;
  }
  finished = true;
  if (watch >= 0) hub.Unwatch(watch);
  watch = -1;
  miscTimer.cancel();
  retryTimer.cancel();
  stopTimer.cancel();
  if (connected && mosq != nullptr) {
    // A clean DISCONNECT: the broker keeps the session and sends no will.
    mosquitto_disconnect(mosq);
    mosquitto_loop_write(mosq, 1);
  }
  connected = false;
  CloseSocket();
}

MqttAdapter::MqttAdapter(Hub& hub, MqttOptions options)
    : state_(std::make_shared<State>(hub, std::move(options))) {}

MqttAdapter::~MqttAdapter() {
  if (!state_->finished) {
    state_->stopping = true;
    if (state_->connector.joinable()) state_->connector.join();
    state_->connecting = false;
    state_->Finish();
  }
}

bool MqttAdapter::Start(std::string& error) { return state_->Start(error); }

void MqttAdapter::Stop() { state_->Stop(); }

}  // namespace kova::kovad
