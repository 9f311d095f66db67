// Feeds arbitrary payloads to the JSON side of kovad's clients (an MQTT
// press, a web POST body). Beyond "no crash, no leak, no undefined
// behaviour" it checks that an accepted request holds 1 to kMaxKeys items,
// none empty, from a payload within the limits; that every answer and event
// made from the same bytes is JSON a client can parse; and that a request
// text that is UTF-8 within the limit comes back in the answer unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437_text.h"
#include "serve/json_request.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "json_request_fuzz: %s\n", what);
  std::abort();
}

nlohmann::json MustParse(const std::string& text, const char* what) {
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) Fail(what);
  return json;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using namespace kova::serve;

  std::vector<RequestItem> items;
  const std::string reason = ParseJsonRequest(text, items);
  if (reason.empty()) {
    if (items.empty() || items.size() > kMaxKeys) Fail("accepted with no items or too many");
    if (size > kMaxLineBytes || !kova::IsUtf8(text)) Fail("accepted beyond the limits");
    for (const RequestItem& item : items) {
      if (item.text.empty()) Fail("accepted an empty name");
    }
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
      if (items[i].kind == RequestItem::Kind::kCode) Fail("a code before a key");
    }
  } else if (!items.empty()) {
    Fail("refused but items left");
  }

  Result result;
  result.outcome = reason.empty() ? Outcome::kOk : Outcome::kRefused;
  result.reason = reason;
  for (const RequestItem& item : items) result.keysSent.push_back(item.text);
  const nlohmann::json answer = MustParse(ResultJson(result, text), "an answer that is not JSON");
  if (size <= kMaxLineBytes && kova::IsUtf8(text) && answer["request"] != text) {
    Fail("the request text changed on its way back");
  }

  Event status;
  status.kind = Event::Kind::kStatus;
  status.line1 = text;
  const nlohmann::json event = MustParse(EventJson(status), "an event that is not JSON");
  if (event["line1"] != kova::Cp437ToUtf8(text)) Fail("a status line changed on its way");
  return 0;
}
