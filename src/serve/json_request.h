// Requests and answers as JSON, for the clients that speak it: a home
// automation hub over MQTT, the web keypad. Pure text in and out; the key
// names and codes themselves are checked where the request is planned.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "serve/request.h"

namespace kova::serve {

// Reads `{"keys": ["tv", "power"]}`, `{"code": "TV,12"}` or both (the keys
// first, then the code) into `items`. Returns "" or why the text is no
// request: over kMaxLineBytes, not UTF-8, not JSON, not an object of those
// two members, no key at all, more than kMaxKeys items. `items` is left
// empty on a refusal.
std::string ParseJsonRequest(std::string_view json, std::vector<RequestItem>& items);

// One request's end: {"request": <requestText>, "result": "ok" | "failed" |
// "timing lost" | "dropped" | "refused", "reason": <text> or null, "keys":
// [<names of the keys sent>]}. A request text over kMaxLineBytes is cut to
// that (it was refused for its length, and echoing megabytes helps no one);
// bytes that are not UTF-8 become U+FFFD.
std::string ResultJson(const Result& result, std::string_view requestText);

// One event of a request, for a live view; every object has "id" and
// "event":
//   {"id": 7, "event": "queued", "position": 0}
//   {"id": 7, "event": "started"}
//   {"id": 7, "event": "status", "line1": "Pressing: TV", "line2": "OK"}
//     (only the lines that changed; their code page 437 texts as UTF-8)
//   {"id": 7, "event": "result", "result": "ok", "reason": null, "keys": ["tv"]}
std::string EventJson(const Event& event);

}  // namespace kova::serve
