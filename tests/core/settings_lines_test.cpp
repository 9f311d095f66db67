// The settings file's lines, read and written, without a file.
#include "core/settings_lines.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "base/extended_code_item.h"
#include "base/number_rule.h"
#include "base/settings_record.h"
#include "core/settings_storage.h"

namespace kova {
namespace {

SettingsRecord Defaults() {
  SettingsRecord settings;
  ResetSettings(settings);
  return settings;
}

// Compares field by field, so a field added to SettingsRecord goes unchecked until it is added
// here, in ExpectSettings and in With.
void ExpectSettingsAlike(const SettingsRecord& a, const SettingsRecord& b) {
  EXPECT_EQ(a.CommPort, b.CommPort);
  EXPECT_EQ(a.IRQ, b.IRQ);
  EXPECT_EQ(a.BaseIOAddress, b.BaseIOAddress);
  EXPECT_EQ(a.Model, b.Model);
  EXPECT_EQ(a.BlackWhite, b.BlackWhite);
  EXPECT_EQ(a.ShowWarning, b.ShowWarning);
  EXPECT_EQ(a.DebugMode, b.DebugMode);
}

// What reading `lines` over the defaults gives.
struct Outcome {
  int code = 0;
  // Reading changes just the fields its lines name, so the record has to start from the defaults
  // for the rest to be comparable.
  SettingsRecord settings = Defaults();
  std::vector<std::string> items;
};

// Every case is read twice: as lines, and as the text of a file of those
// lines, which must read the same.
Outcome Read(const std::vector<std::string>& lines) {
  Outcome outcome;
  // Called without the optional index argument, so this run also covers callers that do not ask
  // for the failing line.
  outcome.code = ParseSettingsLines(lines, outcome.settings, outcome.items);
  std::string text;
  // Returning from inside the loop skips the comparison with the text form, because the text would
  // be cut into more lines than were passed in.
  for (const std::string& line : lines) {
    // A line with a line end in it is two lines of a file.
    if (line.find_first_of("\r\n") != std::string::npos) return outcome;
    text += line + "\r\n";
  }
  Outcome asText;
  std::size_t badLine = 0;
  std::size_t badLineOfLines = 0;
  SettingsRecord ignored = Defaults();
  std::vector<std::string> ignoredItems;
  // A second run over fresh objects, made for the failing index. Reusing the outcome would append
  // its items twice.
  ParseSettingsLines(lines, ignored, ignoredItems, &badLineOfLines);
  asText.code = ParseSettingsText(text, asText.settings, asText.items, &badLine);
  EXPECT_EQ(asText.code, outcome.code) << "as text";
  EXPECT_EQ(asText.items, outcome.items) << "as text";
  ExpectSettingsAlike(asText.settings, outcome.settings);
  // A good read leaves the index untouched, so the two are compared after an error only.
  if (outcome.code != 0) {
    EXPECT_EQ(badLine, badLineOfLines) << "as text";
  }
  return outcome;
}

// The defaults with some fields changed.
SettingsRecord With(int commPort, int irq, int base, int model, int blackWhite, int warning,
                    int debug = 0) {
  // ResetSettings is not called, so every field the checks compare has to be assigned here.
  // Arguments are plain ints to keep the tables short and are narrowed to 16 bits, so they must
  // lie within -32768 to 32767.
  SettingsRecord s;
  s.CommPort = static_cast<int16_t>(commPort);
  s.IRQ = static_cast<int16_t>(irq);
  s.BaseIOAddress = static_cast<int16_t>(base);
  s.Model = static_cast<int16_t>(model);
  s.BlackWhite = static_cast<int16_t>(blackWhite);
  s.ShowWarning = static_cast<int16_t>(warning);
  s.DebugMode = static_cast<int16_t>(debug);
  return s;
}

// Compares the same fields as ExpectSettingsAlike, but puts the input into the failure message.
void ExpectSettings(const SettingsRecord& actual, const SettingsRecord& expected,
                    const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(actual.CommPort, expected.CommPort);
  EXPECT_EQ(actual.IRQ, expected.IRQ);
  EXPECT_EQ(actual.BaseIOAddress, expected.BaseIOAddress);
  EXPECT_EQ(actual.Model, expected.Model);
  EXPECT_EQ(actual.BlackWhite, expected.BlackWhite);
  EXPECT_EQ(actual.ShowWarning, expected.ShowWarning);
  EXPECT_EQ(actual.DebugMode, expected.DebugMode);
}

struct LineCase {
  std::vector<std::string> lines;
  int code;
  SettingsRecord settings;  // checked when code is 0
};

void PrintTo(const LineCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.lines) << " -> code " << c.code;
}

class ParseSettingsLinesTest : public testing::TestWithParam<LineCase> {};

TEST_P(ParseSettingsLinesTest, GivesTheSettingsOrTheFirstErrorCode) {
  const LineCase& c = GetParam();
  std::string where;
  // Brackets keep blanks and empty lines visible in a failure: {"BW=YES", "BW=0"} shows as
  // [BW=YES][BW=0].
  for (const std::string& line : c.lines) where += "[" + line + "]";
  const Outcome outcome = Read(c.lines);
  EXPECT_EQ(outcome.code, c.code) << where;
  // Cases that expect an error leave their settings as {}, which is not a real expectation.
  if (c.code == 0) ExpectSettings(outcome.settings, c.settings, where);
}

// Written out as numbers instead of taken from ResetSettings, so a changed default shows up as a
// failure: port 1, IRQ 4, address 1016, model 6, colour screen, warning shown.
const SettingsRecord kDefaults = With(1, 4, 1016, 6, 0, -1);

// A line is judged in order: comment, then position of the "=", then name and value. That is why
// "=5" is ignored but "  =5" gives 16, its name being blanks, and why "JUNK" passes while "FOO=1"
// does not. DEBUGMODE has no code of its own and shares 16 with unknown names.
INSTANTIATE_TEST_SUITE_P(
    Comments, ParseSettingsLinesTest,
    testing::Values(
        LineCase{{";", "* COMMPORT=9", ";BW=maybe", "", "   ", "no equals sign"}, 0, kDefaults},
        // Only the first character makes a comment.
        LineCase{{"  ;comment=1"}, 16, {}}, LineCase{{" *x=1"}, 16, {}},
        // No "=", "=" first, or nothing after it: ignored.
        LineCase{{"=5", "COMMPORT=", "MODEL=", "BW", "JUNK"}, 0, kDefaults},
        // Blanks after the "=" are a value, and an empty one is wrong.
        LineCase{{"MODEL=   "}, 14, {}}, LineCase{{"COMMPORT= "}, 11, {}},
        LineCase{{"IRQ= "}, 12, {}}, LineCase{{"BASE_IO_ADDRESS= "}, 13, {}},
        LineCase{{"BW= "}, 15, {}}, LineCase{{"WARNING= "}, 18, {}},
        LineCase{{"DEBUGMODE= "}, 16, {}}, LineCase{{"CODE= "}, 17, {}}, LineCase{{"  =5"}, 16, {}},
        LineCase{{"FOO=1"}, 16, {}}, LineCase{{"COMM PORT=1"}, 16, {}}));

// Any word starting with Y or N counts, so YEAH is yes and NOPE is no, but TRUE, FALSE, ON, OFF, 1
// and 0 must match whole: "T", "TRUEX" and "01" fail. A no for BW is tested after a yes, because
// no is already the default and a skipped line would go unnoticed. DEBUGMODE can be switched on
// but not off: even NO is an error.
INSTANTIATE_TEST_SUITE_P(
    YesAndNo, ParseSettingsLinesTest,
    testing::Values(
        LineCase{{"bw = yes"}, 0, With(1, 4, 1016, 6, -1, -1)},
        LineCase{{"BW=Y"}, 0, With(1, 4, 1016, 6, -1, -1)},
        LineCase{{"BW=YEAH"}, 0, With(1, 4, 1016, 6, -1, -1)},
        LineCase{{"BW=true"}, 0, With(1, 4, 1016, 6, -1, -1)},
        LineCase{{"BW=ON"}, 0, With(1, 4, 1016, 6, -1, -1)},
        LineCase{{"BW=1"}, 0, With(1, 4, 1016, 6, -1, -1)},
        LineCase{{"BW=YES", "BW=NOPE"}, 0, kDefaults},
        LineCase{{"BW=YES", "BW=false"}, 0, kDefaults}, LineCase{{"BW=YES", "BW=0"}, 0, kDefaults},
        LineCase{{"BW=T"}, 15, {}}, LineCase{{"BW=TRUEX"}, 15, {}}, LineCase{{"BW=01"}, 15, {}},
        LineCase{{"BW=\tYES"}, 15, {}}, LineCase{{"WARNING=OFF"}, 0, With(1, 4, 1016, 6, 0, 0)},
        LineCase{{"WARNING=N", "WARNING=ON"}, 0, kDefaults}, LineCase{{"WARNING=MAYBE"}, 18, {}},
        LineCase{{"DEBUGMODE=YES"}, 0, With(1, 4, 1016, 6, 0, -1, -1)},
        LineCase{{"DEBUGMODE=1"}, 0, With(1, 4, 1016, 6, 0, -1, -1)},
        LineCase{{"DEBUGMODE=NO"}, 16, {}}, LineCase{{"DEBUGMODE=X"}, 16, {}}));

// IRQ and BASE_IO_ADDRESS switch to port 5 even when the value equals the default, as &H3F8, which
// is 1016, shows. A later COMMPORT takes the port back but keeps the IRQ: "IRQ=5" then
// "COMMPORT=2" gives port 2 with IRQ 5. IRQ=0.6 becomes 1, while 0.4 and 15.6, nearest to 0 and
// 16, are refused.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ParseSettingsLinesTest,
    testing::Values(
        LineCase{{"COMMPORT=3"}, 0, With(3, 4, 1016, 6, 0, -1)},
        // Tested as read, then rounded: 4.6 passes and is the user port.
        LineCase{{"COMMPORT=4.6"}, 0, With(5, 4, 1016, 6, 0, -1)},
        LineCase{{"COMMPORT=2.5"}, 0, With(2, 4, 1016, 6, 0, -1)}, LineCase{{"COMMPORT=0"}, 11, {}},
        LineCase{{"COMMPORT=5"}, 11, {}}, LineCase{{"COMMPORT=0.4"}, 11, {}},
        LineCase{{"COMMPORT=-1"}, 11, {}}, LineCase{{"COMMPORT=X"}, 11, {}},
        LineCase{{"COMMPORT=2X"}, 0, With(2, 4, 1016, 6, 0, -1)},
        LineCase{{"IRQ=5"}, 0, With(5, 5, 1016, 6, 0, -1)},
        LineCase{{"IRQ=15"}, 0, With(5, 15, 1016, 6, 0, -1)},
        LineCase{{"IRQ=0.6"}, 0, With(5, 1, 1016, 6, 0, -1)}, LineCase{{"IRQ=16"}, 12, {}},
        LineCase{{"IRQ=15.6"}, 12, {}}, LineCase{{"IRQ=0.4"}, 12, {}}, LineCase{{"IRQ=0"}, 12, {}},
        LineCase{{"BASE_IO_ADDRESS=&H3F8"}, 0, With(5, 4, 1016, 6, 0, -1)},
        LineCase{{"BASE_IO_ADDRESS=744"}, 0, With(5, 4, 744, 6, 0, -1)},
        LineCase{{"BASE_IO_ADDRESS=32767"}, 0, With(5, 4, 32767, 6, 0, -1)},
        LineCase{{"BASE_IO_ADDRESS=0.2"}, 13, {}}, LineCase{{"BASE_IO_ADDRESS=0"}, 13, {}},
        LineCase{{"BASE_IO_ADDRESS=32768"}, 13, {}}, LineCase{{"BASE_IO_ADDRESS=40000"}, 13, {}},
        LineCase{{"BASE_IO_ADDRESS=&HFFFF"}, 13, {}}, LineCase{{"BASE_IO_ADDRESS=1E99999"}, 13, {}},
        // Later lines win.
        LineCase{{"IRQ=5", "COMMPORT=2"}, 0, With(2, 5, 1016, 6, 0, -1)},
        LineCase{{"COMMPORT=2", "BASE_IO_ADDRESS=744"}, 0, With(5, 4, 744, 6, 0, -1)}));

// The two models are not matched alike. 6 is taken from "6X" and "6.4" as well, but 12 is refused
// as "12.0" and "&HC", although both have that value. The cases for 6 start with MODEL=12, since 6
// is the default and would otherwise prove nothing.
INSTANTIATE_TEST_SUITE_P(
    Models, ParseSettingsLinesTest,
    testing::Values(LineCase{{"MODEL=6"}, 0, kDefaults},
                    LineCase{{"MODEL=12"}, 0, With(1, 4, 1016, 12, 0, -1)},
                    LineCase{{"MODEL=12", "MODEL=6X"}, 0, kDefaults},
                    LineCase{{"MODEL=12", "MODEL=6.4"}, 0, kDefaults},
                    LineCase{{"MODEL=8"}, 14, {}}, LineCase{{"MODEL=12.0"}, 14, {}},
                    LineCase{{"MODEL=60"}, 14, {}}, LineCase{{"MODEL=6.6"}, 14, {}},
                    LineCase{{"MODEL=6E1"}, 14, {}}, LineCase{{"MODEL=&HC"}, 14, {}}));

// The first error ends the reading: what follows is not looked at.
INSTANTIATE_TEST_SUITE_P(FirstError, ParseSettingsLinesTest,
                         testing::Values(LineCase{{"BW=T", "COMMPORT=0"}, 15, {}},
                                         LineCase{{"COMMPORT=0", "BW=T"}, 11, {}}));

// MODEL=8 is the third line, so port 3 and the TV item stay, while BW=YES and the second CODE line
// leave no trace. The caller gets a partly filled record along with the error code.
TEST(ParseSettingsLinesTest, StopsAtTheFirstErrorWithWhatCameBefore) {
  const Outcome outcome = Read({"COMMPORT=3", "CODE=TV,12,A", "MODEL=8", "BW=YES", "CODE=X,1,B"});
  EXPECT_EQ(outcome.code, 14);
  EXPECT_EQ(outcome.settings.CommPort, 3);
  EXPECT_EQ(outcome.settings.BlackWhite, 0);
  EXPECT_EQ(outcome.items, std::vector<std::string>{"TV    12 A               "});
}

// The failing line is named by its place among all lines, comments and
// skipped lines counted, so that "line N" matches what an editor shows.
TEST(ParseSettingsLinesTest, NamesTheIndexOfTheFailingLineAndLeavesItAloneOtherwise) {
  const std::vector<std::string> lines = {";comment", "",         "NOEQUALS",
                                          "MODEL=12", "BW=MAYBE", "MODEL=7"};
  SettingsRecord settings = Defaults();
  std::vector<std::string> items;
  // 99 lies beyond the six lines, so an index that was never written cannot pass for a result.
  std::size_t badLine = 99;
  EXPECT_EQ(ParseSettingsLines(lines, settings, items, &badLine), 15);
  // The index counts from zero: BW=MAYBE is index 4 and the fifth line in an editor. MODEL=7 after
  // it is bad as well but is not reported.
  EXPECT_EQ(badLine, 4u);

  badLine = 99;
  EXPECT_EQ(ParseSettingsLines({"MODEL=12", "BW=NO"}, settings, items, &badLine), 0);
  EXPECT_EQ(badLine, 99u) << "a good file names no line";
}

struct CodeCase {
  const char* line;
  const char* item;  // nullptr: code 17
};

void PrintTo(const CodeCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.line) << " -> ";
  if (c.item) {
    *out << testing::PrintToString(c.item);
  } else {
    *out << "code 17";
  }
}

class CodeLineTest : public testing::TestWithParam<CodeCase> {};

TEST_P(CodeLineTest, MakesOneItemOrCode17) {
  const Outcome outcome = Read({GetParam().line});
  if (GetParam().item == nullptr) {
    EXPECT_EQ(outcome.code, 17) << GetParam().line;
    // A refused CODE line must not leave a half-made item behind.
    EXPECT_TRUE(outcome.items.empty());
  } else {
    EXPECT_EQ(outcome.code, 0) << GetParam().line;
    EXPECT_EQ(outcome.items, std::vector<std::string>{GetParam().item});
  }
}

// An item is 25 characters: device in 5, a blank, code in 2, a blank, description in 16, each
// padded with blanks or cut. SATELLITE so becomes SATEL. "A10" loses its letter to fit, but "A1"
// already has two characters and stays. The first two commas separate, later ones belong to the
// description, so "A,B" survives. A part that is missing or blank gives code 17.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodeLineTest,
    testing::Values(CodeCase{"CODE=TV,12,Living room lamp", "TV    12 LIVING ROOM LAMP"},
                    CodeCase{"CODE=SATELLITE,12,A very long description",
                             "SATEL 12 A VERY LONG DESC"},
                    // Codes are kept whole: the manual's "A" form gives its
                    // digits, any other longer code is refused.
                    CodeCase{"CODE=TV,A10,Lamp", "TV    10 LAMP            "},
                    CodeCase{"code=tv, a07 ,x", "TV    07 X               "},
                    CodeCase{"CODE=TV,A1,X", "TV    A1 X               "},
                    CodeCase{"CODE=TV,123,X", nullptr}, CodeCase{"CODE=TV,AB1,X", nullptr},
                    CodeCase{"CODE=TV,A100,X", nullptr}, CodeCase{"CODE=TV,B10,X", nullptr},
                    CodeCase{"CODE=TV,12,A,B", "TV    12 A,B             "},
                    CodeCase{" code = vcr , 5 , play  it ", "VCR   5  PLAY  IT        "},
                    CodeCase{"CODE=TV,12", nullptr}, CodeCase{"CODE=TV,,X", nullptr},
                    CodeCase{"CODE=,12,X", nullptr}, CodeCase{"CODE=TV", nullptr},
                    CodeCase{"CODE=TV,", nullptr}, CodeCase{"CODE=TV,12,", nullptr},
                    CodeCase{"CODE=TV,12,   ", nullptr}, CodeCase{"CODE=TV, ,X", nullptr},
                    CodeCase{"CODE= ,12,X", nullptr}, CodeCase{"CODE=,", nullptr}));

// The items are not sorted: VCR stays ahead of AMP, and the BW line between them makes no
// difference.
TEST(CodeLineTest, KeepsTheFileOrder) {
  const Outcome outcome = Read({"CODE=VCR,2,B", "BW=YES", "CODE=AMP,1,A"});
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.items,
            (std::vector<std::string>{"VCR   2  B               ", "AMP   1  A               "}));
}

// The text of a file is cut where the file's lines are cut, whatever its
// line ends: a bad line is found at the same index, with the same text.
TEST(ParseSettingsTextTest, CutsLinesAsTheFileLinesAreCut) {
  // The texts mix \r\n, lone \n, lone \r and \r\r\n, with and without an end after the last line,
  // and include the empty text. Several have a bad line late, so one wrong cut before it would
  // shift the reported index.
  const std::vector<std::string> texts = {
      "BW=YES\r\nCODE=TV,1,A\r\nMODEL=7\r\n",
      "BW=YES\nCODE=TV,1,A\nMODEL=7",
      "BW=YES\rCODE=TV,1,A\r\r\nMODEL=7\r",
      "\r\n\n\rCODE=TV,1,A\n\r\nBW=MAYBE\n",
      "CODE=TV,1,A\r\r\n\n;x\r*y\nCODE=VCR,2,B\r\nCODE=x",
      "",
      "\n",
      "MODEL=12",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    SettingsRecord a = Defaults();
    SettingsRecord b = Defaults();
    std::vector<std::string> aItems, bItems;
    std::size_t aBad = 99, bBad = 99;
    std::string badText = "none";
    // SplitLines sets the expected cut. ParseSettingsText gets the uncut text and has to arrive at
    // the same code, items, settings and index.
    const std::vector<std::string> lines = SplitLines(text);
    const int aCode = ParseSettingsLines(lines, a, aItems, &aBad);
    const int bCode = ParseSettingsText(text, b, bItems, &bBad, &badText);
    EXPECT_EQ(bCode, aCode);
    EXPECT_EQ(bItems, aItems);
    ExpectSettingsAlike(b, a);
    EXPECT_EQ(bBad, aBad);
    // The index is used only after an error. After a good read aBad is still 99, which would be
    // outside the lines, and badText must still be "none".
    EXPECT_EQ(badText, aCode != 0 ? lines[aBad] : "none");
  }
}

// Whatever the bytes, the reader ends with 0 or one of its own codes.
TEST(ParseSettingsLinesTest, HostileLinesEndInOneOfTheFilesCodes) {
  // All 256 byte values in one line, with NUL, CR and LF among them. Because of the line ends Read
  // checks this one as lines only.
  std::string binary;
  for (int c = 0; c < 256; ++c) binary += static_cast<char>(c);
  const std::vector<std::vector<std::string>> files = {
      {binary},
      {std::string("BW\0=YES", 7)},
      {std::string("BW=\0YES", 7)},
      {std::string("COMMPORT=2\0", 11)},
      {std::string(100000, 'X')},
      {std::string(100000, '=')},
      {"CODE=TV,12," + std::string(100000, 'A')},
      {"BW=" + std::string(100000, 'Y')},
      {"COMMPORT=" + std::string(100000, '1')},
      {"\xFF\xFE=\x80"},
  };
  for (const auto& lines : files) {
    const Outcome outcome = Read(lines);
    EXPECT_TRUE(outcome.code == 0 || (outcome.code >= 11 && outcome.code <= 18))
        << outcome.code << " for a line of " << lines[0].size();
    // Items are cut to fixed columns, so even a description of 100000 letters gives 25 characters.
    for (const std::string& item : outcome.items) EXPECT_EQ(item.size(), 25u);
  }
  // The NUL counts as part of the name, so this is an unknown directive and not BW.
  EXPECT_EQ(Read({std::string("BW\0=YES", 7)}).code, 16);
  // The line starts with "=", so it is ignored whatever its length.
  EXPECT_EQ(Read({std::string(100000, '=')}).code, 0);
  EXPECT_EQ(Read({"CODE=TV,12," + std::string(100000, 'A')}).items,
            std::vector<std::string>{"TV    12 AAAAAAAAAAAAAAAA"});
  // A number of 100000 digits has to be refused as a bad port and must not wrap into the valid
  // range.
  EXPECT_EQ(Read({"COMMPORT=" + std::string(100000, '1')}).code, 11);
}

// A fixed moment makes the stamps comparable as text. Month, day, hour, minute and second are
// below ten, so missing zero padding would show. tm_year counts from 1900 and tm_mon from 0, so
// this prints as 03-07-2024 09:05:03.
std::tm FixedTime() {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;  // March
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  return t;
}

// The second entry carries the creation stamp for FixedTime. A test that writes at another time
// has to replace header[1].
const std::vector<std::string> kHeader = {
    ";",
    ";KOVA.INI File Created: 03-07-2024 09:05:03",
    ";",
    "; All Lines prefixed with ; are ignored",
    "; Program Options",
    "; ---------------",
    "; CommPort=1,2,3 OR 4  DEFAULT=1",
    "; Model=6 or 12        DEFAULT=6",
    "; BW=YES or NO         DEFAULT=NO (Colour)",
    "; WARNING=YES or NO    DEFAULT=YES",
    ";",
};

// Written even when there are no codes. It has no closing ";" line, so the expected lists add that
// with the part that follows.
const std::vector<std::string> kCodesHeader = {
    ";",
    "; Extended Remote Codes",
    "; ---------------------",
    ";",
    "; The codes applicable to your I/R devices can be found in your",
    "; your remote control's manual.  These codes range from A10 - 78",
};

// Lets an expected file be put together from shared and test-specific blocks, kept in the order
// given.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Port 5 gets no CommPort line; the IRQ and Base_IO_Address lines stand for it, because reading
// either one selects port 5. The item is split back into its three columns and written with
// commas.
TEST(SettingsFileLinesTest, WritesTheUserDefinedPortBlockAndTheCodes) {
  const SettingsRecord settings = With(5, 7, 744, 12, -1, 0);
  const std::vector<std::string> items = {ExtendedCodeItem::Make("TV", "12", "LIVING ROOM LAMP")};
  const std::vector<std::string> expected = Joined({
      kHeader,
      {"Model=12", "BW=YES", "WARNING=NO"},
      {
          ";",
          "; User Defined CommPort",
          "; ---------------------",
          "; IRQ and Base_IO_Address apply to User Defined CommPort ONLY",
          ";",
          "; IRQ=1-15                 DEFAULT=4; IF Base_IO_Address is set",
          "; Base_IO_Address=nnnn(n)  DEFAULT=1016; IF IRQ is set",
          ";",
          "; NOTE: The presence of either IRQ or Base_IO_Address in the",
          ";       INI file will enable the 'User Defined CommPort'",
          ";",
          "IRQ=7",
          "Base_IO_Address=744",
      },
      kCodesHeader,
      {";", "CODE=TV,12,LIVING ROOM LAMP"},
      {";", "; End of KOVA.INI (09:05:03)"},
  });
  EXPECT_EQ(SettingsFileLines(settings, items, FixedTime()), expected);
}

TEST(SettingsFileLinesTest, WritesAStandardPortWithoutTheUserBlockOrCodes) {
  // Two-digit values throughout, to go with the padded ones of FixedTime.
  std::tm evening = FixedTime();
  evening.tm_mon = 11;
  evening.tm_mday = 31;
  evening.tm_hour = 23;
  evening.tm_min = 59;
  evening.tm_sec = 59;
  const std::vector<std::string> lines = SettingsFileLines(Defaults(), {}, evening);
  std::vector<std::string> header = kHeader;
  header[1] = ";KOVA.INI File Created: 12-31-2024 23:59:59";
  EXPECT_EQ(lines, Joined({header,
                           {"CommPort=1", "Model=6", "BW=NO", "WARNING=YES"},
                           kCodesHeader,
                           {";", "; End of KOVA.INI (23:59:59)"}}));
}

// The stamps show the moment of writing to the nearest second, and the date
// is that of the rounded moment: half a second before the new year is
// already the new year, in both stamps.
TEST(SettingsFileLinesTest, StampsTheNearestSecondDateAndAll) {
  std::tm lastSecond{};
  lastSecond.tm_year = 2024 - 1900;
  lastSecond.tm_mon = 11;
  lastSecond.tm_mday = 31;
  lastSecond.tm_hour = 23;
  lastSecond.tm_min = 59;
  lastSecond.tm_sec = 59;
  // -1 lets mktime work out whether daylight saving applies. The moment is built from local time
  // and turned back into local time, so the expected stamps do not depend on the machine's time
  // zone.
  lastSecond.tm_isdst = -1;
  const std::time_t instant = std::mktime(&lastSecond);
  // mktime reports failure as -1, and going on with that would stamp a wrong date.
  ASSERT_NE(instant, static_cast<std::time_t>(-1));
  const struct {
    long nanoseconds;
    const char* date;
    const char* time;
  } cases[] = {
      {0, "12-31-2024", "23:59:59"},
      {499'999'999, "12-31-2024", "23:59:59"},
      {500'000'000, "01-01-2025", "00:00:00"},
      {999'999'999, "01-01-2025", "00:00:00"},
  };
  for (const auto& c : cases) {
    // 499999999 nanoseconds stay at 23:59:59. One more rounds up, and the carry runs through
    // minute, hour, day, month and year to 01-01-2025 00:00:00.
    const std::tm stamp = LocalTimeToNearestSecond(std::timespec{instant, c.nanoseconds});
    const std::vector<std::string> lines = SettingsFileLines(Defaults(), {}, stamp);
    EXPECT_EQ(lines[1], std::string(";KOVA.INI File Created: ") + c.date + " " + c.time)
        << c.nanoseconds;
    EXPECT_EQ(lines.back(), std::string("; End of KOVA.INI (") + c.time + ")") << c.nanoseconds;
  }
}

// Reading what was written gives the same settings and items back, for both
// kinds of port.
TEST(SettingsFileLinesTest, ReadsBackWhatItWrote) {
  // Chosen for what could get lost on the way: a description that fills all 16 columns, one with a
  // comma and two blanks, and the code "A1", whose letter must not be dropped.
  const std::vector<std::string> items = {
      ExtendedCodeItem::Make("TV", "12", "LIVING ROOM LAMP"),
      ExtendedCodeItem::Make("SATEL", "7", "A,B  C"),
      ExtendedCodeItem::Make("VCR", "A1", "X"),
  };
  // Port 5, a standard port with default values, and port 4 with IRQ 9 and address 500, which the
  // file does not carry.
  for (const SettingsRecord& written :
       {With(5, 7, 744, 12, -1, 0), With(3, 4, 1016, 6, 0, -1), With(4, 9, 500, 12, -1, -1)}) {
    // Read also joins the lines into one text and parses that, so both ways of reading are
    // covered.
    Outcome read = Read(SettingsFileLines(written, items, FixedTime()));
    EXPECT_EQ(read.code, 0);
    SettingsRecord expected = written;
    // For port 4 the expected IRQ goes from 9 back to 4 and the address from 500 to 1016, the
    // defaults Read starts with.
    if (written.CommPort != 5) {
      // No IRQ or base address is written for a standard port.
      expected.IRQ = 4;
      expected.BaseIOAddress = 1016;
    }
    ExpectSettings(read.settings, expected, "port " + std::to_string(written.CommPort));
    EXPECT_EQ(read.items, items);
  }
}

// The flag is set before writing and comes back as 0, so debug mode does not outlast a save and
// reload. It can still be set by a DEBUGMODE line added by hand.
TEST(SettingsFileLinesTest, DoesNotWriteDebugMode) {
  SettingsRecord settings = Defaults();
  settings.DebugMode = kTrue;
  EXPECT_EQ(Read(SettingsFileLines(settings, {}, FixedTime())).settings.DebugMode, 0);
}

}  // namespace
}  // namespace kova
