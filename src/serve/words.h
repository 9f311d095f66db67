// A request written as kova-send's arguments on one line: key names and
// extended codes, blank-separated ("tv power -c TV,12 mute").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "serve/request.h"

namespace kova::serve {

// Reads `text` into `items`: key names, "-c DEV,CODE", "-cDEV,CODE",
// "--code DEV,CODE" or "--code=DEV,CODE" for an extended code, and "-k N"
// ("-kN", "--key-code N", "--key-code=N") for a key by its code byte, and
// "-w N" ("-wN", "--wait N", "--wait=N") for a pause of N clock ticks; after
// "--" every word is a key name. Returns "" or the reason the text is no request
// (not UTF-8, a control character, longer than kMaxLineBytes, more than
// kMaxKeys items, none at all, an option it does not know); `items` then
// holds nothing. Names are not checked against a model here.
std::string ParseWords(std::string_view text, std::vector<RequestItem>& items);

// The words of `items` as ParseWords reads them back.
std::string FormatWords(const std::vector<RequestItem>& items);

}  // namespace kova::serve
