// kovad's line protocol on its Unix socket, as parse and format functions.
//
// Every line is UTF-8 text ending in LF (a CR before it is dropped), at most
// kMaxLineBytes long. The daemon speaks first, with its greeting:
//   kovad 1 1.00                      protocol version, program version
// A client writes commands; the daemon answers each, and tells the events of
// every request the connection made, tagged with the request's id:
//   send tv power -c TV,12            keys and codes as kova-send takes them
//   code TV,12 VCR,20                 extended codes, as KOVA.INI's CODE= items
//   send -k 14                        a key by its code byte (0 to 255)
//   send -k 14 -w 2 -k 58             ... and a pause of 2 clock ticks
//     queued 7 0                      accepted, 0 requests ahead of it
//     started 7
//     line1 7 Pressing: TV            the status lines, as KOVA shows them
//     stage 7 waking-up               the key protocol's stage, just before
//     line2 7 Waking up Remote        the status lines it brings
//     failure 7 write-sex1 5 Input/output error
//                                     the port's failed step, errno and
//                                     reason, just before a failed (or timing
//                                     lost) result
//     result 7 ok                     or "failed: REASON", "timing lost",
//                                     "dropped: REASON"
//     result 0 refused: REASON        nothing was queued
//   keys      ->  key NAME CODE ROW COLUMN CAPTION ... end keys
//   codes     ->  code DEV,CODE DESCRIPTION ... end codes
//   status    ->  status FIELD VALUE ... end status (one field, features,
//                 names what the daemon takes beyond this first form)
//   ping      ->  pong
// A line the daemon cannot take gets "error REASON"; the connection stays.
// A client skips the lines it does not know, so that later versions of the
// daemon can tell more without a new protocol version.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/request.h"

namespace kova::serve {

inline constexpr int kProtocolVersion = 1;

// What a daemon takes beyond the protocol's first form, named in the
// "features" field of its status answer, blank-separated, so that a client
// uses an addition only with a daemon that has it; the version stays 1, as
// a daemon without the field still speaks everything else.
//   wait      the -w TICKS word of send: a pause between two keys
inline constexpr std::string_view kWaitFeature = "wait";
// The features of this side, in that field's words.
inline constexpr std::string_view kFeatures = "wait";

// --- what a client writes ---

struct Command {
  enum class Verb { kSend, kCode, kKeys, kCodes, kStatus, kPing };
  Verb verb = Verb::kPing;
  std::vector<RequestItem> items;  // kSend and kCode
  std::string text;                // the request as written, for the log
};

// Reads one line without its LF. Returns "" or the reason for the error
// answer; words after a verb that takes none are an error too.
std::string ParseCommand(std::string_view line, Command& command);

// The command line a client writes for `items` (a "send" line).
std::string SendLine(const std::vector<RequestItem>& items);
// "ping", which the daemon answers at once, busy or not.
std::string PingLine();

// --- what the daemon writes ---

struct KeyLine {  // one key of the model's keypad
  std::string name;
  int code = 0;
  int row = 0, column = 0;
  std::string caption;  // UTF-8
};
struct CodeLine {    // one CODE= item of KOVA.INI
  std::string item;  // "TV,12"
  std::string description;
};

std::string GreetingLine(std::string_view programVersion);
// The lines of an event, each with its LF: a status event may give two.
std::string EventLines(const Event& event);
std::string ErrorLine(std::string_view reason);
std::string KeyListLine(const KeyLine& key);
std::string CodeListLine(const CodeLine& code);
std::string StatusFieldLine(std::string_view field, std::string_view value);
std::string EndLine(std::string_view what);  // "end keys"
std::string PongLine();

// The words of the key protocol's stages and failed steps on the wire
// ("waking-up", "write-sex1"); false when `word` names none.
std::string_view StageWord(link::SendStage stage);
bool StageOfWord(std::string_view word, link::SendStage& stage);
std::string_view StepWord(link::SendStep step);
bool StepOfWord(std::string_view word, link::SendStep& step);

// One line of the daemon's, read by a client.
struct ServerLine {
  enum class Kind {
    kGreeting,  // version, text (the program version)
    kQueued,    // id, position
    kStarted,   // id
    kLine1,     // id, text (UTF-8)
    kLine2,
    kStage,     // id, stage
    kFailure,   // id, failure
    kResult,  // id, result
    kError,   // text
    kKey,     // key
    kCode,    // code
    kStatus,  // field, text
    kEnd,     // text: what ended
    kPong,
  };
  Kind kind = Kind::kPong;
  int version = 0;
  RequestId id = 0;
  std::size_t position = 0;
  std::string field;
  std::string text;
  Result result;
  link::SendStage stage = link::SendStage::kOpening;
  link::SendResult failure;
  KeyLine key;
  CodeLine code;
};

// Reads one line without its LF; "" or why it is no line of the protocol.
std::string ParseServerLine(std::string_view line, ServerLine& parsed);

}  // namespace kova::serve
