/*
 * Translates between the lines of kovad's protocol and the structs behind them, in both directions
 * and without state. ParseCommand reads what a client sends and ParseServerLine what the daemon
 * answers; both reset their output first and return an empty string or the reason for a refusal.
 * The other functions mostly build lines, each ended by WithEnd, so a change to a line's form has
 * to be made in its builder and its parser together. Stages and steps take their words from two
 * tables that serve writing and reading alike.
 */
#include "serve/protocol.h"

#include <charconv>

#include "base/cp437_text.h"
#include "serve/words.h"

namespace kova::serve {

namespace {

// The first word of `text` and what follows the blank after it.
std::string_view FirstWord(std::string_view text, std::string_view& rest) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) {
    rest = {};
    return text;
  }
  // Only one blank is taken away: any further blanks stay at the front of `rest`, so a text that
  // begins with blanks arrives unchanged.
  rest = text.substr(blank + 1);
  return text.substr(0, blank);
}

// Takes plain digits only, so "-1", "+5" and an empty word are refused. Twenty digits are enough
// for the largest 64-bit number, and from_chars refuses a value too large for the type of
// `number`.
template <typename Number>
bool ReadNumber(std::string_view word, Number& number) {
  if (word.empty() || word.size() > 20) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
  return error == std::errc() && end == word.data() + word.size();
}

// A text of ours on one line: a control character (from a device path, a
// system reason) could end the line or forge another.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    // Without the cast, bytes of 0x80 and up would be negative where char is signed, and every
    // UTF-8 character beyond ASCII would turn into question marks.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return line;
}

// A line as written, with its LF: cut to the kMaxLineBytes every reader
// takes, for a status text or a reason can be of any length, and three
// times as long in UTF-8 as on screen.
std::string WithEnd(std::string line) {
  // The cut comes before the LF is added, so a long text cannot push out the line's end and run
  // into the next line.
  if (line.size() > kMaxLineBytes) line.resize(CutUtf8(line, kMaxLineBytes).size());
  line += '\n';
  return line;
}

bool IsBlankOnly(std::string_view text) { return text.find_first_not_of(" \t") == text.npos; }

struct StageName {
  link::SendStage stage;
  std::string_view word;
};
// Searched by stage when writing and by word when reading. A stage without a row here would go out
// as "unknown", which StageOfWord does not find, and the reader would refuse the line.
constexpr StageName kStageWords[] = {
    {link::SendStage::kOpening, "opening"},
    {link::SendStage::kWakingUp, "waking-up"},
    {link::SendStage::kReadingAck, "reading-ack"},
    {link::SendStage::kSendingSex1, "sending-sex1"},
    {link::SendStage::kSendingSex2, "sending-sex2"},
    {link::SendStage::kSendingKeyCode, "sending-keycode"},
    {link::SendStage::kSent, "sent"},
};

struct StepName {
  link::SendStep step;
  std::string_view word;
};
// Works as the stage table does. "none" has a word too, though ParseServerLine refuses it in a
// failure line.
constexpr StepName kStepWords[] = {
    {link::SendStep::kNone, "none"},
    {link::SendStep::kOpen, "open"},
    {link::SendStep::kOpenLines, "open-lines"},
    {link::SendStep::kStartLines, "start-lines"},
    {link::SendStep::kBreak, "break"},
    {link::SendStep::kDrain, "drain"},
    {link::SendStep::kFlush, "flush"},
    {link::SendStep::kWriteSex1, "write-sex1"},
    {link::SendStep::kWriteSex2, "write-sex2"},
    {link::SendStep::kWriteKeyCode, "write-keycode"},
    {link::SendStep::kEndLines, "end-lines"},
    {link::SendStep::kTimingLost, "timing-lost"},
};

}  // namespace

// On a refusal `command` may already hold its verb or some items, so callers have to go by the
// returned text and not by `command`.
std::string ParseCommand(std::string_view line, Command& command) {
  command = Command{};
  // Done before the length is checked, so a line ended by CR LF may be as long as one ended by LF
  // alone.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kMaxLineBytes) {
    return "line longer than " + std::to_string(kMaxLineBytes) + " bytes";
  }
  if (!IsUtf8(line)) return "line is not UTF-8 text";
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return "empty line";
  line = line.substr(start);
  std::size_t verbEnd = line.find_first_of(" \t");
  if (verbEnd == std::string_view::npos) verbEnd = line.size();
  const std::string_view verb = line.substr(0, verbEnd);
  // Still begins with the blank that ended the verb, and is empty when the verb stands alone.
  const std::string_view rest = line.substr(verbEnd);

  struct NoArgs {
    std::string_view word;
    Command::Verb verb;
  };
  static constexpr NoArgs kNoArgs[] = {{"keys", Command::Verb::kKeys},
                                       {"codes", Command::Verb::kCodes},
                                       {"status", Command::Verb::kStatus},
                                       {"ping", Command::Verb::kPing}};
  for (const NoArgs& plain : kNoArgs) {
    if (verb != plain.word) continue;
    // Trailing blanks are harmless: "ping  " is accepted, "ping now" is not.
    if (!IsBlankOnly(rest)) return "'" + std::string(verb) + "' takes no words";
    command.verb = plain.verb;
    return {};
  }
  if (verb == "send") {
    command.verb = Command::Verb::kSend;
    if (std::string error = ParseWords(rest, command.items); !error.empty()) return error;
    // The client's own wording is kept, less the leading blanks, with control characters such as
    // tabs between words shown as question marks.
    command.text = OneLine(rest.substr(rest.find_first_not_of(" \t")));
    return {};
  }
  if (verb == "code") {
    command.verb = Command::Verb::kCode;
    std::vector<RequestItem> words;
    if (std::string error = ParseWords(rest, words); !error.empty()) return error;
    for (RequestItem& word : words) {
      // ParseWords marks plain words as keys. Here those words are the codes themselves, so each
      // is taken over as kCode, and a word it marked as anything else is refused.
      if (word.kind != RequestItem::Kind::kKey) return "'code' takes DEVICE,CODE items only";
      command.items.push_back({RequestItem::Kind::kCode, std::move(word.text)});
    }
    // Written from the converted items and not copied from the line, so that the text matches what
    // is queued.
    command.text = FormatWords(command.items);
    return {};
  }
  // An unknown verb can fill the whole line, so at most 32 bytes of it are echoed; the dots appear
  // only when something was cut.
  std::string shown = OneLine(verb.substr(0, 32));
  if (verb.size() > 32) shown += "...";
  return "unknown command '" + shown + "' (send, code, keys, codes, status, ping)";
}

std::string SendLine(const std::vector<RequestItem>& items) {
  return WithEnd("send " + FormatWords(items));
}

std::string PingLine() { return WithEnd("ping"); }

std::string GreetingLine(std::string_view programVersion) {
  return WithEnd("kovad " + std::to_string(kProtocolVersion) + " " + OneLine(programVersion));
}

// One event can make several lines in one string: up to three for a status, two for a result with
// a port failure. A status with nothing set gives an empty string.
std::string EventLines(const Event& event) {
  const std::string id = std::to_string(event.id);
  switch (event.kind) {
    case Event::Kind::kQueued:
      return WithEnd("queued " + id + " " + std::to_string(event.position));
    case Event::Kind::kStarted:
      return WithEnd("started " + id);
    case Event::Kind::kStatus: {
      std::string lines;
      if (event.stage) lines += WithEnd("stage " + id + " " + std::string(StageWord(*event.stage)));
      if (event.line1) lines += WithEnd("line1 " + id + " " + Cp437ToUtf8(*event.line1));
      if (event.line2) lines += WithEnd("line2 " + id + " " + Cp437ToUtf8(*event.line2));
      return lines;
    }
    case Event::Kind::kResult: {
      const std::string resultId = std::to_string(event.result.id);
      std::string lines;
      if (const link::SendResult& failure = event.result.portFailure; !failure.Ok()) {
        // Goes ahead of the result line, since the result ends the request for whoever reads it. A
        // negative error is written as 0 because ReadNumber takes no sign, and the reader would
        // refuse the whole line.
        lines += WithEnd("failure " + resultId + " " + std::string(StepWord(failure.failed)) + " " +
                         std::to_string(failure.error < 0 ? 0 : failure.error) +
                         (failure.reason.empty() ? "" : " " + OneLine(failure.reason)));
      }
      return lines + WithEnd("result " + resultId + " " + OneLine(event.result.Text()));
    }
  }
  return {};
}

std::string ErrorLine(std::string_view reason) { return WithEnd("error " + OneLine(reason)); }

// The caption comes last because it may hold blanks. The name has to be a single word, or the
// reader would take its second word for the code.
std::string KeyListLine(const KeyLine& key) {
  return WithEnd("key " + OneLine(key.name) + " " + std::to_string(key.code) + " " +
                 std::to_string(key.row) + " " + std::to_string(key.column) + " " +
                 OneLine(key.caption));
}

std::string CodeListLine(const CodeLine& code) {
  return WithEnd("code " + OneLine(code.item) + " " + OneLine(code.description));
}

// The reader splits at the first blank, so the field must be one word while the value may have
// several.
std::string StatusFieldLine(std::string_view field, std::string_view value) {
  return WithEnd("status " + OneLine(field) + " " + OneLine(value));
}

std::string EndLine(std::string_view what) { return WithEnd("end " + OneLine(what)); }

std::string PongLine() { return WithEnd("pong"); }

std::string_view StageWord(link::SendStage stage) {
  for (const StageName& name : kStageWords) {
    if (name.stage == stage) return name.word;
  }
  return "unknown";
}

bool StageOfWord(std::string_view word, link::SendStage& stage) {
  for (const StageName& name : kStageWords) {
    if (name.word == word) {
      stage = name.stage;
      return true;
    }
  }
  return false;
}

std::string_view StepWord(link::SendStep step) {
  for (const StepName& name : kStepWords) {
    if (name.step == step) return name.word;
  }
  return "unknown";
}

bool StepOfWord(std::string_view word, link::SendStep& step) {
  for (const StepName& name : kStepWords) {
    if (name.word == word) {
      step = name.step;
      return true;
    }
  }
  return false;
}

// Chooses by the first word. As with ParseCommand, a refused line can leave `parsed` partly
// filled, its kind included.
std::string ParseServerLine(std::string_view line, ServerLine& parsed) {
  parsed = ServerLine{};
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kMaxLineBytes) return "line too long";
  std::string_view rest;
  const std::string_view kind = FirstWord(line, rest);
  // Shared by the lines that carry a request id after their first word. "line1 7 Pressing: TV"
  // gives id 7 and the text "Pressing: TV"; an empty text is accepted, as a blank status line
  // needs.
  const auto idAndText = [&](ServerLine::Kind k) -> std::string {
    parsed.kind = k;
    std::string_view text;
    if (!ReadNumber(FirstWord(rest, text), parsed.id)) return "no request id";
    parsed.text = std::string(text);
    return {};
  };
  if (kind == "kovad") {
    parsed.kind = ServerLine::Kind::kGreeting;
    std::string_view version;
    if (!ReadNumber(FirstWord(rest, version), parsed.version)) return "no protocol version";
    parsed.text = std::string(version);
    return {};
  }
  if (kind == "queued") {
    if (std::string error = idAndText(ServerLine::Kind::kQueued); !error.empty()) return error;
    // The whole remaining text must be the number: "queued 7 2" gives position 2, while "queued 7
    // 2 x" is refused.
    if (!ReadNumber(parsed.text, parsed.position)) return "no queue position";
    return {};
  }
  if (kind == "started") {
    if (std::string error = idAndText(ServerLine::Kind::kStarted); !error.empty()) return error;
    return parsed.text.empty() ? std::string() : "words after the id";
  }
  if (kind == "stage") {
    if (std::string error = idAndText(ServerLine::Kind::kStage); !error.empty()) return error;
    if (!StageOfWord(parsed.text, parsed.stage)) return "unknown stage";
    return {};
  }
  if (kind == "failure") {
    if (std::string error = idAndText(ServerLine::Kind::kFailure); !error.empty()) return error;
    std::string_view after;
    // These views point into parsed.text, which must stay unchanged until the reason has been
    // copied. "failure 7 open 13 Permission denied" gives the step kOpen, error 13 and the reason
    // "Permission denied".
    const std::string_view step = FirstWord(parsed.text, after);
    std::string_view reason;
    if (!StepOfWord(step, parsed.failure.failed) ||
        parsed.failure.failed == link::SendStep::kNone ||
        !ReadNumber(FirstWord(after, reason), parsed.failure.error)) {
      return "bad failure line";
    }
    parsed.failure.reason = std::string(reason);
    return {};
  }
  if (kind == "line1") return idAndText(ServerLine::Kind::kLine1);
  if (kind == "line2") return idAndText(ServerLine::Kind::kLine2);
  if (kind == "result") {
    if (std::string error = idAndText(ServerLine::Kind::kResult); !error.empty()) return error;
    parsed.result.id = parsed.id;
    // Split at the colon and not at a blank, since an outcome such as "timing lost" is two words.
    // Only the first ": " counts, so a reason may hold more of them; without one the whole text is
    // the outcome and the reason stays empty.
    const std::size_t colon = parsed.text.find(": ");
    const std::string word = parsed.text.substr(0, colon);
    if (!OutcomeOfWord(word, parsed.result.outcome)) return "unknown outcome '" + word + "'";
    if (colon != std::string::npos) parsed.result.reason = parsed.text.substr(colon + 2);
    return {};
  }
  if (kind == "error") {
    parsed.kind = ServerLine::Kind::kError;
    parsed.text = std::string(rest);
    return {};
  }
  if (kind == "key") {
    parsed.kind = ServerLine::Kind::kKey;
    std::string_view after;
    parsed.key.name = std::string(FirstWord(rest, after));
    int* numbers[] = {&parsed.key.code, &parsed.key.row, &parsed.key.column};
    for (int* number : numbers) {
      // Passing `after` as both arguments works because FirstWord takes its text by value. Each
      // turn reads one number and moves on to the next, and what is left at the end is the
      // caption.
      if (!ReadNumber(FirstWord(after, after), *number)) return "bad key line";
    }
    parsed.key.caption = std::string(after);
    return parsed.key.name.empty() ? "bad key line" : "";
  }
  if (kind == "code") {
    parsed.kind = ServerLine::Kind::kCode;
    std::string_view description;
    parsed.code.item = std::string(FirstWord(rest, description));
    parsed.code.description = std::string(description);
    return parsed.code.item.empty() ? "bad code line" : "";
  }
  if (kind == "status") {
    parsed.kind = ServerLine::Kind::kStatus;
    std::string_view value;
    parsed.field = std::string(FirstWord(rest, value));
    parsed.text = std::string(value);
    return parsed.field.empty() ? "bad status line" : "";
  }
  if (kind == "end") {
    parsed.kind = ServerLine::Kind::kEnd;
    parsed.text = std::string(rest);
    return {};
  }
  // A pong with words after it falls through to the refusal below.
  if (kind == "pong" && rest.empty()) {
    parsed.kind = ServerLine::Kind::kPong;
    return {};
  }
  return "not a line of kovad's";
}

}  // namespace kova::serve
