/*
 * Carries requests and their outcomes between JSON text and the serve types, keeping nothing
 * between calls. ParseJsonRequest checks length and encoding, parses, and leaves the members to
 * ParseObject; an empty returned string means accepted, any other is the reason for the refusal.
 * ResultJson and EventJson build an ordered object, share AddResult for the outcome members and
 * write it through Dump.
 */
#include "serve/json_request.h"

#include <nlohmann/json.hpp>

#include "base/cp437_text.h"

namespace kova::serve {

namespace {

using Json = nlohmann::json;
// Answers keep their members in the order a reader expects them.
using OrderedJson = nlohmann::ordered_json;

constexpr std::string_view kShape =
    "a JSON request is {\"keys\": [...]} and/or {\"code\": \"DEV,CODE\"}";

// Text that may hold bytes of any kind, dumped without throwing: what is
// not UTF-8 shows as U+FFFD.
std::string Dump(const OrderedJson& json) {
  // An indent of -1 puts the object on one line, and false leaves UTF-8 text unescaped. The
  // library's default error handler would throw on a bad byte.
  return json.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

void AddResult(const Result& result, OrderedJson& json) {
  json["result"] = std::string(OutcomeWord(result.outcome));
  json["reason"] = result.reason.empty() ? OrderedJson(nullptr) : OrderedJson(result.reason);
  json["keys"] = result.keysSent;
}

// May return a reason with `items` half filled: {"keys": ["tv", 5]} adds tv before it meets the 5.
// The caller clears them. Unknown members are refused first, so a misspelt "key" is reported
// rather than ignored.
std::string ParseObject(const Json& json, std::vector<RequestItem>& items) {
  if (!json.is_object()) return std::string(kShape);
  for (const auto& member : json.items()) {
    if (member.key() != "keys" && member.key() != "code") {
      return "unknown member \"" + member.key() + "\" (" + std::string(kShape) + ")";
    }
  }
  if (const auto keys = json.find("keys"); keys != json.end()) {
    if (!keys->is_array()) return "\"keys\" is a list of key names, as in [\"tv\", \"power\"]";
    if (keys->size() > kMaxKeys) {
      return "too many keys (at most " + std::to_string(kMaxKeys) + " a request)";
    }
    for (const Json& key : *keys) {
      if (!key.is_string() || key.get_ref<const std::string&>().empty()) {
        return "\"keys\" is a list of key names, as in [\"tv\", \"power\"]";
      }
      items.push_back({RequestItem::Kind::kKey, key.get<std::string>()});
    }
  }
  if (const auto code = json.find("code"); code != json.end()) {
    if (!code->is_string() || code->get_ref<const std::string&>().empty()) {
      return "\"code\" is an extended code DEVICE,CODE, as in \"TV,12\"";
    }
    // The code counts towards the same limit as the keys, so a list of exactly kMaxKeys keys
    // leaves no room for it.
    if (items.size() >= kMaxKeys) {
      return "too many keys (at most " + std::to_string(kMaxKeys) + " a request)";
    }
    items.push_back({RequestItem::Kind::kCode, code->get<std::string>()});
  }
  // Reached by {} and by {"keys": []}, which are well formed but ask for nothing.
  if (items.empty()) return "no key to press";
  return {};
}

}  // namespace

std::string ParseJsonRequest(std::string_view json, std::vector<RequestItem>& items) {
  items.clear();
  if (json.size() > kMaxLineBytes) {
    return "request longer than " + std::to_string(kMaxLineBytes) + " bytes";
  }
  // Tested before the parser runs, so bad bytes get this reason and not a JSON error.
  if (!IsUtf8(json)) return "request is not UTF-8 text";
  Json parsed;
  try {
    parsed = Json::parse(json);
  } catch (const Json::parse_error& error) {
    return "not JSON (at byte " + std::to_string(error.byte) + ")";
  } catch (const Json::exception&) {
    // A number beyond a double ("1e999") is out of range, not a parse error.
    return "not JSON (a number out of range)";
  }
  std::string reason = ParseObject(parsed, items);
  if (!reason.empty()) items.clear();
  return reason;
}

std::string ResultJson(const Result& result, std::string_view requestText) {
  OrderedJson json = OrderedJson::object();
  json["request"] = std::string(CutUtf8(requestText, kMaxLineBytes));
  AddResult(result, json);
  return Dump(json);
}

std::string EventJson(const Event& event) {
  OrderedJson json = OrderedJson::object();
  json["id"] = event.id;
  switch (event.kind) {
    case Event::Kind::kQueued:
      json["event"] = "queued";
      json["position"] = event.position;
      break;
    case Event::Kind::kStarted:
      json["event"] = "started";
      break;
    case Event::Kind::kStatus:
      // The stage is not written here: an event with a stage and no lines gives only "id" and
      // "event".
      json["event"] = "status";
      if (event.line1) json["line1"] = Cp437ToUtf8(*event.line1);
      if (event.line2) json["line2"] = Cp437ToUtf8(*event.line2);
      break;
    case Event::Kind::kResult:
      json["event"] = "result";
      AddResult(event.result, json);
      break;
  }
  return Dump(json);
}

}  // namespace kova::serve
