/*
 * Turns one line of text into request items and items back into words. ParseWords empties the
 * caller's list and lets Read fill it: Read checks the text as a whole, splits it at blanks, then
 * takes the words in turn as key names or as options with a value. The first problem ends the
 * reading with its reason, and the list is emptied again. Values are only cut out here, not
 * checked as codes or numbers.
 */
#include "serve/words.h"

#include "base/cp437_text.h"

namespace kova::serve {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The words are views into `text`, so they hold only as long as its storage does; Read copies what
// it keeps.
std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && Blank(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !Blank(text[at])) ++at;
    // Blanks at the end of the text leave `at` equal to `start`, and no empty word is added.
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

std::string Read(std::string_view text, std::vector<RequestItem>& items) {
  if (text.size() > kMaxLineBytes) {
    return "request longer than " + std::to_string(kMaxLineBytes) + " bytes";
  }
  if (!IsUtf8(text)) return "request is not UTF-8 text";
  for (char c : text) {
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would pass
    // for control characters below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) return "request holds a control character";
  }
  const std::vector<std::string_view> words = SplitWords(text);
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (items.size() == kMaxKeys) {
      return "more than " + std::to_string(kMaxKeys) + " keys in one request";
    }
    // A lone "-" is a key name, as is every word once "--" was read.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      items.push_back({RequestItem::Kind::kKey, std::string(word)});
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    // The options that take a value, each by its short and long name.
    struct Valued {
      std::string_view shortName, longName;
      RequestItem::Kind kind;
    };
    static constexpr Valued kValued[] = {
        {"-c", "--code", RequestItem::Kind::kCode},
        {"-k", "--key-code", RequestItem::Kind::kKeyCode},
        {"-w", "--wait", RequestItem::Kind::kWait},
    };
    std::string_view code;
    const Valued* option = nullptr;
    for (const Valued& valued : kValued) {
      const std::string_view longName = valued.longName;
      if (word == valued.shortName || word == longName) {
        if (i + 1 == words.size()) return "option '" + std::string(word) + "' needs a value";
        // The next word is the value whatever it looks like: "-c -k" gives the code "-k".
        // Advancing `i` keeps it from being read again as a word of its own.
        code = words[++i];
      } else if (word.starts_with(longName) && word.size() > longName.size() &&
                 word[longName.size()] == '=') {
        code = word.substr(longName.size() + 1);
      } else if (word.starts_with(valued.shortName)) {
        code = word.substr(2);
      } else {
        continue;
      }
      option = &valued;
      break;
    }
    if (!option) return "unknown option '" + std::string(word) + "'";
    const RequestItem::Kind kind = option->kind;
    // Reached with nothing after the equals sign, as in "--code=".
    if (code.empty()) return "option '" + std::string(word) + "' needs a value";
    items.push_back({kind, std::string(code)});
  }
  if (items.empty()) return "no key to press";
  return {};
}

}  // namespace

std::string ParseWords(std::string_view text, std::vector<RequestItem>& items) {
  items.clear();
  std::string error = Read(text, items);
  // Words before the faulty one are in the list already: "tv --bogus" has stored "tv" by the time
  // it fails.
  if (!error.empty()) items.clear();
  return error;
}

std::string FormatWords(const std::vector<RequestItem>& items) {
  std::string text;
  bool ended = false;
  for (const RequestItem& item : items) {
    if (!text.empty()) text += ' ';
    if (item.kind == RequestItem::Kind::kCode) {
      text += "-c " + item.text;
      continue;
    }
    if (item.kind == RequestItem::Kind::kKeyCode) {
      text += "-k " + item.text;
      continue;
    }
    if (item.kind == RequestItem::Kind::kWait) {
      text += "-w " + item.text;
      continue;
    }
    // A name that looks like an option goes after "--", and so does every
    // name after it.
    if (!ended && item.text.size() >= 2 && item.text[0] == '-') {
      text += "-- ";
      ended = true;
    }
    text += item.text;
  }
  return text;
}

}  // namespace kova::serve
