// Sending one key code without a screen: the stages reported on the way and
// the typed result at the end.
#include "link/remote_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "link/fake_serial_driver.h"
#include "link/port_problem.h"
#include "link/status_texts.h"
#include "link/virtual_tick_clock.h"

namespace kova::link {
namespace {

using testing::ElementsAre;

}  // namespace

// The unnamed namespace is closed around this function so that argument-dependent lookup can find
// it from GoogleTest. "(kept)" marks a line that has no value, which an empty text would not show.
void PrintTo(const StatusLines& lines, std::ostream* out) {
  *out << "{" << lines.line1.value_or("(kept)") << " | " << lines.line2.value_or("(kept)") << "}";
}

namespace {

// Runs a RemoteLink against the fake port on a virtual clock, so tests can check exact ticks
// without real waiting. The clock starts in the middle of tick 1000.
class SendKeyCodeTest : public testing::Test {
 protected:
  SendKeyCodeTest() : clock(1000, VirtualTickClock::kSubticks / 2), driver(clock) {
    settings.CommPort = 1;
  }

  // Stage and tick are stored together, so entry i of one list belongs to entry i of the other.
  // Both lists grow over several sends until a test clears them.
  SendResult Send(uint8_t code) {
    return remote.SendKeyCode(code, [this](SendStage stage) {
      stages.push_back(stage);
      ticks.push_back(clock.Ticks());
    });
  }

  // The order of these members matters: driver is built on clock, and remote on driver, clock and
  // settings, so each must be constructed before its user and destroyed after it.
  VirtualTickClock clock;
  FakeSerialDriver driver;
  kova::SettingsRecord settings;
  RemoteLink remote{driver, clock, settings};
  std::vector<SendStage> stages;
  std::vector<int32_t> ticks;
};

// With every write answered, the key runs from tick 1000 to 1021: 7 ticks before the open, 3 for
// the break, 2 after each preamble byte and 7 from the key code to the end.
TEST_F(SendKeyCodeTest, ReportsEachStageAsItBeginsAndEndsSent) {
  driver.AnswerEachWrite(0x06);

  const SendResult result = Send(0x0E);

  EXPECT_TRUE(result.Ok());
  EXPECT_TRUE(remote.PortOpen);
  EXPECT_EQ(driver.Written(), "\xBC\xBC\x0E");
  // Opened on demand; the remote's answers to the preamble are read one by one.
  EXPECT_THAT(stages,
              ElementsAre(SendStage::kOpening, SendStage::kWakingUp, SendStage::kSendingSex1,
                          SendStage::kReadingAck, SendStage::kSendingSex2, SendStage::kReadingAck,
                          SendStage::kSendingKeyCode, SendStage::kSent));
  // Each stage is reported before the wait it announces.
  EXPECT_THAT(ticks, ElementsAre(1000, 1007, 1010, 1012, 1012, 1014, 1014, 1021));

  // A second key uses the open port.
  stages.clear();
  // With the port already open the opening stage is left out, so the first report is the wake-up.
  EXPECT_TRUE(Send(0x0E).Ok());
  EXPECT_EQ(stages.front(), SendStage::kWakingUp);
}

struct FailedStepCase {
  const char* name;
  SerialOp op;
  int nth;  // counted from the open
  SendStep step;
  std::string written;
};

void PrintTo(const FailedStepCase& c, std::ostream* out) { *out << c.name; }

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FailedStepTest : public SendKeyCodeTest,
                       public testing::WithParamInterface<FailedStepCase> {};

// The failure is scripted before the send, so nth counts calls from the open onward. Whatever step
// fails, the port must end closed, with SerialClose as the last call, and the bytes written show
// how far the key got.
TEST_P(FailedStepTest, NamesTheStepKeepsTheReasonAndClosesThePort) {
  const FailedStepCase& c = GetParam();
  driver.FailFrom(c.op, c.nth, "Input/output error");

  const SendResult result = Send(0x0E);

  EXPECT_EQ(result.failed, c.step);
  EXPECT_EQ(result.reason, "Input/output error");
  // The open itself succeeded, which is why the status says "Cannot use" and not "Cannot open".
  EXPECT_FALSE(result.NotOpened());
  EXPECT_EQ(FailureStatus(result, settings.CommPort),
            (StatusLines{"Cannot use COM1", "Input/output error"}));
  EXPECT_EQ(driver.Written(), c.written);
  EXPECT_FALSE(remote.PortOpen);
  EXPECT_EQ(driver.Ops().back(), "SerialClose()");
  EXPECT_NE(stages.back(), SendStage::kSent);
}

// The nth call picks the place in the sequence: the first SerialDataWaiting comes before any byte,
// the second after one 0xBC and the third after two. No answers are scripted, yet DtrAtTheEnd gets
// all three bytes out, so a silent remote does not stop a key. That row also shows that a failure
// after the key code still counts as a failed send.
INSTANTIATE_TEST_SUITE_P(
    Table, FailedStepTest,
    testing::Values(
        FailedStepCase{"LinesAfterOpening", SerialOp::kSetRts, 1, SendStep::kOpenLines, ""},
        FailedStepCase{"LinesAtTheStart", SerialOp::kFlushInput, 1, SendStep::kStartLines, ""},
        FailedStepCase{"EndOfTheBreak", SerialOp::kSetBreak, 2, SendStep::kBreak, ""},
        FailedStepCase{"StartOfTheBreak", SerialOp::kSetBreak, 1, SendStep::kBreak, ""},
        FailedStepCase{"AskingForTheAnswer", SerialOp::kDataWaiting, 1, SendStep::kDrain, ""},
        FailedStepCase{"AskingAfterTheFirstPreambleByte", SerialOp::kDataWaiting, 2,
                       SendStep::kDrain, "\xBC"},
        FailedStepCase{"AskingAfterTheSecondPreambleByte", SerialOp::kDataWaiting, 3,
                       SendStep::kDrain, "\xBC\xBC"},
        FailedStepCase{"FlushBetweenBytes", SerialOp::kFlushInput, 3, SendStep::kFlush, "\xBC"},
        FailedStepCase{"FirstPreambleByte", SerialOp::kWrite, 1, SendStep::kWriteSex1, ""},
        FailedStepCase{"SecondPreambleByte", SerialOp::kWrite, 2, SendStep::kWriteSex2, "\xBC"},
        FailedStepCase{"KeyCode", SerialOp::kWrite, 3, SendStep::kWriteKeyCode, "\xBC\xBC"},
        FailedStepCase{"DtrAtTheEnd", SerialOp::kSetDtr, 3, SendStep::kEndLines, "\xBC\xBC\x0E"}),
    [](const testing::TestParamInfo<FailedStepCase>& p) { return std::string(p.param.name); });

// The answer is scripted so that there is a byte to read after the first preamble byte. The failed
// read ends the send there, before the second one goes out.
TEST_F(SendKeyCodeTest, ReadingTheAnswerThatFailsIsALostPort) {
  driver.AnswerEachWrite(0x06);
  driver.FailFrom(SerialOp::kReadByte, 1, "Input/output error");
  EXPECT_EQ(Send(0x0E).failed, SendStep::kDrain);
  EXPECT_EQ(driver.Written(), "\xBC");
}

// A failed open ends the send at its first stage, and NotOpened tells it apart from a port lost
// later.
TEST_F(SendKeyCodeTest, APortThatCannotBeOpenedSendsNothing) {
  driver.FailOpen("Permission denied");
  const SendResult result = Send(0x0E);
  EXPECT_TRUE(result.NotOpened());
  EXPECT_EQ(result.reason, "Permission denied");
  EXPECT_THAT(stages, ElementsAre(SendStage::kOpening));
  EXPECT_TRUE(driver.Written().empty());
  EXPECT_FALSE(remote.PortOpen);
}

// The waits of a first key, in order: 0 before the open, 1 the break, 2 after
// SEX1, 3 after SEX2, 4 after the key code, 5 after DTR is dropped.
struct LateWakeCase {
  const char* name;
  int wait;
  int64_t lateSubticks;
  std::string written;
  int breaks;  // wake-up breaks sent
};

void PrintTo(const LateWakeCase& c, std::ostream* out) { *out << c.name; }

class LateWakeTest : public SendKeyCodeTest, public testing::WithParamInterface<LateWakeCase> {};

// A wait that overruns before the key code is out makes the send start again from the break. Bytes
// of the first try stay in Written: late after the second preamble byte gives two bytes, then
// three more, five in all.
TEST_P(LateWakeTest, AKeyWithAGapTooLongIsSentOnceMoreFromTheBreak) {
  const LateWakeCase& c = GetParam();
  clock.WakeLate(c.wait, c.lateSubticks);

  const SendResult result = Send(0x0E);

  EXPECT_TRUE(result.Ok());
  EXPECT_EQ(driver.Written(), c.written);
  EXPECT_EQ(std::count(stages.begin(), stages.end(), SendStage::kWakingUp), c.breaks);
  EXPECT_EQ(stages.back(), SendStage::kSent);
  EXPECT_TRUE(remote.PortOpen);
  EXPECT_FALSE(driver.Break());
  EXPECT_FALSE(driver.Dtr());
  // Every break that was started was ended before the next one.
  std::vector<std::string> breaks;
  for (const std::string& op : driver.Ops()) {
    if (op.rfind("SerialSetBreak", 0) == 0) breaks.push_back(op);
  }
  // This has to stop the test on a mismatch, since the loop below relies on pairs: even entries
  // switch the break on, odd ones off.
  ASSERT_EQ(breaks.size(), 2u * c.breaks);
  for (size_t i = 0; i < breaks.size(); ++i) {
    EXPECT_EQ(breaks[i], i % 2 == 0 ? "SerialSetBreak(1)" : "SerialSetBreak(0)") << i;
  }
}

// No answers are scripted here either, so only lateness decides the outcome. An overrun of 600
// subticks is too long between bytes, while half a tick is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, LateWakeTest,
    testing::Values(
        LateWakeCase{"BreakHeldTooLong", 1, 600, "\xBC\xBC\x0E", 2},
        LateWakeCase{"AfterTheFirstPreambleByte", 2, 600, "\xBC\xBC\xBC\x0E", 2},
        LateWakeCase{"AfterTheSecondPreambleByte", 3, 600, "\xBC\xBC\xBC\xBC\x0E", 2},
        LateWakeCase{"StoppedForSeconds", 3, 100 * VirtualTickClock::kSubticks,
                     "\xBC\xBC\xBC\xBC\x0E", 2},
        // Half a tick is still in time.
        LateWakeCase{"HalfATickLate", 3, VirtualTickClock::kSubticks / 2, "\xBC\xBC\x0E", 1},
        // Before the key nothing has been sent; once its code is out, the key
        // is whole, and sending it again would press it twice.
        LateWakeCase{"BeforeTheOpen", 0, 3 * VirtualTickClock::kSubticks, "\xBC\xBC\x0E", 1},
        LateWakeCase{"AfterTheKeyCode", 4, 600, "\xBC\xBC\x0E", 1},
        LateWakeCase{"AfterTheEnd", 5, 3 * VirtualTickClock::kSubticks, "\xBC\xBC\x0E", 1}),
    [](const testing::TestParamInfo<LateWakeCase>& p) { return std::string(p.param.name); });

// Waits are numbered across both tries. The first try uses 0 to 3 and is late at 3; the second has
// no open wait, so its break is 4 and its first preamble byte 5, late again. Wait 6 follows the
// drop of DTR, which makes seven. There is no third try.
TEST_F(SendKeyCodeTest, LateAgainTheKeyEndsAsTimingLostWithThePortStillOpen) {
  clock.WakeLate(3, 600);  // after SEX2
  clock.WakeLate(5, 700);  // after SEX1 of the second try

  const SendResult result = Send(0x0E);

  EXPECT_EQ(result.failed, SendStep::kTimingLost);
  EXPECT_FALSE(result.Ok());
  EXPECT_FALSE(result.NotOpened());
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(driver.Written(), "\xBC\xBC\xBC");  // nothing more after the second late wait
  EXPECT_EQ(std::count(stages.begin(), stages.end(), SendStage::kSent), 0);
  // The line is left as after any key, and the port stays open.
  EXPECT_TRUE(remote.PortOpen);
  EXPECT_FALSE(driver.Dtr());
  EXPECT_FALSE(driver.Break());
  EXPECT_EQ(driver.Ops().back(), "SerialSetDtr(0)");
  EXPECT_EQ(clock.Sleeps().size(), 7u);  // the end wait included
  // The first line has no value here, unlike a lost port, which names the port there.
  EXPECT_EQ(FailureStatus(result, settings.CommPort), (StatusLines{std::nullopt, "Timing lost"}));

  // The next key, in time, goes through on the same port.
  driver.ClearCalls();
  // ClearCalls empties the call list but not Written, so the three bytes of the lost key still
  // stand before the three of this one.
  EXPECT_TRUE(Send(0x0E).Ok());
  EXPECT_NE(driver.Ops().front(), "SerialOpen(1, 0, 8, 0, 1, 4800, 0, 0)");
  EXPECT_EQ(driver.Written(), "\xBC\xBC\xBC\xBC\xBC\x0E");
}

// Ports 2, 3 and 4 are named by number, while 5 gets the user defined wording.
TEST(StatusTexts, StagesAndEndingsInTheWordsOfTheStatusLines) {
  EXPECT_EQ(StageStatus(SendStage::kOpening, 3), (StatusLines{"Opening CommPort 3", "OK"}));
  EXPECT_EQ(StageStatus(SendStage::kOpening, 5),
            (StatusLines{"Opening User Defined CommPort ", "OK"}));
  EXPECT_EQ(StageStatus(SendStage::kReadingAck, 1), (StatusLines{std::nullopt, "Reading ACK"}));
  EXPECT_EQ(StageStatus(SendStage::kSent, 1), (StatusLines{std::nullopt, "OK"}));

  const SendResult notOpened{SendStep::kOpen, 13, "Permission denied"};
  EXPECT_EQ(FailureStatus(notOpened, 2), (StatusLines{"Cannot open COM2", "Permission denied"}));
  EXPECT_EQ(FailureStatus(notOpened, 5),
            (StatusLines{"Cannot open User Defined Port", "Permission denied"}));
  // The reason is longer than the status line takes, so it is cut after 29 characters, in the
  // middle of "good".
  const SendResult lost{SendStep::kWriteKeyCode, 5,
                        "Input/output error, and a good deal more besides"};
  EXPECT_EQ(FailureStatus(lost, 4),
            (StatusLines{"Cannot use COM4", "Input/output error, and a goo"}));
  EXPECT_EQ(FailureStatus(lost, 5).line1, "Cannot use User Defined Port");
  // A result without a failure leaves both lines without a value.
  EXPECT_EQ(FailureStatus(SendResult{}, 1), StatusLines{});
  EXPECT_EQ(PressingText("TV"), "Pressing: TV");
}

}  // namespace
}  // namespace kova::link

namespace kova::link {
namespace {

// A result without a failure gives an empty text, and an empty device name is replaced by "the
// port". Lost timing has its own sentence, because there is no system reason to quote.
TEST(PortProblemText, NamesTheDeviceTheReasonAndWhatToDo) {
  EXPECT_EQ(PortProblemText("/dev/ttyUSB0", SendResult{}), "");
  EXPECT_EQ(PortProblemText("/dev/ttyUSB0",
                            SendResult{SendStep::kOpen, ENOENT, "No such file or directory"}),
            "cannot open /dev/ttyUSB0: No such file or directory");
  const std::string denied =
      PortProblemText("/dev/ttyS9", SendResult{SendStep::kOpen, EACCES, "Permission denied"});
  // Only the start of the text and the word dialout are checked, so the rest of the advice in the
  // parentheses can be reworded without breaking this test.
  EXPECT_EQ(denied.rfind("cannot open /dev/ttyS9: Permission denied (", 0), 0u) << denied;
  EXPECT_NE(denied.find("dialout"), std::string::npos);
  EXPECT_EQ(PortProblemText("", SendResult{SendStep::kWriteKeyCode, EIO, "Input/output error"}),
            "cannot use the port: Input/output error");
  EXPECT_EQ(PortProblemText("/dev/ttyUSB0", SendResult{SendStep::kTimingLost, 0, ""}),
            "timing lost on /dev/ttyUSB0: the key may not have reached the remote");
}

}  // namespace
}  // namespace kova::link
