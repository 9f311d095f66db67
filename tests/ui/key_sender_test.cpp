/*
 * Drives a KeySender over a fake serial driver and a virtual clock, and checks what reaches the
 * line, at which tick, and what the panel shows meanwhile. The fixture wires panel, settings, link
 * and sender together, and SendKey then runs a whole key before it returns, so arrivals and
 * failures have to be scheduled beforehand. Driver calls, clock sleeps and panel history are
 * separate records that a test clears separately. Parameterized tables cover answers from the
 * remote, keypad models, failures at open and on the line, and the conversion of a tag to a key
 * code.
 */
#include "ui/key_sender.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "link/fake_serial_driver.h"
#include "link/virtual_tick_clock.h"
#include "recording_panel.h"

namespace kova {
namespace {

using link::FakeSerialDriver;
using link::SerialOp;
using link::VirtualTickClock;

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Code 14 goes out as byte 0E, which is what the expected writes below end in.
constexpr int kTvKey = 4;      // "TV", code 14, on the 6-device keypad
// Code 22 goes out as 16 in hex, so a CD key is easy to tell from a TV key in the written bytes.
constexpr int kCdKey = 3;      // "CD", code 22
constexpr int kDummyKey = 38;  // a spare key without a code
constexpr int32_t kStart = 1000;

// The port as the program opens it: COM1, line settings 4800 8N1.
const std::string kOpenCom1 = "SerialOpen(1, 0, 8, 0, 1, 4800, 0, 0)";

// Members are initialised in declaration order, and the driver, link and sender are built from
// members above them, so clock, driver, panel and settings must stay ahead of link and remote.
class RemoteLinkTest : public testing::Test {
 protected:
  // Starts the clock part of the way into tick 1000 instead of on its edge. The absolute ticks
  // expected below, such as 1007 for the open, depend on this start.
  RemoteLinkTest() : clock(kStart, VirtualTickClock::kSubticks / 2), driver(clock) {
    settings.CommPort = 1;
    // The IRQ and base address do not show up in the COM1 open call, which carries port 1 and a 0
    // in second place. They matter once CommPort is 5.
    settings.IRQ = 4;
    settings.BaseIOAddress = 1016;
    settings.Model = 6;
    // The program presents the screen before each wait; what it would show
    // is recorded there.
    clock.beforeWait = [this] { presented.push_back(panel.Screen()); };
  }

  // Sends a first key so the port is open, then forgets what happened.
  void OpenWithOneKey() {
    // Takes the clock to tick 1021. Written() is not reset by ClearCalls, so later checks of the
    // written bytes still begin with this key's BC BC 16.
    remote.SendKey(kCdKey);
    // A failed ASSERT here leaves only this helper, not the test that called it.
    ASSERT_TRUE(link.PortOpen);
    driver.ClearCalls();
    clock.ClearSleeps();
    panel.history.clear();
    presented.clear();
  }

  VirtualTickClock clock;
  FakeSerialDriver driver;
  RecordingPanel panel;
  // Tests change this record after link and remote are built and expect the next key to follow it,
  // so both must see this object and not a copy taken at construction.
  kova::SettingsRecord settings;
  link::RemoteLink link{driver, clock, settings};
  KeySender remote{link, panel, settings};
  std::vector<std::string> presented;
};

// Covers the longest path: the port is closed, so opening and line setup come before the key
// itself.
TEST_F(RemoteLinkTest, FirstKeyOpensThePortThenSendsTheKeyTickByTick) {
  EXPECT_FALSE(link.PortOpen);
  EXPECT_THAT(driver.Calls(), IsEmpty());  // nothing is opened before a key

  remote.SendKey(kTvKey);

  // The open waits until 1007, the break lasts 3 ticks to 1010, and the three bytes go out at
  // 1010, 1012 and 1014. The input is checked before each byte, but flushed after that check only
  // for the two preamble bytes. DTR drops at 1016, two ticks after the key code.
  EXPECT_THAT(driver.Log(), ElementsAre("@1007 " + kOpenCom1, "@1007 SerialSetErrorMode(0)",
                                        "@1007 SerialSetDtr(0)", "@1007 SerialSetRts(1)",
                                        "@1007 SerialSetDtr(1)", "@1007 SerialSetRts(0)",
                                        "@1007 SerialFlushInput()", "@1007 SerialSetBreak(1)",
                                        "@1010 SerialSetBreak(0)", "@1010 SerialDataWaiting() = 0",
                                        "@1010 SerialFlushInput()", "@1010 SerialWrite(BC)",
                                        "@1012 SerialDataWaiting() = 0", "@1012 SerialFlushInput()",
                                        "@1012 SerialWrite(BC)", "@1014 SerialDataWaiting() = 0",
                                        "@1014 SerialWrite(0E)", "@1016 SerialSetDtr(0)"));
  // The key does not return when DTR drops at 1016 but five ticks later, which keeps a gap before
  // a following key can start.
  EXPECT_EQ(clock.Ticks(), 1021);
  EXPECT_TRUE(link.PortOpen);
  // Between keys the port stays open with DTR, RTS and break all off; the next key raises DTR
  // again.
  EXPECT_FALSE(driver.Dtr());
  EXPECT_FALSE(driver.Rts());
  EXPECT_FALSE(driver.Break());

  // Each status shows during the wait that follows it.
  EXPECT_THAT(
      presented,
      ElementsAre("Opening CommPort 1 | OK |  ", "Pressing: TV | Waking up Remote | \xFE",
                  "Pressing: TV | Sending SEX1 | \xFE", "Pressing: TV | Sending SEX2 | \xFE",
                  "Pressing: TV | Sending KeyCode | \xFE",
                  "Pressing: TV | Sending KeyCode | \xFE"));
  EXPECT_THAT(
      panel.history,
      ElementsAre("Status1 Opening CommPort 1", "Status2 OK", "Pointer 11", "Flasher \xFE",
                  "Status1 ", "Status2 ", "Status1 Pressing: TV", "Status2 Waking up Remote",
                  "Status2 Sending SEX1", "Status2 Sending SEX2", "Status2 Sending KeyCode",
                  "Flasher  ", "Status2 OK", "Pointer 0"));
}

TEST_F(RemoteLinkTest, LaterKeysUseTheOpenPort) {
  remote.SendKey(kTvKey);
  driver.ClearCalls();
  panel.history.clear();

  remote.SendKey(kCdKey);

  // The 14 calls left when the open, the error mode and the first DTR and RTS settings are gone.
  // The key takes 14 ticks, 1021 to 1035, just as the first one did from 1007 to 1021.
  EXPECT_THAT(driver.Log(), ElementsAre("@1021 SerialSetDtr(1)", "@1021 SerialSetRts(0)",
                                        "@1021 SerialFlushInput()", "@1021 SerialSetBreak(1)",
                                        "@1024 SerialSetBreak(0)", "@1024 SerialDataWaiting() = 0",
                                        "@1024 SerialFlushInput()", "@1024 SerialWrite(BC)",
                                        "@1026 SerialDataWaiting() = 0", "@1026 SerialFlushInput()",
                                        "@1026 SerialWrite(BC)", "@1028 SerialDataWaiting() = 0",
                                        "@1028 SerialWrite(16)", "@1030 SerialSetDtr(0)"));
  EXPECT_EQ(clock.Ticks(), 1035);
  // Entries returns the matching history lines without their prefix. No "Opening CommPort" line
  // appears, because the port was already open.
  EXPECT_THAT(panel.Entries("Status1 "), ElementsAre("", "Pressing: CD"));
  // Holds both keys, since ClearCalls empties the call log but not the written bytes.
  EXPECT_EQ(driver.Written(), "\xBC\xBC\x0E\xBC\xBC\x16");
}

TEST_F(RemoteLinkTest, DebugModeShowsTheTagAfterTheCaption) {
  // Set after the sender was built, so the mode has to be read when the key is sent.
  settings.DebugMode = kova::kTrue;
  remote.SendKey(kTvKey);
  EXPECT_EQ(panel.status1, "Pressing: TV [14]");
  EXPECT_EQ(driver.Written(), "\xBC\xBC\x0E");
}

TEST_F(RemoteLinkTest, EmptyTagBecomesTheFillerCharacterAndSendsZero) {
  settings.DebugMode = kova::kTrue;
  remote.SendKey(kDummyKey);
  // The sender writes the filler back to the panel's tag, and KeyCodeOfTag reads that character as
  // 0, so the key still sends a third byte.
  EXPECT_EQ(panel.tags[kDummyKey], "\xFF");
  EXPECT_EQ(panel.status1, "Pressing: Dummy [\xFF]");
  // The length is given because the code byte is zero: built from the literal alone, the string
  // would end after BC BC.
  EXPECT_EQ(driver.Written(), std::string("\xBC\xBC\x00", 3));

  // The Tag keeps the filler; it is not written again.
  remote.SendKey(kDummyKey);
  EXPECT_THAT(panel.Entries("Tag "), ElementsAre("38 \xFF"));
  EXPECT_EQ(driver.Written(), std::string("\xBC\xBC\x00\xBC\xBC\x00", 6));
}

TEST_F(RemoteLinkTest, RefusesKeysWithAToneWhileConfigureIsHidden) {
  // The refusal has to come before any other step: the tone is the only panel entry, no wait is
  // made and the port stays closed.
  panel.configureVisible = false;
  remote.SendKey(kTvKey);
  EXPECT_THAT(panel.history, ElementsAre("Tone 300 2"));
  EXPECT_THAT(driver.Calls(), IsEmpty());
  EXPECT_THAT(clock.Sleeps(), IsEmpty());
  EXPECT_FALSE(link.PortOpen);
}

TEST_F(RemoteLinkTest, SilentRemoteShowsNoAck) {
  remote.SendKey(kTvKey);
  // "Reading ACK" depends on bytes actually waiting, so a remote that never answers is not an
  // error and the key still ends in "OK".
  EXPECT_THAT(panel.Entries("Status2 "), testing::Not(testing::Contains("Reading ACK")));
  EXPECT_EQ(panel.status2, "OK");
}

// One moment at which bytes come in during the second key, with the statuses it should cause and
// what is left unread.
struct ArrivalCase {
  const char* name;
  int32_t tick;  // when the bytes arrive; -1: before the key starts
  std::string bytes;
  std::vector<std::string> status2;  // lblStatus2 during the key
  // Bytes still in the driver's input buffer when SendKey returns.
  size_t leftInBuffer;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in place of
// the raw struct.
void PrintTo(const ArrivalCase& c, std::ostream* out) { *out << c.name; }

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class AnswerTest : public RemoteLinkTest, public testing::WithParamInterface<ArrivalCase> {};

// The second key runs from tick 1021: break until 1024, first byte until
// 1026, second until 1028, key code until 1030, then 4 ticks.
TEST_P(AnswerTest, BytesWaitingAreReadAndDropped) {
  const ArrivalCase& c = GetParam();
  OpenWithOneKey();
  // The table's arrival ticks are absolute, so they fall in the intended waits only if the second
  // key starts exactly here.
  ASSERT_EQ(clock.Ticks(), 1021);
  if (c.tick < 0) {
    // These bytes are in the buffer before the key begins, so the flush at its start throws them
    // away unseen.
    driver.Arrive(c.bytes);
  } else {
    driver.ArriveAt(c.tick, c.bytes);
  }

  remote.SendKey(kTvKey);

  EXPECT_THAT(panel.Entries("Status2 "), ElementsAreArray(c.status2));
  EXPECT_EQ(driver.Buffered(), c.leftInBuffer);
  // Answers change the statuses but not the bytes sent: the first key's BC BC 16, then the usual
  // three for TV.
  EXPECT_EQ(driver.Written(), "\xBC\xBC\x16\xBC\xBC\x0E");
}

// A byte is noticed at the next check after its wait. One arriving at 1025 is found at 1026,
// between the two preamble bytes, and adds one "Reading ACK". Two bytes at 1022 add two, and 06
// and 15 are treated alike. A byte at 1029 meets no further check, so it stays in the buffer.
INSTANTIATE_TEST_SUITE_P(
    Table, AnswerTest,
    testing::Values(ArrivalCase{"BeforeTheKeyIsDiscarded",
                                -1,
                                "\x06\x06",
                                {"", "Waking up Remote", "Sending SEX1", "Sending SEX2",
                                 "Sending KeyCode", "OK"},
                                0},
                    ArrivalCase{"DuringTheBreak",
                                1022,
                                "\x06\x15",
                                {"", "Waking up Remote", "Reading ACK", "Reading ACK",
                                 "Sending SEX1", "Sending SEX2", "Sending KeyCode", "OK"},
                                0},
                    ArrivalCase{"AfterTheFirstPreambleByte",
                                1025,
                                "\x06",
                                {"", "Waking up Remote", "Sending SEX1", "Reading ACK",
                                 "Sending SEX2", "Sending KeyCode", "OK"},
                                0},
                    ArrivalCase{"AfterTheSecondPreambleByte",
                                1027,
                                "\x06",
                                {"", "Waking up Remote", "Sending SEX1", "Sending SEX2",
                                 "Reading ACK", "Sending KeyCode", "OK"},
                                0},
                    // Nothing reads after the key code; the next key discards it.
                    ArrivalCase{"AfterTheKeyCodeStaysUnread",
                                1029,
                                "\x06",
                                {"", "Waking up Remote", "Sending SEX1", "Sending SEX2",
                                 "Sending KeyCode", "OK"},
                                1}),
    [](const testing::TestParamInfo<ArrivalCase>& p) { return std::string(p.param.name); });

TEST_F(RemoteLinkTest, RemoteThatAnswersEveryByte) {
  // Three writes bring three answers, but only the two to the preamble are read. The leading "OK"
  // in the statuses comes from opening the port.
  driver.AnswerEachWrite(0x06);
  remote.SendKey(kTvKey);
  EXPECT_THAT(panel.Entries("Status2 "),
              ElementsAre("OK", "", "Waking up Remote", "Sending SEX1", "Reading ACK",
                          "Sending SEX2", "Reading ACK", "Sending KeyCode", "OK"));
  EXPECT_EQ(driver.Buffered(), 1u);  // the answer to the key code
}

// A key index on one keypad model, with the caption and the code byte it should give.
struct ModelCase {
  int model;
  int index;
  std::string caption;
  std::string keyByte;
};

// GoogleTest allows only letters, digits and underscores in test names, and captions hold spaces
// and control characters. Model and index, as in "Model6Key4", also keep the names unique.
std::string ModelKeyName(const ModelCase& c) {
  return "Model" + std::to_string(c.model) + "Key" + std::to_string(c.index);
}
void PrintTo(const ModelCase& c, std::ostream* out) {
  *out << ModelKeyName(c) << " " << testing::PrintToString(c.caption);
}

class ModelTest : public testing::TestWithParam<ModelCase> {};

TEST_P(ModelTest, SendsTheCaptionAndCodeOfTheModelsKey) {
  const ModelCase& c = GetParam();
  VirtualTickClock clock;
  FakeSerialDriver driver(clock);
  // Panel and settings must be given the same model, or captions and codes could come from
  // different keypads.
  RecordingPanel panel(c.model);
  kova::SettingsRecord settings;
  settings.CommPort = 1;
  settings.Model = static_cast<int16_t>(c.model);
  link::RemoteLink link(driver, clock, settings);
  KeySender remote(link, panel, settings);

  remote.SendKey(c.index);

  EXPECT_EQ(panel.status1, "Pressing: " + c.caption);
  EXPECT_EQ(driver.Written(), "\xBC\xBC" + c.keyByte);
  EXPECT_EQ(driver.Calls().size(), 18u);  // the same sequence on both remotes
}

// Index 4 is "TV" with code 0E on model 6 but "CABLE " with 0F on model 12, so an index means
// nothing without its model. Trailing spaces belong to the caption and are expected on the status
// line too.
INSTANTIATE_TEST_SUITE_P(
    Table, ModelTest,
    testing::Values(ModelCase{6, 4, "TV", "\x0E"}, ModelCase{6, 2, "AUX1", "\x1E"},
                    ModelCase{6, 25, "VOL \x1E ", "\x01"}, ModelCase{12, 4, "CABLE ", "\x0F"},
                    ModelCase{12, 37, "CH \x1F", "\x22"}, ModelCase{12, 49, "F4", "\x27"}),
    [](const testing::TestParamInfo<ModelCase>& p) { return ModelKeyName(p.param); });

// A changed port number takes effect at the next open, so the old port has to be closed first.
TEST_F(RemoteLinkTest, ClosingReleasesThePortAndTheNextKeyOpensTheNewOne) {
  remote.SendKey(kTvKey);
  link.CloseRemotePort();
  EXPECT_FALSE(link.PortOpen);
  EXPECT_EQ(driver.Ops().back(), "SerialClose()");
  driver.ClearCalls();
  link.CloseRemotePort();  // closed already: nothing to do
  EXPECT_THAT(driver.Calls(), IsEmpty());

  settings.CommPort = 2;
  panel.history.clear();
  remote.SendKey(kTvKey);
  EXPECT_EQ(driver.Ops().front(), "SerialOpen(2, 0, 8, 0, 1, 4800, 0, 0)");
  EXPECT_EQ(panel.history.front(), "Status1 Opening CommPort 2");
}

TEST_F(RemoteLinkTest, UserDefinedPortOpensAtItsAddressWithItsIrq) {
  settings.CommPort = 5;
  settings.IRQ = 3;
  // 0x2A8 is 680 in decimal. For port 5 the open call carries this address in place of a port
  // number, and the IRQ in place of the 0 used for COM1.
  settings.BaseIOAddress = 0x2A8;
  remote.SendKey(kTvKey);
  EXPECT_EQ(driver.Ops().front(), "SerialOpen(680, 3, 8, 0, 1, 4800, 0, 0)");
  EXPECT_EQ(presented.front(), "Opening User Defined CommPort  | OK |  ");
  EXPECT_EQ(panel.status2, "OK");
}

// One reason for a failed open, and the two status lines that should report it.
struct OpenFailureCase {
  const char* name;
  int16_t commPort;
  std::string reason;
  std::string status1;
  // The reason as the label shows it, which holds 29 characters: the long one is cut in the middle
  // of "and".
  std::string status2;
};

void PrintTo(const OpenFailureCase& c, std::ostream* out) { *out << c.name; }

class OpenFailureTest : public RemoteLinkTest,
                        public testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, NamesThePortAndTheReasonSendsNothingAndTriesAgainNextKey) {
  const OpenFailureCase& c = GetParam();
  settings.CommPort = c.commPort;
  // The failure lasts until ClearFailures, so the retry below must clear it first.
  driver.FailOpen(c.reason);

  remote.SendKey(kTvKey);

  EXPECT_FALSE(link.PortOpen);
  // An assertion and not an expectation, because the next line reads the first call. A failed open
  // is the sole call: no line setup follows, and no close.
  ASSERT_EQ(driver.Calls().size(), 1u);
  EXPECT_EQ(driver.Calls()[0].op, SerialOp::kOpen);
  EXPECT_TRUE(driver.Written().empty());
  EXPECT_EQ(panel.status1, c.status1);
  EXPECT_EQ(panel.status2, c.status2);
  // Flasher and pointer must return to rest on failure as well, or the panel would look busy after
  // the key was given up.
  EXPECT_EQ(panel.flasher, " ");
  EXPECT_EQ(panel.pointer, 0);
  EXPECT_EQ(clock.Sleeps().size(), 1u);  // only the wait before the open

  // The device is back: the next key opens it and goes through.
  driver.ClearFailures();
  driver.ClearCalls();
  remote.SendKey(kTvKey);
  EXPECT_TRUE(link.PortOpen);
  EXPECT_EQ(driver.Calls().front().op, SerialOp::kOpen);
  EXPECT_EQ(driver.Written(), "\xBC\xBC\x0E");
  EXPECT_EQ(panel.status2, "OK");
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenFailureTest,
    testing::Values(OpenFailureCase{"PermissionDenied", 1, "Permission denied", "Cannot open COM1",
                                    "Permission denied"},
                    OpenFailureCase{"InUse", 3, "Device or resource busy", "Cannot open COM3",
                                    "Device or resource busy"},
                    OpenFailureCase{"UserDefinedPortMissing", 5, "No such device",
                                    "Cannot open User Defined Port", "No such device"},
                    OpenFailureCase{"LongReasonIsCutToTheLabel", 2,
                                    "No such file or directory, and then some more",
                                    "Cannot open COM2", "No such file or directory, an"}),
    [](const testing::TestParamInfo<OpenFailureCase>& p) { return std::string(p.param.name); });

// A line call that fails partway through a first key, with how far the key should have got by
// then.
struct LineFailureCase {
  const char* name;
  SerialOp op;
  // Counts calls of this one operation, including those made while opening: the first SetDtr
  // belongs to the opening, the second starts the key and the third ends it.
  int nth;  // counted from the first key
  std::string failedCall;
  size_t waits;  // waits made before the failure
  // Bytes that went out before the failure; a write that fails is not counted among them.
  std::string written;
};

void PrintTo(const LineFailureCase& c, std::ostream* out) { *out << c.name; }

class LineFailureTest : public RemoteLinkTest,
                        public testing::WithParamInterface<LineFailureCase> {};

TEST_P(LineFailureTest, StopsNamesTheFailureAndClosesThePort) {
  const LineFailureCase& c = GetParam();
  driver.FailFrom(c.op, c.nth, "Input/output error");

  remote.SendKey(kTvKey);

  std::vector<std::string> ops = driver.Ops();
  // Guards the size() - 2 below, which would wrap round to a huge index if there were fewer than
  // two calls.
  ASSERT_GE(ops.size(), 2u);
  // Nothing after the failed call but the close.
  EXPECT_EQ(ops[ops.size() - 2], c.failedCall);
  EXPECT_EQ(ops.back(), "SerialClose()");
  // A line failure closes the port, and that is what makes the next key open it afresh.
  EXPECT_FALSE(link.PortOpen);
  EXPECT_EQ(clock.Sleeps().size(), c.waits);
  EXPECT_EQ(driver.Written(), c.written);
  EXPECT_EQ(panel.status1, "Cannot use COM1");
  EXPECT_EQ(panel.status2, "Input/output error");
  EXPECT_EQ(panel.flasher, " ");
  EXPECT_EQ(panel.pointer, 0);

  // The adapter is plugged in again: the next key reopens the port.
  driver.ClearFailures();
  driver.ClearCalls();
  remote.SendKey(kTvKey);
  EXPECT_EQ(driver.Calls().front().op, SerialOp::kOpen);
  EXPECT_TRUE(link.PortOpen);
  EXPECT_EQ(panel.status2, "OK");
}

// The waits are the one before the open, the break, and one after each byte. The third flush, for
// example, follows the open wait, the break and the first byte, so 3 waits and one BC. The third
// SetDtr comes after all three bytes, so 5 waits.
INSTANTIATE_TEST_SUITE_P(
    Table, LineFailureTest,
    testing::Values(
        LineFailureCase{"DtrAfterOpening", SerialOp::kSetDtr, 1, "SerialSetDtr(0) failed", 1, ""},
        LineFailureCase{"DtrAtTheStartOfTheKey", SerialOp::kSetDtr, 2, "SerialSetDtr(1) failed", 1,
                        ""},
        LineFailureCase{"WakeUpBreak", SerialOp::kSetBreak, 1, "SerialSetBreak(1) failed", 1, ""},
        LineFailureCase{"AskingForTheAnswer", SerialOp::kDataWaiting, 1,
                        "SerialDataWaiting() failed", 2, ""},
        LineFailureCase{"AskingAfterTheSecondPreambleByte", SerialOp::kDataWaiting, 3,
                        "SerialDataWaiting() failed", 4, "\xBC\xBC"},
        LineFailureCase{"FlushAfterTheFirstByte", SerialOp::kFlushInput, 3,
                        "SerialFlushInput() failed", 3, "\xBC"},
        LineFailureCase{"FirstPreambleByte", SerialOp::kWrite, 1, "SerialWrite(BC) failed", 2, ""},
        LineFailureCase{"KeyCode", SerialOp::kWrite, 3, "SerialWrite(0E) failed", 4, "\xBC\xBC"},
        LineFailureCase{"DtrAtTheEnd", SerialOp::kSetDtr, 3, "SerialSetDtr(0) failed", 5,
                        "\xBC\xBC\x0E"}),
    [](const testing::TestParamInfo<LineFailureCase>& p) { return std::string(p.param.name); });

TEST_F(RemoteLinkTest, FailureOnTheUserDefinedPortIsNamedSo) {
  settings.CommPort = 5;
  // The message must name the port by its kind here, since port 5 has no COM number to show.
  driver.FailLineOpsFrom(4, "Input/output error");
  remote.SendKey(kTvKey);
  EXPECT_EQ(panel.status1, "Cannot use User Defined Port");
  EXPECT_FALSE(link.PortOpen);
}

// The program stopped twice in the middle of the key (SIGTSTP, then SIGCONT):
// the key is shown as not sent, under the key's own line, and the port is
// still the one to use.
TEST_F(RemoteLinkTest, KeyLateTwiceShowsTimingLostInsteadOfOk) {
  OpenWithOneKey();
  // Waits are counted from 0 starting at the next one: 0 is the break, 1 follows the first
  // preamble byte and 2 the second. Wait 3 is then the break of the repeated attempt.
  clock.WakeLate(2, 5 * VirtualTickClock::kSubticks);  // after SEX2
  clock.WakeLate(3, 5 * VirtualTickClock::kSubticks);  // the break of the second try

  remote.SendKey(kTvKey);

  EXPECT_EQ(panel.status1, "Pressing: TV");
  EXPECT_EQ(panel.status2, "Timing lost");
  EXPECT_THAT(panel.Entries("Status2 "),
              ElementsAre("", "Waking up Remote", "Sending SEX1", "Sending SEX2",
                          "Waking up Remote", "Timing lost"));
  EXPECT_EQ(panel.flasher, " ");
  EXPECT_EQ(panel.pointer, 0);
  // Lost timing is not a line failure: the port stays open, though DTR is dropped as after any
  // finished key.
  EXPECT_TRUE(link.PortOpen);
  EXPECT_FALSE(driver.Dtr());

  // Late once only: sent again, and "OK".
  clock.WakeLate(1, 5 * VirtualTickClock::kSubticks);  // after SEX1
  remote.SendKey(kTvKey);
  EXPECT_EQ(panel.status2, "OK");
  // After the first key's BC BC 16, the key late twice leaves BC BC from its first try and nothing
  // from its second. The key late once adds a BC, then its repeat sends BC BC 0E. That makes five
  // BC bytes in a row.
  EXPECT_EQ(driver.Written(), "\xBC\xBC\x16\xBC\xBC\xBC\xBC\xBC\x0E");
}

// A tag's text and the key code it should give.
struct TagCase {
  std::string tag;
  int code;
};

void PrintTo(const TagCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.tag) << " -> " << c.code;
}

class KeyCodeOfTagTest : public testing::TestWithParam<TagCase> {};

// The result must fit the one byte that is sent, so values outside 0 to 255 are held at the nearer
// end and do not wrap: 256 gives 255, not 0, and -3 gives 0.
TEST_P(KeyCodeOfTagTest, ReadsTheNumberRoundsAndHoldsItToAByte) {
  EXPECT_EQ(KeyCodeOfTag(GetParam().tag), GetParam().code) << GetParam().tag;
}

// Halves round to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. Leading spaces, a sign, an
// exponent and the &H and &o prefixes are understood: &H1E is 30 and &o17 is 15. Reading stops at
// the first character that does not fit, so 12AB gives 12, and text without a number gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyCodeOfTagTest,
    testing::Values(TagCase{"14", 14}, TagCase{"30", 30}, TagCase{"0", 0}, TagCase{"", 0},
                    TagCase{"\xFF", 0}, TagCase{"  62", 62}, TagCase{"+7", 7}, TagCase{"2.5", 2},
                    TagCase{"3.5", 4}, TagCase{"14.49", 14}, TagCase{"14.51", 15},
                    TagCase{"1E1", 10}, TagCase{"12AB", 12}, TagCase{"&H1E", 30},
                    TagCase{"&o17", 15}, TagCase{"255", 255}, TagCase{"256", 255},
                    TagCase{"1e9", 255}, TagCase{"-3", 0}, TagCase{".5", 0}, TagCase{"1.5", 2},
                    TagCase{"007", 7}, TagCase{"000", 0}, TagCase{"999", 255},
                    TagCase{"1000", 255}));

}  // namespace
}  // namespace kova
