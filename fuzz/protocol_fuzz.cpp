// Feeds arbitrary bytes to both sides of kovad's line protocol: the
// daemon's reading of a client's line and a client's reading of the
// daemon's. Beyond "no crash, no leak, no undefined behaviour" it checks
// what must hold for any line: an accepted request has 1 to kMaxKeys items
// of printable words and reads back the same from the line a client writes
// for it; every line the daemon writes is one line, whatever text it
// carries, no longer than a reader takes, and reads back to that text (or,
// cut to that length, to its start).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437_text.h"
#include "serve/protocol.h"
#include "serve/request.h"

namespace {

using kova::serve::Command;
using kova::serve::Event;
using kova::serve::RequestItem;
using kova::serve::ServerLine;

void Fail(const char* what) {
  std::fprintf(stderr, "protocol_fuzz: %s\n", what);
  std::abort();
}

// One line and nothing after it.
void CheckOneLine(const std::string& text) {
  if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) {
    Fail("a written line is not exactly one line");
  }
  if (text.size() > kova::serve::kMaxLineBytes + 1) Fail("a written line is too long to read");
  for (char c : text.substr(0, text.size() - 1)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) Fail("a written line holds a control character");
  }
}

void CheckCommand(std::string_view line) {
  Command command;
  if (!kova::serve::ParseCommand(line, command).empty()) return;
  if (command.verb != Command::Verb::kSend && command.verb != Command::Verb::kCode) {
    if (!command.items.empty()) Fail("a command without a request has items");
    return;
  }
  if (command.items.empty() || command.items.size() > kova::serve::kMaxKeys) {
    Fail("an accepted request has no items or too many");
  }
  for (const RequestItem& item : command.items) {
    if (item.text.empty()) Fail("an empty item");
    for (char c : item.text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte <= 0x20 || byte == 0x7F) Fail("an item holds a blank or a control character");
    }
  }
  const std::string sent = kova::serve::SendLine(command.items);
  Command again;
  if (!kova::serve::ParseCommand(sent.substr(0, sent.size() - 1), again).empty()) {
    Fail("the line written for an accepted request is refused");
  }
  if (again.items != command.items) Fail("the line written for a request reads back otherwise");
}

void CheckServerSide(const std::string& text) {
  ServerLine parsed;
  kova::serve::ParseServerLine(text, parsed);

  // Any text as a status line: one line each, and the same bytes back.
  Event status;
  status.kind = Event::Kind::kStatus;
  status.id = 42;
  status.line1 = text;
  const std::string lines = kova::serve::EventLines(status);
  CheckOneLine(lines);
  if (!kova::serve::ParseServerLine(lines.substr(0, lines.size() - 1), parsed).empty() ||
      parsed.kind != ServerLine::Kind::kLine1 || parsed.id != 42) {
    Fail("a status line does not read back");
  }
  std::string expected = text;
  for (char& c : expected) {
    if (c == '\0') c = ' ';  // both are a blank on screen
  }
  // Cut only where the line is full, by at most the bytes of a character.
  const std::string shown = kova::Utf8ToCp437(parsed.text);
  if (expected.compare(0, shown.size(), shown) != 0 ||
      (shown.size() < expected.size() && lines.size() + 3 < kova::serve::kMaxLineBytes + 1)) {
    Fail("a status text does not read back");
  }

  // Any reason in a result and an error: one line each.
  Event result;
  result.kind = Event::Kind::kResult;
  result.id = 7;
  result.result.id = 7;
  result.result.outcome = kova::serve::Outcome::kFailed;
  result.result.reason = text;
  const std::string resultLine = kova::serve::EventLines(result);
  CheckOneLine(resultLine);
  if (!kova::serve::ParseServerLine(resultLine.substr(0, resultLine.size() - 1), parsed).empty() ||
      parsed.result.outcome != kova::serve::Outcome::kFailed) {
    Fail("a result line does not read back");
  }
  CheckOneLine(kova::serve::ErrorLine(text));
  CheckOneLine(kova::serve::StatusFieldLine("device", text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckCommand(text);
  // The same bytes as the lines a connection would cut them into.
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    CheckCommand(std::string_view(text).substr(start, end - start));
  }
  CheckServerSide(text);
  return 0;
}
