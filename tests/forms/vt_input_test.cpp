/*
 * Feeds byte strings, as a terminal would send them, to a VtInputDecoder and compares the key and
 * mouse events that come out. Most of the work is table-driven: a row of bytes and expected events
 * goes through Decode twice, whole and byte by byte, and both sides are compared as text made by
 * Describe. The tests at the end drive Feed, Expire and Deadline by hand, because there the time
 * matters. Time is just the number passed in, so nothing sleeps. Feed brings bytes and a moment;
 * Expire says that the line was silent up to a moment, and settles what was left waiting.
 */
#include "forms/term/vt_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace forms::term {
namespace {

using Action = InputEvent::MouseAction;
constexpr int kShift = shift::kShift;
constexpr int kCtrl = shift::kCtrl;
constexpr int kAlt = shift::kAlt;

// Text makes events comparable and a failed match readable. The arrival time is left out, so tests
// that care about it must look at timeMs themselves.
std::string Describe(const InputEvent& e) {
  switch (e.kind) {
    case InputEvent::Kind::kKey:
      return "key " + std::to_string(e.keyCode) + " ch " + std::to_string(e.ch) + " shift " +
             std::to_string(e.shiftState);
    case InputEvent::Kind::kMouse:
      return "mouse " + std::to_string(static_cast<int>(e.action)) + " button " +
             std::to_string(e.button) + " at " + std::to_string(e.col) + "," +
             std::to_string(e.row) + " shift " + std::to_string(e.shiftState);
    default:
      return "kind " + std::to_string(static_cast<int>(e.kind));
  }
}

// An expected key goes through the same Describe as a decoded one, so a change of the text format
// cannot break the comparison. Characters are code page 437 bytes, hence the cast: 0xDB stands for
// 219 and not for a negative number.
std::string K(int code, int ch = 0, int shift = 0) {
  return Describe(InputEvent::Key(code, static_cast<uint8_t>(ch), shift));
}
// Columns and rows count from 0 here, while the byte sequences count from 1.
std::string M(Action action, int button, int col, int row, int shift = 0) {
  return Describe(InputEvent::Mouse(action, button, col, row, shift));
}

// Takes the events out of the decoder, so a second call on the same decoder returns just what has
// come since.
std::vector<std::string> Drain(VtInputDecoder& d) {
  std::vector<std::string> out;
  while (d.HasEvent()) out.push_back(Describe(d.NextEvent()));
  return out;
}

// All bytes at once, and once more one byte a read (all at the same moment,
// so no time-out falls between them); then the time-out for what is left.
std::vector<std::string> Decode(const std::string& bytes, bool byteWise = false) {
  VtInputDecoder d;
  if (byteWise) {
    // The view points at the loop's own copy of one byte, which is gone after the round. The
    // decoder therefore has to keep unfinished bytes itself, not the view.
    for (char c : bytes) d.Feed(std::string_view(&c, 1), 0);
  } else {
    d.Feed(bytes, 0);
  }
  // Everything was fed at moment 0, so this is ten seconds of silence. It must come after the last
  // byte: earlier, it would cut a sequence in two.
  d.Expire(10000);
  return Drain(d);
}

// One row of a table. An empty events list means that the bytes must give nothing at all. The
// bytes are a std::string because a zero byte is valid input; such a row needs the length given,
// as CtrlSpace does, since a plain literal would end at the zero.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> events;
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the raw bytes of the row.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The name becomes part of the test's name, so it must be unique within its table and made of
// letters and digits. Two tables may share one, as ShiftTab does, because the prefix of the
// instantiation tells them apart.
std::string CaseName(const ::testing::TestParamInfo<Case>& param) { return param.param.name; }

// One fixture serves all the tables below; each of them is instantiated under a prefix of its own.
class DecoderTable : public ::testing::TestWithParam<Case> {};

// Both runs must give the same events: where a read happens to end must not change what a key
// means.
TEST_P(DecoderTable, DecodesWholeAndSplitAcrossReads) {
  const Case& c = GetParam();
  EXPECT_THAT(Decode(c.bytes), ::testing::ElementsAreArray(c.events)) << "all at once";
  EXPECT_THAT(Decode(c.bytes, true), ::testing::ElementsAreArray(c.events)) << "byte by byte";
}

// The modifier parameter is 1 plus a sum of bits: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta. So 5 is 1 + 4,
// Ctrl; 8 is 1 + 7, all three; 9 is 1 + 8, Meta alone, which leaves a plain key. A second ESC in
// front adds Alt to whatever modifiers the sequence itself carries.
const Case kArrows[] = {
    {"CsiUp", "\x1b[A", {K(key::kUp)}},
    {"CsiDownRightLeft", "\x1b[B\x1b[C\x1b[D", {K(key::kDown), K(key::kRight), K(key::kLeft)}},
    {"Ss3Up", "\x1bOA", {K(key::kUp)}},
    {"Ss3Left", "\x1bOD", {K(key::kLeft)}},
    {"CtrlUp", "\x1b[1;5A", {K(key::kUp, 0, kCtrl)}},
    {"ShiftLeft", "\x1b[1;2D", {K(key::kLeft, 0, kShift)}},
    {"AltRight", "\x1b[1;3C", {K(key::kRight, 0, kAlt)}},
    {"AllModifiersDown", "\x1b[1;8B", {K(key::kDown, 0, kShift | kAlt | kCtrl)}},
    {"MetaBitIgnored", "\x1b[1;9A", {K(key::kUp)}},
    {"Ss3WithModifier", "\x1bO5C", {K(key::kRight, 0, kCtrl)}},
    {"RxvtShiftUp", "\x1b[a", {K(key::kUp, 0, kShift)}},
    {"RxvtCtrlDown", "\x1bOb", {K(key::kDown, 0, kCtrl)}},
    {"AltUpAsEscPrefix", "\x1b\x1b[A", {K(key::kUp, 0, kAlt)}},
    {"AltCtrlUpAsEscPrefix", "\x1b\x1b[1;5A", {K(key::kUp, 0, kAlt | kCtrl)}},
};
INSTANTIATE_TEST_SUITE_P(Arrows, DecoderTable, ::testing::ValuesIn(kArrows), CaseName);

// The numbers before the tilde have gaps: F5 is 15 but F6 is 17, and F10 is 21 but F11 is 23, so
// they cannot be computed from the key code by one offset. In the rxvt forms the final byte
// carries the modifier instead of a parameter: ^ is Ctrl, $ is Shift, @ is both.
const Case kFunctionKeys[] = {
    {"XtermF1ToF4",
     "\x1bOP\x1bOQ\x1bOR\x1bOS",
     {K(key::kF1), K(key::kF1 + 1), K(key::kF1 + 2), K(key::kF1 + 3)}},
    {"XtermF5ToF12",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {K(key::kF1 + 4), K(key::kF1 + 5), K(key::kF1 + 6), K(key::kF1 + 7), K(key::kF1 + 8),
      K(key::kF1 + 9), K(key::kF1 + 10), K(key::kF1 + 11)}},
    {"XtermShiftF1", "\x1b[1;2P", {K(key::kF1, 0, kShift)}},
    {"XtermCtrlF5", "\x1b[15;5~", {K(key::kF1 + 4, 0, kCtrl)}},
    {"XtermAltF12", "\x1b[24;3~", {K(key::kF1 + 11, 0, kAlt)}},
    {"Vt220F1ToF4",
     "\x1b[11~\x1b[12~\x1b[13~\x1b[14~",
     {K(key::kF1), K(key::kF1 + 1), K(key::kF1 + 2), K(key::kF1 + 3)}},
    {"LinuxConsoleF1ToF5",
     "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {K(key::kF1), K(key::kF1 + 1), K(key::kF1 + 2), K(key::kF1 + 3), K(key::kF1 + 4)}},
    {"LinuxConsoleF6", "\x1b[17~", {K(key::kF1 + 5)}},
    {"RxvtCtrlF1", "\x1b[11^", {K(key::kF1, 0, kCtrl)}},
    {"RxvtShiftInsert", "\x1b[2$", {K(key::kInsert, 0, kShift)}},
    {"RxvtCtrlShiftPageUp", "\x1b[5@", {K(key::kPageUp, 0, kCtrl | kShift)}},
    {"OldSs3ShiftF1", "\x1bO2P", {K(key::kF1, 0, kShift)}},
};
INSTANTIATE_TEST_SUITE_P(FunctionKeys, DecoderTable, ::testing::ValuesIn(kFunctionKeys), CaseName);

// Several terminals' forms of the same key must end in one key code. Keys that also type something
// carry their character, even Tab with Shift; a keypad star has no key code, so it arrives as code
// 0 with its character.
const Case kEditingKeys[] = {
    {"HomeEndCsi", "\x1b[H\x1b[F", {K(key::kHome), K(key::kEnd)}},
    {"HomeEndSs3", "\x1bOH\x1bOF", {K(key::kHome), K(key::kEnd)}},
    {"HomeEndVt220", "\x1b[1~\x1b[4~", {K(key::kHome), K(key::kEnd)}},
    {"HomeEndRxvt", "\x1b[7~\x1b[8~", {K(key::kHome), K(key::kEnd)}},
    {"CtrlHome", "\x1b[1;5H", {K(key::kHome, 0, kCtrl)}},
    {"InsertDeletePages",
     "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
     {K(key::kInsert), K(key::kDelete), K(key::kPageUp), K(key::kPageDown)}},
    {"ShiftDelete", "\x1b[3;2~", {K(key::kDelete, 0, kShift)}},
    {"ShiftTab", "\x1b[Z", {K(key::kTab, 9, kShift)}},
    {"KeypadEnter", "\x1bOM", {K(key::kEnter, '\r')}},
    {"KeypadDigitAndStar", "\x1bOq\x1bOj", {K(key::k0 + 1, '1'), K(0, '*')}},
};
INSTANTIATE_TEST_SUITE_P(EditingKeys, DecoderTable, ::testing::ValuesIn(kEditingKeys), CaseName);

// In the u form the first number is a character code and the second the modifiers: 97;2 is 'a'
// with Shift and gives 'A', while Ctrl or Alt leaves the character 0 on letters and digits. After
// a colon comes the event type, 1 for press and 3 for release. The 27;modifiers;code~ form has the
// two numbers the other way round. A letter after a dropped sequence shows that exactly the
// sequence was consumed.
const Case kCsiU[] = {
    {"CtrlA", "\x1b[97;5u", {K(key::kA, 0, kCtrl)}},
    {"ShiftA", "\x1b[97;2u", {K(key::kA, 'A', kShift)}},
    {"PlainA", "\x1b[97u", {K(key::kA, 'a')}},
    {"ShiftEnter", "\x1b[13;2u", {K(key::kEnter, '\r', kShift)}},
    {"Escape", "\x1b[27u", {K(key::kEscape, 27)}},
    {"AltBackspace", "\x1b[127;3u", {K(key::kBackspace, 0, kAlt)}},
    {"ShiftTab", "\x1b[9;2u", {K(key::kTab, 9, kShift)}},
    {"CtrlDigit", "\x1b[50;5u", {K(key::k0 + 2, 0, kCtrl)}},
    {"PressEventTypeKept", "\x1b[98;1:1u", {K(key::kA + 1, 'b')}},
    {"ReleaseEventDropped", "\x1b[97;5:3ux", {K(key::kA + 23, 'x')}},
    {"UnicodeCharacter", "\x1b[233u", {K(0, 0x82)}},
    {"FunctionalKeyUnknownDropped", "\x1b[57399uy", {K(key::kA + 24, 'y')}},
    {"ModifyOtherKeysCtrlA", "\x1b[27;5;97~", {K(key::kA, 0, kCtrl)}},
    {"ModifyOtherKeysShiftEnter", "\x1b[27;2;13~", {K(key::kEnter, '\r', kShift)}},
    {"ModifyOtherKeysCtrlShiftOne", "\x1b[27;6;49~", {K(key::k0 + 1, 0, kCtrl | kShift)}},
    {"ModifyOtherKeysCapitalLetter", "\x1b[27;2;65~", {K(key::kA, 'A', kShift)}},
};
INSTANTIATE_TEST_SUITE_P(CsiU, DecoderTable, ::testing::ValuesIn(kCsiU), CaseName);

// Control bytes 1 to 26 are Ctrl with a letter, so 3 is kA + 2, except 8, 9 and 13, which are
// Backspace, Tab and Enter. Byte 10 is not among the exceptions and stays Ctrl+J. Some literals
// are split in two because a hex escape takes every hex digit that follows: "\x1cb" would be one
// escape, not byte 0x1C and a 'b'.
const Case kPlainKeys[] = {
    {"LowerLetter", "a", {K(key::kA, 'a')}},
    {"ShiftLetter", "Z", {K(key::kA + 25, 'Z', kShift)}},
    {"Digits", "09", {K(key::k0, '0'), K(key::k0 + 9, '9')}},
    {"Space", " ", {K(key::kSpace, ' ')}},
    {"Punctuation", "!", {K(0, '!')}},
    {"CtrlLetters",
     "\x01\x03\x1a",
     {K(key::kA, 0, kCtrl), K(key::kA + 2, 0, kCtrl), K(key::kA + 25, 0, kCtrl)}},
    {"CtrlJIsNotEnter", "\n", {K(key::kA + 9, 0, kCtrl)}},
    {"CtrlSpace", std::string(1, '\0'), {K(key::kSpace, 0, kCtrl)}},
    {"EnterTab", "\r\t", {K(key::kEnter, '\r'), K(key::kTab, 9)}},
    {"BackspaceBothForms", "\x7f\x08", {K(key::kBackspace, 8), K(key::kBackspace, 8)}},
    {"CtrlBackslashIgnored",
     "\x1c"
     "b",
     {K(key::kA + 1, 'b')}},
    {"AltLetter", "\x1bx", {K(key::kA + 23, 0, kAlt)}},
    {"AltShiftLetter", "\x1bX", {K(key::kA + 23, 0, kAlt | kShift)}},
    {"AltCtrlLetter", "\x1b\x01", {K(key::kA, 0, kAlt | kCtrl)}},
    {"AltBackspace", "\x1b\x7f", {K(key::kBackspace, 0, kAlt)}},
    {"AltDigit",
     "\x1b"
     "5",
     {K(key::k0 + 5, 0, kAlt)}},
};
INSTANTIATE_TEST_SUITE_P(PlainKeys, DecoderTable, ::testing::ValuesIn(kPlainKeys), CaseName);

// Bytes left waiting when the input stops: settled by the time-out.
const Case kTimeOuts[] = {
    {"LoneEscIsEsc", "\x1b", {K(key::kEscape, 27)}},
    {"TwoEscs", "\x1b\x1b", {K(key::kEscape, 27), K(key::kEscape, 27)}},
    {"AltBracketMeansNothing", "\x1b[", {}},
    {"AltShiftO", "\x1bO", {K('O', 0, kAlt | kShift)}},
    {"UnfinishedCsiDropped", "\x1b[1;5", {}},
    {"UnfinishedUtf8Dropped", "\xe2\x96", {}},
};
// The rows that expect a key rest on the Expire at the end of Decode; without it the ESC would
// still be waiting and no event would come.
INSTANTIATE_TEST_SUITE_P(TimeOuts, DecoderTable, ::testing::ValuesIn(kTimeOuts), CaseName);

// UTF-8 is decoded and then mapped to code page 437: C3 A9 is U+00E9 and becomes 0x82. A glyph may
// land in the control range: U+263A becomes character 1 with key code 0, which must stay distinct
// from byte 1, Ctrl+A. Malformed input is dropped, but the byte that breaks a character off is
// read afresh, so the 'a' after a lone C3 still counts.
const Case kText[] = {
    {"Utf8ToCp437",
     "\xc3\xa9\xc3\xbc\xe2\x96\x88\xe2\x88\x99",
     {K(0, 0x82), K(0, 0x81), K(0, 0xDB), K(0, 0xF9)}},
    {"GlyphsOfTheControlRange", "\xe2\x98\xba\xe2\x96\xba", {K(0, 0x01), K(0, 0x10)}},
    {"NoCp437FormDropped",
     "\xe2\x82\xac"
     "a\xf0\x9f\x98\x80",
     {K(key::kA, 'a')}},
    {"AltWithCharacterWithoutKeyMeansNothing", "\x1b\xc3\xa9\x1b!", {}},
    {"StrayContinuationByte",
     "\x80"
     "a",
     {K(key::kA, 'a')}},
    {"InvalidLeadByte",
     "\xff\xfe"
     "a",
     {K(key::kA, 'a')}},
    {"LeadWithoutContinuation",
     "\xc3"
     "a",
     {K(key::kA, 'a')}},
    {"TruncatedThreeByte",
     "\xe2\x96"
     "x",
     {K(key::kA + 23, 'x')}},
    {"OverlongSlash",
     "\xc0\xaf"
     "a",
     {K(key::kA, 'a')}},
    {"OverlongThreeByte",
     "\xe0\x80\xaf"
     "a",
     {K(key::kA, 'a')}},
    {"Surrogate",
     "\xed\xa0\x80"
     "a",
     {K(key::kA, 'a')}},
    {"BeyondUnicode",
     "\xf4\x90\x80\x80"
     "a",
     {K(key::kA, 'a')}},
    {"InvalidThenSequence", "\xc3\x1b[A", {K(key::kUp)}},
    // What xterm's eight-bit Meta sends for Meta+X: a letter of its own
    // (dropped, no code page 437 form) on keyboards that have it, never Alt+X.
    {"EightBitMetaIsNoAlt", "\xc3\xb8\xf8", {}},
};
INSTANTIATE_TEST_SUITE_P(Text, DecoderTable, ::testing::ValuesIn(kText), CaseName);

// 203 bytes in all. It must be defined before kDropped, which copies it: both are initialized at
// run time, in the order they stand in.
const std::string kLongCsi = "\x1b[" + std::string(200, '1') + "~";

// Nearly every row ends in an ordinary key, which proves that the decoder swallowed the unwanted
// bytes and no more. An old mouse report takes three raw bytes after its M, here " !!". An ESC or
// a carriage return inside a sequence drops what came before and is then read for itself. In
// "\030b" the octal escape stops after three digits, so the 'b' is a key of its own.
const Case kDropped[] = {
    {"UnknownCsiFinal", "\x1b[99Xa", {K(key::kA, 'a')}},
    {"UnknownTildeNumber", "\x1b[99~a", {K(key::kA, 'a')}},
    {"DeviceAttributesReply", "\x1b[?1;2cb", {K(key::kA + 1, 'b')}},
    {"SecondaryAttributesReply", "\x1b[>0;95;0cb", {K(key::kA + 1, 'b')}},
    {"IntermediateByte", "\x1b[1 qb", {K(key::kA + 1, 'b')}},
    {"ParameterAfterIntermediate", "\x1b[1 2qb", {K(key::kA + 1, 'b')}},
    {"UnknownSs3", "\x1bO~b", {K(key::kA + 1, 'b')}},
    {"FocusReports", "\x1b[I\x1b[Ob", {K(key::kA + 1, 'b')}},
    {"OverlongSequence", kLongCsi + "b", {K(key::kA + 1, 'b')}},
    {"BrokenByEsc", "\x1b[1;\x1b[B", {K(key::kDown)}},
    {"BrokenByControl", "\x1b[12\rb", {K(key::kEnter, '\r'), K(key::kA + 1, 'b')}},
    {"X10MouseIgnored", "\x1b[M !!a", {K(key::kA, 'a')}},
    {"HugeNumbers", "\x1b[99999999999999;99999999999999Ab", {K(key::kA + 1, 'b')}},
    {"OscEndedByBel", "\x1b]0;title\ab", {K(key::kA + 1, 'b')}},
    {"OscEndedBySt", "\x1b]11;rgb:0000/0000/0000\x1b\\b", {K(key::kA + 1, 'b')}},
    {"ApcAndPm", "\x1b_app\x1b\\\x1b^pm\ab", {K(key::kA + 1, 'b')}},
    {"StringBrokenOffByEsc", "\x1b]52;c;abc\x1b[A", {K(key::kUp)}},
    {"StringCancelled", "\x1b]0;x\030b", {K(key::kA + 1, 'b')}},
    {"AltBracketTypedByHand", "\x1b]", {}},
    // Alt (ESC ESC) with a key that is only a character: no key code to
    // carry the Alt, so nothing.
    {"AltKeypadStar", "\x1b\x1bOjb", {K(key::kA + 1, 'b')}},
    {"AltKeypadMinusWithModifier", "\x1b\x1bO2nb", {K(key::kA + 1, 'b')}},
    {"AltCsiUAccented", "\x1b\x1b[233ub", {K(key::kA + 1, 'b')}},
    {"AltModifyOtherKeysPlus", "\x1b\x1b[27;1;43~b", {K(key::kA + 1, 'b')}},
    {"CtrlCsiUAccented", "\x1b[233;5ub", {K(key::kA + 1, 'b')}},
};
INSTANTIATE_TEST_SUITE_P(Dropped, DecoderTable, ::testing::ValuesIn(kDropped), CaseName);

// The button number is a sum: the low two bits give the button, 4 is Shift, 8 Alt, 16 Ctrl, 32
// motion and 64 the wheel. So 52 is 32 + 16 + 4, a left drag with Ctrl and Shift, and 35 is 32 +
// 3, motion with no button. A final M is a press, m a release. Positions are checked against 80 by
// 25: a press outside is dropped, but a drag or release outside is moved to the edge, so 100;30
// gives 79,24 and a button held down still gets its release.
const Case kMouse[] = {
    {"LeftPressRelease",
     "\x1b[<0;10;5M\x1b[<0;10;5m",
     {M(Action::kPress, mouse::kLeft, 9, 4), M(Action::kRelease, mouse::kLeft, 9, 4)}},
    {"RightPressAtCorner", "\x1b[<2;1;1M", {M(Action::kPress, mouse::kRight, 0, 0)}},
    {"MiddlePressAtFarCorner", "\x1b[<1;80;25M", {M(Action::kPress, mouse::kMiddle, 79, 24)}},
    {"LeftDrag", "\x1b[<32;11;5M", {M(Action::kDrag, mouse::kLeft, 10, 4)}},
    {"RightDrag", "\x1b[<34;12;6M", {M(Action::kDrag, mouse::kRight, 11, 5)}},
    {"MoveWithoutButton", "\x1b[<35;3;4M", {M(Action::kMove, 0, 2, 3)}},
    {"WheelUpDown",
     "\x1b[<64;5;6M\x1b[<65;5;6M",
     {M(Action::kWheelUp, 0, 4, 5), M(Action::kWheelDown, 0, 4, 5)}},
    {"ShiftClick", "\x1b[<4;2;2M", {M(Action::kPress, mouse::kLeft, 1, 1, kShift)}},
    {"AltClick", "\x1b[<8;2;2M", {M(Action::kPress, mouse::kLeft, 1, 1, kAlt)}},
    {"CtrlWheel", "\x1b[<80;2;2M", {M(Action::kWheelUp, 0, 1, 1, kCtrl)}},
    {"CtrlShiftDrag", "\x1b[<52;2;2M", {M(Action::kDrag, mouse::kLeft, 1, 1, kShift | kCtrl)}},
    {"PressOutsideScreenDropped", "\x1b[<0;81;5M\x1b[<0;5;26Ma", {K(key::kA, 'a')}},
    // Button code 3 is a release that does not say which button: in the SGR
    // release form it is one, with button 0; as a press it means nothing.
    {"ReleaseWithoutItsButton", "\x1b[<3;10;5m", {M(Action::kRelease, 0, 9, 4)}},
    {"PressOfNoButtonDropped", "\x1b[<3;10;5Ma", {K(key::kA, 'a')}},
    {"ReleaseOutsidePulledToEdge", "\x1b[<0;100;30m", {M(Action::kRelease, mouse::kLeft, 79, 24)}},
    {"DragOutsidePulledToEdge", "\x1b[<32;200;3M", {M(Action::kDrag, mouse::kLeft, 79, 2)}},
    {"HorizontalWheelDropped", "\x1b[<66;5;5Ma", {K(key::kA, 'a')}},
    {"ExtraButtonsDropped", "\x1b[<128;5;5Ma", {K(key::kA, 'a')}},
    {"MissingCoordinateDropped", "\x1b[<0;10Ma", {K(key::kA, 'a')}},
    {"ZeroCoordinateDropped", "\x1b[<0;0;5Ma", {K(key::kA, 'a')}},
};
INSTANTIATE_TEST_SUITE_P(Mouse, DecoderTable, ::testing::ValuesIn(kMouse), CaseName);

// Pasted text presses nothing, not even its blanks and line ends; what
// follows the paste is typed again.
const Case kPaste[] = {
    {"PastedTextGivesNothing", "\x1b[200~hello world\x1b[201~x", {K(key::kA + 23, 'x')}},
    {"ControlCharactersInPasteDropped", "\x1b[200~a\r\x1b\tb \x1b[201~\r", {K(key::kEnter, '\r')}},
    {"SequencesInPasteDoNothing", "\x1b[200~\x1b[3~\x1b[A\x1b[201~", {}},
    {"Utf8InPaste", "\x1b[200~\xc3\xa9\xe2\x96\x88\x1b[201~", {}},
    {"EndMarkerSplitByUtf8", "\x1b[200~\xc3\x1b[201~a", {K(key::kA, 'a')}},
};
// In EndMarkerSplitByUtf8 the end marker follows directly on a lead byte that waits for its
// continuation. The marker must be seen all the same, or the 'a' would be swallowed as pasted
// text.
INSTANTIATE_TEST_SUITE_P(Paste, DecoderTable, ::testing::ValuesIn(kPaste), CaseName);

// The limit counts from the moment of the Feed and is inclusive: one millisecond before it nothing
// happens, exactly at it the key comes out.
TEST(VtInputDecoder, LoneEscWaitsForItsTimeOut) {
  VtInputDecoder d;
  d.Feed("\x1b", 1000);
  EXPECT_FALSE(d.HasEvent());
  EXPECT_EQ(d.Deadline(), 1000 + VtInputDecoder::kEscTimeoutMs);
  d.Expire(1000 + VtInputDecoder::kEscTimeoutMs - 1);
  EXPECT_FALSE(d.HasEvent());
  d.Expire(1000 + VtInputDecoder::kEscTimeoutMs);
  ASSERT_TRUE(d.HasEvent());
  const InputEvent e = d.NextEvent();
  EXPECT_EQ(Describe(e), K(key::kEscape, 27));
  EXPECT_EQ(e.timeMs, 1000);  // when the key came, not when it was settled
  // With nothing left waiting there is no deadline, which is reported as -1.
  EXPECT_EQ(d.Deadline(), -1);
}

// What separates Alt+X from two keys is a call of Expire between the reads, not the distance
// between the times given to Feed.
TEST(VtInputDecoder, EscFollowedSoonIsAltAfterSilenceIsTwoKeys) {
  VtInputDecoder soon;
  soon.Feed("\x1b", 0);
  soon.Feed("x", VtInputDecoder::kEscTimeoutMs - 10);
  EXPECT_THAT(Drain(soon), ::testing::ElementsAre(K(key::kA + 23, 0, kAlt)));

  VtInputDecoder late;
  late.Feed("\x1b", 0);
  late.Expire(VtInputDecoder::kEscTimeoutMs);
  late.Feed("x", VtInputDecoder::kEscTimeoutMs + 10);
  EXPECT_THAT(Drain(late), ::testing::ElementsAre(K(key::kEscape, 27), K(key::kA + 23, 'x')));

  // Read late, but nobody saw the terminal silent in between (the bytes
  // waited in its queue while the program was busy): still Alt+X.
  VtInputDecoder busy;
  busy.Feed("\x1b", 0);
  busy.Feed("x", 60000);
  EXPECT_THAT(Drain(busy), ::testing::ElementsAre(K(key::kA + 23, 0, kAlt)));
}

// Once more than the ESC has come, the longer limit applies. The Expire here lies past the limit
// of a lone ESC and must leave the sequence whole, so that the late 'A' completes Ctrl+Up.
TEST(VtInputDecoder, StartedSequenceWaitsLongerThanLoneEsc) {
  VtInputDecoder d;
  d.Feed("\x1b[1;5", 0);
  EXPECT_EQ(d.Deadline(), VtInputDecoder::kSequenceTimeoutMs);
  d.Expire(VtInputDecoder::kEscTimeoutMs + 10);
  d.Feed("A", VtInputDecoder::kEscTimeoutMs + 20);
  EXPECT_THAT(Drain(d), ::testing::ElementsAre(K(key::kUp, 0, kCtrl)));
}

// Digits and semicolons are both parameter bytes, so after 202 bytes the sequence is still open.
// The decoder has to remember that it is skipping, although it no longer holds the bytes.
TEST(VtInputDecoder, OverlongSequenceSplitAcrossReadsDroppedToItsFinalByte) {
  VtInputDecoder d;
  d.Feed("\x1b[" + std::string(100, '1'), 0);
  d.Feed(std::string(100, ';'), 1);
  EXPECT_FALSE(d.HasEvent());
  EXPECT_LT(d.Pending(), VtInputDecoder::kMaxSequence);  // not kept without bound
  // The tilde is the final byte that ends the skipping; the 'k' is the first byte to count again.
  d.Feed("~k", 2);
  EXPECT_THAT(Drain(d), ::testing::ElementsAre(K(key::kA + 10, 'k')));
}

// If the end marker is lost, the keyboard must not stay dead. After the silence the carriage
// return is Enter; without the Expire it would be one more pasted byte.
TEST(VtInputDecoder, PasteWithoutEndMarkerEndsAfterSilence) {
  VtInputDecoder d;
  d.Feed("\x1b[200~ab", 0);
  EXPECT_EQ(d.Deadline(), VtInputDecoder::kPasteTimeoutMs);
  d.Expire(VtInputDecoder::kPasteTimeoutMs);
  d.Feed("\r", VtInputDecoder::kPasteTimeoutMs + 1);
  EXPECT_THAT(Drain(d), ::testing::ElementsAre(K(key::kEnter, '\r')));
}

TEST(VtInputDecoder, HugePasteReadLateStaysPasteUpToItsEndMarker) {
  // A megabyte read in pieces minutes apart without a silence between them:
  // not one of its blanks or line ends may become a key.
  VtInputDecoder d;
  d.Feed("\x1b[200~", 0);
  // Holds what would be keys outside a paste: line ends, blanks, a tab and an arrow sequence whose
  // ESC [ also begins like the end marker.
  const std::string chunk = "some text\r\n with blanks \t\x1b[A ";
  int64_t now = 0;
  for (size_t sent = 0; sent < (1u << 20); sent += chunk.size()) {
    // The clock runs on, but Expire is not called in this test, so the paste has to stay open
    // however late the next piece is.
    now += 5000;
    d.Feed(chunk, now);
  }
  d.Feed("\x1b[201~b", now + 5000);
  EXPECT_THAT(Drain(d), ::testing::ElementsAre(K(key::kA + 1, 'b')));
}

TEST(VtInputDecoder, TerminfoSequencesWinAndTheirPrefixesWait) {
  VtInputDecoder d;
  // A terminal whose F1 is a sequence the built-in forms read otherwise, and
  // one whose key string is no CSI form at all.
  d.AddKeySequence("\x1b[11~", key::kF1 + 5);
  // Its first three bytes are also how the Linux console's function keys begin.
  d.AddKeySequence("\x1b[[Z", key::kF1 + 11, kShift);
  d.Feed("\x1b[11~\x1b[[", 0);
  // The given string beats the built-in reading of 11~, which is F1. The ESC [ [ at the end is a
  // beginning of the second string, so it stays in the decoder and gives nothing yet.
  EXPECT_THAT(Drain(d), ::testing::ElementsAre(K(key::kF1 + 5)));
  // The Z completes the kept bytes. 12~ was not given as a key string, so it keeps its built-in
  // meaning.
  d.Feed("Z\x1b[12~", 1);
  EXPECT_THAT(Drain(d), ::testing::ElementsAre(K(key::kF1 + 11, 0, kShift), K(key::kF1 + 1)));
}

// Most of a terminal's key strings are read alike by the built-in forms; the
// longest string given still wins where a shorter one given starts it, in
// whichever order they came, and strings given after decoding began count.
TEST(VtInputDecoder, TheLongestKeyStringWinsWhateverTheOrderGiven) {
  for (const bool shorterFirst : {true, false}) {
    SCOPED_TRACE(shorterFirst ? "shorter first" : "longer first");
    VtInputDecoder d;
    // Decoding starts before any string is given, so the ones added below must take effect on a
    // decoder already in use.
    d.Feed("a", 0);
    EXPECT_THAT(Drain(d), ::testing::ElementsAre(K('A', 'a')));
    // "ESC [ 1" alone would wait for more; Ctrl+Left is what the built-in
    // forms make of the longer one anyway.
    if (shorterFirst) d.AddKeySequence("\x1b[1", key::kF1 + 2);
    d.AddKeySequence("\x1b[1;5D", key::kLeft, kCtrl);
    if (!shorterFirst) d.AddKeySequence("\x1b[1", key::kF1 + 2);
    // The first sequence matches both strings and the longer wins. In the second, 'x' rules out
    // the longer one, so ESC [ 1 is a key and the 'x' another. The third matches just the short
    // string, which beats even the built-in Ctrl+Right; its remaining ";5C" is then read as three
    // typed characters.
    d.Feed("\x1b[1;5D\x1b[1x\x1b[1;5C", 1);
    EXPECT_THAT(Drain(d), ::testing::ElementsAre(K(key::kLeft, 0, kCtrl), K(key::kF1 + 2),
                                                 K('X', 'x'), K(key::kF1 + 2), K(0, ';'),
                                                 K('5', '5'), K('C', 'C', kShift)));
  }
}

// Both events are taken out after both reads, so each must have kept the time of its own Feed.
TEST(VtInputDecoder, EventsCarryTheirArrivalTime) {
  VtInputDecoder d;
  d.Feed("a", 100);
  d.Feed("\x1b[<0;1;1M", 250);
  ASSERT_TRUE(d.HasEvent());
  EXPECT_EQ(d.NextEvent().timeMs, 100);
  ASSERT_TRUE(d.HasEvent());
  EXPECT_EQ(d.NextEvent().timeMs, 250);
}

TEST(VtInputDecoder, UnfinishedControlStringLetsWhatFollowsThroughAfterItsTimeOut) {
  // Alt+] and a letter: nothing ends the string, so once it is given up the
  // letter counts; a string far too long is given up at once.
  VtInputDecoder d;
  d.Feed("\x1b]a", 0);
  EXPECT_FALSE(d.HasEvent());
  // The introducer is thrown away, but the 'a' held behind it is read again as a key.
  d.Expire(d.Deadline());
  EXPECT_THAT(Drain(d), ::testing::ElementsAre(K(key::kA, 'a')));
  // With its two introducer bytes this is longer than kMaxString, so the string is given up
  // without any Expire.
  d.Feed("\x1b]" + std::string(VtInputDecoder::kMaxString, 'x'), 1000);
  d.Feed("\x1b[A", 1000);
  EXPECT_EQ(d.Pending(), 0u);
  // Contains, not ElementsAre: the text of the abandoned string may come out as keys too, and what
  // matters is that the arrow is among them.
  EXPECT_THAT(Drain(d), ::testing::Contains(K(key::kUp)));
}

TEST(VtInputDecoder, NoiseNeverLosesStep) {
  // Every byte value, in many orders, then a known key: the decoder must come
  // back in step and deliver it.
  std::string noise;
  uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    // A linear congruential generator with a fixed seed gives the same noise on every run, so a
    // failure can be repeated. The unsigned arithmetic wraps by definition, and the byte is taken
    // from the upper half because the low bits of such a generator repeat quickly.
    seed = seed * 1103515245 + 12345;
    noise += static_cast<char>((seed >> 16) & 0xFF);
  }
  VtInputDecoder d;
  // Pieces of seven bytes cut sequences at shifting places. 20000 is 2857 times 7 plus 1, so the
  // last piece is a single byte; substr shortens it by itself.
  for (size_t i = 0; i < noise.size(); i += 7) d.Feed(noise.substr(i, 7), 0);
  d.Expire(100000);
  // Whatever the noise meant (a paste may have begun): after the time-outs
  // the next key is a key again.
  while (d.HasEvent()) d.NextEvent();
  d.Feed("\x1b[A", 200000);
  d.Expire(300000);
  // Exactly one event: the noise may leave neither a modifier that clings to the arrow nor a stray
  // key behind it.
  EXPECT_THAT(Drain(d), ::testing::ElementsAre(K(key::kUp)));
  EXPECT_EQ(d.Pending(), 0u);
}

}  // namespace
}  // namespace forms::term
