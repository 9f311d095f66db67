// The socket's line protocol: what a client may write, and what it reads.
#include "serve/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp437_text.h"

namespace kova::serve {
namespace {

using K = RequestItem::Kind;
using V = Command::Verb;

// ParseCommand returns an empty string for success and a reason otherwise, so each case first
// asserts "" and only then looks at what was filled in.
TEST(ProtocolTest, CommandsAreReadWithTheirRequests) {
  struct Case {
    const char* line;
    V verb;
    std::vector<RequestItem> items;
    const char* text;
  };
  // The text is the request put back into words, not a copy of the line: "code TV,12 VCR,20"
  // becomes "-c TV,12 -c VCR,20", because bare codes would read as keys in a send. Leading blanks,
  // a tab after the verb and a closing carriage return leave no trace in it.
  const Case cases[] = {
      {"send tv power", V::kSend, {{K::kKey, "tv"}, {K::kKey, "power"}}, "tv power"},
      {"send tv -c TV,12\r", V::kSend, {{K::kKey, "tv"}, {K::kCode, "TV,12"}}, "tv -c TV,12"},
      {"  send\tmute", V::kSend, {{K::kKey, "mute"}}, "mute"},
      {"send -k 14", V::kSend, {{K::kKeyCode, "14"}}, "-k 14"},
      {"code TV,12 VCR,20",
       V::kCode,
       {{K::kCode, "TV,12"}, {K::kCode, "VCR,20"}},
       "-c TV,12 -c VCR,20"},
      {"keys", V::kKeys, {}, ""},
      {"codes ", V::kCodes, {}, ""},
      {"status", V::kStatus, {}, ""},
      {"ping\r", V::kPing, {}, ""},
  };
  for (const Case& c : cases) {
    // A fresh Command for each case keeps the items of the case before from satisfying this one.
    Command command;
    ASSERT_EQ(ParseCommand(c.line, command), "") << c.line;
    EXPECT_EQ(command.verb, c.verb) << c.line;
    EXPECT_EQ(command.items, c.items) << c.line;
    EXPECT_EQ(command.text, c.text) << c.line;
  }
  Command sent;
  // SendLine ends its line with the newline that goes over the socket, while ParseCommand takes a
  // line without it, so the last character is cut off before the line is read back.
  const std::string line = SendLine({{K::kKey, "tv"}, {K::kCode, "TV,12"}});
  ASSERT_EQ(line.back(), '\n');
  ASSERT_EQ(ParseCommand(line.substr(0, line.size() - 1), sent), "");
  EXPECT_EQ(sent.items, (std::vector<RequestItem>{{K::kKey, "tv"}, {K::kCode, "TV,12"}}));
}

TEST(ProtocolTest, ABadLineGetsItsReason) {
  struct Case {
    std::string line;
    std::string reason;  // a part of it
  };
  // Verbs match by exact case, so "SEND" is unknown. A long unknown verb is quoted only by its
  // first 32 characters and "...", which keeps the reply short. In "\xC3\x28" the first byte
  // announces a two-byte character, but 0x28 cannot continue one. The last line is 5 + 4096 = 4101
  // bytes, over the limit through its verb and space.
  const Case cases[] = {
      {"", "empty line"},
      {"   ", "empty line"},
      {"SEND tv", "unknown command 'SEND'"},
      {"press tv", "unknown command 'press'"},
      {std::string(100, 'x'), "unknown command '" + std::string(32, 'x') + "...'"},
      {"send", "no key"},
      {"send -x", "unknown option"},
      {"code -c TV,12", "DEVICE,CODE items only"},
      {"keys all", "takes no words"},
      {"\xC3\x28", "not UTF-8"},
      {"send " + std::string(kMaxLineBytes, 'a'), "longer than 4096"},
  };
  for (const Case& c : cases) {
    Command command;
    const std::string reason = ParseCommand(c.line, command);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.line.substr(0, 40) << ": " << reason;
  }
  // An unknown verb full of control bytes is named without them.
  Command command;
  const std::string reason = ParseCommand("\x1B[2J\x07", command);
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would fail the
  // comparison although they are not control bytes.
  for (char ch : reason) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << reason;
}

// Every line the daemon writes is one line, and reads back as it was meant.
TEST(ProtocolTest, EventsReadBackAsTheyWereWritten) {
  Event queued;
  queued.kind = Event::Kind::kQueued;
  queued.id = 7;
  queued.position = 3;
  Event status;
  status.kind = Event::Kind::kStatus;
  status.id = 7;
  // Byte 0x1E is the caption's up arrow in the screen's own character set. It has to leave as
  // U+25B2 in UTF-8, and the space after it has to survive.
  status.line1 = "Pressing: VOL \x1E ";
  // An empty text that was set is still sent, as "line2 7 " with nothing after the space. A line
  // that was never set is left out, as the stage test below shows with line1.
  status.line2 = "";
  Event result;
  result.kind = Event::Kind::kResult;
  result.id = 7;
  result.result.id = 7;
  result.result.outcome = Outcome::kFailed;
  // The part after the newline is worded like a result for request 8. If the newline went out as
  // it is, a client would read a second, false result.
  result.result.reason = "cannot use /dev/x\nresult 8 ok: Input/output error";

  EXPECT_EQ(EventLines(queued), "queued 7 3\n");
  EXPECT_EQ(EventLines(status), "line1 7 Pressing: VOL \u25B2 \nline2 7 \n");
  const std::string failed = EventLines(result);
  // find gives the first newline, so finding it at the last index proves there is exactly one.
  EXPECT_EQ(failed.find('\n'), failed.size() - 1) << "a reason's line end forged a line";

  // One ServerLine serves all the parses below, so each check looks only at the fields that belong
  // to the kind just read.
  ServerLine parsed;
  ASSERT_EQ(ParseServerLine("queued 7 3", parsed), "");
  EXPECT_EQ(parsed.kind, ServerLine::Kind::kQueued);
  EXPECT_EQ(parsed.position, 3u);
  ASSERT_EQ(ParseServerLine("line1 7 Pressing: VOL \u25B2 ", parsed), "");
  EXPECT_EQ(parsed.kind, ServerLine::Kind::kLine1);
  EXPECT_EQ(parsed.text, "Pressing: VOL \u25B2 ");
  ASSERT_EQ(ParseServerLine(failed.substr(0, failed.size() - 1), parsed), "");
  EXPECT_EQ(parsed.kind, ServerLine::Kind::kResult);
  EXPECT_EQ(parsed.result.outcome, Outcome::kFailed);
  EXPECT_EQ(parsed.result.reason, "cannot use /dev/x?result 8 ok: Input/output error");

  struct Outcomes {
    const char* line;
    Outcome outcome;
    const char* reason;
  };
  // An outcome may be two words, as in "timing lost", and the reason is what follows the colon and
  // space, with its own spaces and quotes kept. Id 0 is accepted in a result, since a refused
  // request never got an id.
  const Outcomes outcomes[] = {
      {"result 3 ok", Outcome::kOk, ""},
      {"result 3 timing lost", Outcome::kTimingLost, ""},
      {"result 3 dropped: kovad stopping", Outcome::kDropped, "kovad stopping"},
      {"result 0 refused: unknown key 'x'", Outcome::kRefused, "unknown key 'x'"},
  };
  for (const Outcomes& o : outcomes) {
    ASSERT_EQ(ParseServerLine(o.line, parsed), "") << o.line;
    EXPECT_EQ(parsed.result.outcome, o.outcome) << o.line;
    EXPECT_EQ(parsed.result.reason, o.reason) << o.line;
  }
}

// A status text or a reason of any length makes a line that every reader
// takes: cut to kMaxLineBytes, never within a character, the rest read back
// as it was.
TEST(ProtocolTest, ALongTextIsCutToALineEveryReaderTakes) {
  // Each of these cells is three bytes in UTF-8: 4,000 of them are 12,000.
  const std::string blocks(4000, '\xDB');
  Event status;
  status.kind = Event::Kind::kStatus;
  status.id = 42;
  status.line1 = blocks;
  Event result;
  result.kind = Event::Kind::kResult;
  result.id = 42;
  result.result.id = 42;
  result.result.outcome = Outcome::kFailed;
  result.result.reason = std::string(5000, 'x');

  for (const std::string& line :
       {EventLines(status), EventLines(result), ErrorLine(std::string(5000, 'e')),
        StatusFieldLine("device", std::string(5000, '/'))}) {
    SCOPED_TRACE(line.substr(0, 20));
    ASSERT_LE(line.size(), kMaxLineBytes + 1);
    EXPECT_GE(line.size(), kMaxLineBytes - 2);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_TRUE(IsUtf8(line));
    ServerLine parsed;
    EXPECT_EQ(ParseServerLine(line.substr(0, line.size() - 1), parsed), "");
  }
  ServerLine parsed;
  const std::string line1 = EventLines(status);
  ASSERT_EQ(ParseServerLine(line1.substr(0, line1.size() - 1), parsed), "");
  EXPECT_EQ(parsed.kind, ServerLine::Kind::kLine1);
  EXPECT_EQ(parsed.id, 42u);
  const std::string shown = Utf8ToCp437(parsed.text);
  EXPECT_EQ(shown, blocks.substr(0, (kMaxLineBytes - std::string("line1 42 ").size()) / 3));
  const std::string failed = EventLines(result);
  ASSERT_EQ(ParseServerLine(failed.substr(0, failed.size() - 1), parsed), "");
  EXPECT_EQ(parsed.result.outcome, Outcome::kFailed);
  EXPECT_EQ(parsed.result.reason,
            std::string(kMaxLineBytes - std::string("result 42 failed: ").size(), 'x'));
}

// A client on another COM number words the status lines itself: every stage
// and the port's failed step come through as they are.
TEST(ProtocolTest, StagesAndThePortsFailureReadBackWhole) {
  const link::SendStage stages[] = {
      link::SendStage::kOpening,       link::SendStage::kWakingUp,
      link::SendStage::kReadingAck,    link::SendStage::kSendingSex1,
      link::SendStage::kSendingSex2,   link::SendStage::kSendingKeyCode,
      link::SendStage::kSent,
  };
  for (link::SendStage stage : stages) {
    Event event;
    event.kind = Event::Kind::kStatus;
    event.id = 9;
    event.line2 = "Sending SEX1";
    event.stage = stage;
    const std::string lines = EventLines(event);
    // The stage comes first, so that a client has it before the texts.
    const std::string first = lines.substr(0, lines.find('\n'));
    ServerLine parsed;
    ASSERT_EQ(ParseServerLine(first, parsed), "") << lines;
    EXPECT_EQ(parsed.kind, ServerLine::Kind::kStage);
    EXPECT_EQ(parsed.id, 9u);
    EXPECT_EQ(parsed.stage, stage) << first;
    // Adding 1 skips the newline after the stage line. The rest must match exactly, which also
    // shows that no line1 was written for a text nobody set.
    EXPECT_EQ(lines.substr(first.size() + 1), "line2 9 Sending SEX1\n");
  }

  const link::SendStep steps[] = {
      link::SendStep::kOpen,      link::SendStep::kOpenLines,  link::SendStep::kStartLines,
      link::SendStep::kBreak,     link::SendStep::kDrain,      link::SendStep::kFlush,
      link::SendStep::kWriteSex1, link::SendStep::kWriteSex2,  link::SendStep::kWriteKeyCode,
      link::SendStep::kEndLines,  link::SendStep::kTimingLost,
  };
  for (link::SendStep step : steps) {
    Event event;
    event.kind = Event::Kind::kResult;
    event.id = 4;
    event.result.id = 4;
    event.result.outcome = Outcome::kFailed;
    event.result.reason = "cannot use /dev/x: Input/output error";
    // The reason again holds a newline, which must come back as '?', so that the failure stays on
    // one line and the result line follows as the second.
    event.result.portFailure = {step, 5, "Input/output\nerror"};
    const std::string lines = EventLines(event);
    const std::size_t end = lines.find('\n');
    ServerLine parsed;
    ASSERT_EQ(ParseServerLine(lines.substr(0, end), parsed), "") << lines;
    EXPECT_EQ(parsed.kind, ServerLine::Kind::kFailure);
    EXPECT_EQ(parsed.id, 4u);
    EXPECT_EQ(parsed.failure.failed, step) << lines;
    EXPECT_EQ(parsed.failure.error, 5);
    EXPECT_EQ(parsed.failure.reason, "Input/output?error");
    // This takes the second line without its newline. The length drops end + 1 for the first line
    // and its newline, and one more for the last newline: for "ab\ncd\n" the size is 6 and end is
    // 2, which gives 2 characters from index 3, "cd".
    ASSERT_EQ(ParseServerLine(lines.substr(end + 1, lines.size() - end - 2), parsed), "");
    EXPECT_EQ(parsed.kind, ServerLine::Kind::kResult);
  }

  // A result without a failure of the port has no failure line.
  Event ok;
  // The outcome is left at its default, which is written as "ok".
  ok.kind = Event::Kind::kResult;
  ok.id = ok.result.id = 2;
  EXPECT_EQ(EventLines(ok), "result 2 ok\n");
  ServerLine parsed;
  // The system's text may be absent, but the error number may not: "failure 3 open" is among the
  // bad lines below.
  ASSERT_EQ(ParseServerLine("failure 3 open 2", parsed), "");
  EXPECT_EQ(parsed.failure.reason, "");
  // These are in turn an unknown stage, an id that is no number, a missing stage, "none" as a
  // failed step, an error that is no number, an unknown step and a missing error.
  for (const char* bad : {"stage 3 dancing", "stage x sent", "stage 3", "failure 3 none 0 x",
                          "failure 3 open x Permission denied", "failure 3 melt 1 x",
                          "failure 3 open"}) {
    EXPECT_NE(ParseServerLine(bad, parsed), "") << bad;
  }
}

TEST(ProtocolTest, ListsAndGreetingReadBack) {
  ServerLine parsed;
  // The first number is the protocol version, which a client can compare with kProtocolVersion.
  // The text passed in follows it.
  const std::string greeting = GreetingLine("1.00");
  EXPECT_EQ(greeting, "kovad 1 1.00\n");
  ASSERT_EQ(ParseServerLine("kovad 1 1.00", parsed), "");
  EXPECT_EQ(parsed.kind, ServerLine::Kind::kGreeting);
  EXPECT_EQ(parsed.version, kProtocolVersion);

  // The caption comes last on the line, so it can hold a space and still be read back whole.
  const std::string key = KeyListLine({"vol-up", 1, 5, 2, "VOL \u25B2"});
  ASSERT_EQ(ParseServerLine(key.substr(0, key.size() - 1), parsed), "");
  EXPECT_EQ(parsed.key.name, "vol-up");
  EXPECT_EQ(parsed.key.code, 1);
  EXPECT_EQ(parsed.key.row, 5);
  EXPECT_EQ(parsed.key.column, 2);
  EXPECT_EQ(parsed.key.caption, "VOL \u25B2");

  // Only the first word after "status" is the field. The rest is its text, with any spaces, as a
  // device path may contain them.
  ASSERT_EQ(ParseServerLine("status device /dev/serial/by-id/a b", parsed), "");
  EXPECT_EQ(parsed.field, "device");
  EXPECT_EQ(parsed.text, "/dev/serial/by-id/a b");

  // The last id has 23 digits and fits no 64-bit integer, so it must be refused and not wrapped to
  // some other request's id. "started 3 4" is refused for the extra word.
  for (const char* bad : {"queued x 1", "queued 1", "result 2 maybe", "key tv x 1 1 TV", "what",
                          "kovad x", "started 3 4", "result 99999999999999999999999 ok"}) {
    EXPECT_NE(ParseServerLine(bad, parsed), "") << bad;
  }
}

}  // namespace
}  // namespace kova::serve
