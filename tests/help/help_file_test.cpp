/*
 * Checks that a help file on disk is split into topics correctly and that its lines come back as
 * the help window shows them. The tests write exact bytes into a temporary folder, open them with
 * HelpFile and compare names, offsets and lines with expected values. Opening builds an index of
 * names, start offsets and line counts; lookups and reads then go through that index, so a
 * successful open has to come first, and a failed open or a close leaves it empty. Several tests
 * repeat the work with different block sizes, because the result must not depend on where a block
 * ends. The last groups pin the upper limits, the choice of encoding and the matching of names.
 */
#include "help/help_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "temp_folder.h"

namespace kova::help {
namespace {

namespace fs = std::filesystem;
using Status = OpenResult::Status;

// A topic as the help window gets it: its name and its lines as shown.
struct ShownTopic {
  std::string name;
  std::vector<std::string> lines;
  // Lets EXPECT_EQ compare whole vectors of topics, so a missing, extra or reordered topic fails
  // as surely as a wrong line.
  friend bool operator==(const ShownTopic&, const ShownTopic&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ShownTopic. PrintToString escapes control bytes such as \x11, which would otherwise be
// unreadable in a failure report.
void PrintTo(const ShownTopic& topic, std::ostream* out) {
  *out << testing::PrintToString(topic.name) << ": " << testing::PrintToString(topic.lines);
}

// Adds to the temporary folder two helpers that look at a HelpFile from outside: what it shows,
// and how many descriptors the process holds because of it.
class HelpFileTest : public TempFolder {
 protected:
  // Every topic of the open file, read through the index.
  static std::vector<ShownTopic> Shown(const HelpFile& file) {
    std::vector<ShownTopic> topics;
    for (int i = 0; i < file.TopicCount(); ++i) {
      TopicText text;
      // EXPECT rather than ASSERT, since GoogleTest's fatal assertions need a function returning
      // void. After a failed read the topic is still added, with whatever lines the read left.
      EXPECT_EQ(file.ReadTopic(i, text), ReadResult::kOk) << "topic " << i;
      topics.push_back({std::string(file.TopicAt(i).name), text.lines});
    }
    return topics;
  }

  // The number of file descriptors this process has open.
  static int OpenFiles() {
    // The directory iterator has a descriptor of its own open while it counts, so the number is
    // one too high by the same amount on every call. Compare two results with each other; the
    // absolute value means nothing.
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
  }
};

// One file and what must be read from it. `what` also becomes the suffix of the test's name, so it
// must be unique among the cases and hold only letters, digits and underscores.
struct FormatCase {
  const char* what;
  std::string content;
  std::vector<ShownTopic> topics;
};

// Prints the name alone, so that a case with a long content does not flood the test listing or a
// failure report.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.what; }

class HelpFormatTest : public HelpFileTest, public testing::WithParamInterface<FormatCase> {};

// Each file is indexed and read with large blocks, with blocks so small
// that every line end and marker falls on a block's edge somewhere, and with
// blocks of a few dozen bytes, whose edges fall within long lines.
TEST_P(HelpFormatTest, IndexesAndReadsTopics) {
  Put("KOVA.HLP", GetParam().content);
  // With blocks of 1 byte each CR LF pair and each multi-byte character is split; 2 and 5 shift
  // the edges, so that pairs are sometimes whole and sometimes cut.
  for (std::size_t blockBytes :
       {kHelpBlockBytes, std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{40}}) {
    SCOPED_TRACE(testing::Message() << "blocks of " << blockBytes);
    // A new object for each size, since the block size is given to the constructor and nothing
    // indexed with one size may help the next.
    HelpFile file(blockBytes);
    ASSERT_EQ(file.Open(PathOf("KOVA.HLP")).status, Status::kOk);
    EXPECT_EQ(Shown(file), GetParam().topics);
  }
}

const std::string kCrLf = "\r\n";

// Lines of every length from none to 99 characters, ended in turn by CR LF,
// LF and CR, so that line ends fall at every position of the file's bytes
// however they are taken in.
FormatCase LinesOfEveryLength() {
  // Starts with topic A and no lines; the loop below adds each line to the file's content and to
  // the expected lines together, so the two cannot drift apart.
  FormatCase c{"LinesOfEveryLength", ".TOPIC:\nA\n", {{"A", {}}}};
  const char* const ends[] = {"\r\n", "\n", "\r"};
  for (int length = 0; length < 100; ++length) {
    std::string line;
    // The first letter moves on with the length: length 3 gives "def", length 4 gives "efgh". A
    // lost, doubled or shifted byte therefore changes the text and not just its length.
    for (int i = 0; i < length; ++i) line += static_cast<char>('a' + (length + i) % 26);
    // Lengths 0, 3, 6 end in CR LF, 1, 4, 7 in LF and 2, 5, 8 in CR. A line ended by CR is
    // followed by one of at least three letters, so that CR can never pair with an LF after it.
    c.content += line + ends[length % 3];
    c.topics[0].lines.push_back(line);
  }
  return c;
}

// A tab pads until the text is 3, 7, 11 and so on columns wide: "ab" gets one blank, "abc" gets
// four. In Utf8ToCells the text before the tab is 8 cells but 13 bytes, so three blanks show that
// cells are counted; two would mean bytes. In "z\r\r\na" the first CR ends "z" and the CR LF ends
// an empty line. The explicit length 20 in EveryOtherByteAsItIs (10 bytes of header, 9 of text, 1
// LF) is needed because the literal holds a NUL, where std::string would otherwise stop.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpFormatTest,
    testing::Values(
        FormatCase{"TwoTopicsWithALink",
                   ".TOPIC:\r\nContents\r\nSee \x11Keys\x10.\r\n.TOPIC:\r\nKeys\r\nOne\r\nTwo\r\n",
                   {{"Contents", {"See \x11Keys\x10."}}, {"Keys", {"One", "Two"}}}},
        FormatCase{"MarkerWithTrailingBlanks",
                   ".TOPIC:   \r\nA\r\nx\r\n.TOPIC: \nB\ny\n",
                   {{"A", {"x"}}, {"B", {"y"}}}},
        FormatCase{"MarkerLookalikesAreText",
                   ".TOPIC:\nA\n .TOPIC:\n.TOPIC:\t\n.topic:\n.Topic:\n.TOPIC\n.TOPIC:x\n"
                   ".TOPIC: x\n.TOPIC:\x0B\n",
                   {{"A",
                     {" .TOPIC:", ".TOPIC:    ", ".topic:", ".Topic:", ".TOPIC", ".TOPIC:x",
                      ".TOPIC: x", ".TOPIC:\x0B"}}}},
        FormatCase{"SecondOfTwoMarkersIsAName",
                   ".TOPIC:\n.TOPIC:\nx\n.TOPIC:\nB\n",
                   {{".TOPIC:", {"x"}}, {"B", {}}}},
        FormatCase{"TextBeforeTheFirstMarkerIsIgnored",
                   "Intro\r\n\r\n.TOPIC :\r\n.TOPIC:\r\nA\r\nx\r\n",
                   {{"A", {"x"}}}},
        FormatCase{"NamesAreVerbatim",
                   ".TOPIC:\n  Keys \nx\n.TOPIC:\n\ny\n",
                   {{"  Keys ", {"x"}}, {"", {"y"}}}},
        FormatCase{"EmptyLinesAreText", ".TOPIC:\r\nA\r\n\r\nx\r\n\r\n", {{"A", {"", "x", ""}}}},
        FormatCase{"CrLfLfAndCrMixed",
                   ".TOPIC:\nA\r\nx\ny\r\nz\r\r\na\rb\n\rc",
                   {{"A", {"x", "y", "z", "", "a", "b", "", "c"}}}},
        FormatCase{"CrOnly",
                   ".TOPIC:\rContents\rSee \x11Keys\x10.\r.TOPIC:  \rKeys\rOne\r\rTwo\r",
                   {{"Contents", {"See \x11Keys\x10."}}, {"Keys", {"One", "", "Two"}}}},
        FormatCase{"CrEndsAMarkerAndANameLine",
                   ".TOPIC:\r\r\nx\n.TOPIC:\rB\r\ny\r",
                   {{"", {"x"}}, {"B", {"y"}}}},
        FormatCase{"LastLineWithoutItsEnd", ".TOPIC:\r\nA\r\nx\r\nlast", {{"A", {"x", "last"}}}},
        FormatCase{"LastLineWithoutItsEndButACr", ".TOPIC:\nA\nlast\r", {{"A", {"last"}}}},
        FormatCase{"OnlyAMarkerAndAName", ".TOPIC:\r\nA\r\n", {{"A", {}}}},
        FormatCase{"NameWithoutItsLineEnd", ".TOPIC:\nA\nx\n.TOPIC:\nB", {{"A", {"x"}}, {"B", {}}}},
        FormatCase{
            "EmptyTopicBetweenTwo", ".TOPIC:\nA\n.TOPIC:\nB\nx\n", {{"A", {}}, {"B", {"x"}}}},
        FormatCase{"MarkerAsTheLastLineAddsNoTopic", ".TOPIC:\nA\nx\n.TOPIC:\r\n", {{"A", {"x"}}}},
        FormatCase{"MarkerAsTheLastLineWithoutItsEnd", ".TOPIC:\nA\nx\n.TOPIC:  ", {{"A", {"x"}}}},
        FormatCase{"TabsToTheNextMultipleOfFour",
                   ".TOPIC:\nA\nab\tc\n\tx\nab\t\tc\nabc\tx\n\t\t\n",
                   {{"A", {"ab c", "   x", "ab     c", "abc    x", "       "}}}},
        // A file that is valid UTF-8 is read in it, each character as its
        // cell, tabs counted in cells; blocks of 1 and 2 bytes cut every
        // character somewhere.
        FormatCase{"Utf8ToCells",
                   ".TOPIC:\r\nT\xC3\xA9l\xC3\xA9\r\n\xE2\x97\x84Keys\xE2\x96\xBA \xC3\xA9\tX\r\n"
                   "\xE2\x82\xAC 5\r\n",
                   {{"T\x82l\x82", {"\x11Keys\x10 \x82   X", "? 5"}}}},
        FormatCase{"Utf8ByteOrderMarkPassedOver",
                   "\xEF\xBB\xBF.TOPIC:\nContents\n\xC3\xA9\n",
                   {{"Contents", {"\x82"}}}},
        // Not valid UTF-8 (a code page 437 é): every byte as it is.
        FormatCase{"Cp437AsItIs",
                   ".TOPIC:\r\nT\x82l\x82\r\n\xC3\xA9 \x82\tX\r\n",
                   {{"T\x82l\x82", {"\xC3\xA9 \x82   X"}}}},
        FormatCase{"EveryOtherByteAsItIs",
                   std::string(".TOPIC:\nA\n\x01\x1B[2J\0\xFF\x11\x10\n", 20),
                   {{"A", {std::string("\x01\x1B[2J\0\xFF\x11\x10", 9)}}}},
        LinesOfEveryLength()),
    [](const testing::TestParamInfo<FormatCase>& tested) {
      // GoogleTest appends this to the suite's name, so a failing case can be picked by name
      // instead of by its position in the list.
      return std::string(tested.param.what);
    });

TEST_F(HelpFileTest, IndexKeepsTheStartOfEachTopicsFirstLine) {
  const std::string content = "Intro\r\n.TOPIC:\r\nA\r\nx\r\n.TOPIC:\nB\n";
  Put("KOVA.HLP", content);
  HelpFile file;
  ASSERT_EQ(file.Open(PathOf("KOVA.HLP")).status, Status::kOk);
  ASSERT_EQ(file.TopicCount(), 2);
  // The offset counts from the start of the file, including the text before the first marker: 7
  // bytes of "Intro", 9 of marker and 3 of name put "x" at byte 19.
  EXPECT_EQ(file.TopicAt(0).start, static_cast<std::int64_t>(content.find("x\r\n")));
  EXPECT_EQ(file.TopicAt(0).lineCount, 1);
  // B has no lines, so its start is the byte after its name line, here the file's size of 32. A
  // start equal to the size is valid and goes with a line count of 0.
  EXPECT_EQ(file.TopicAt(1).start, static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(file.TopicAt(1).lineCount, 0);

  // After a name line ended by CR alone, or by CR LF split over two blocks.
  const std::string crOnly = ".TOPIC:\rA\rx\r.TOPIC:\r\nB\r\ny\r";
  Put("CR.HLP", crOnly);
  // A CR as the last byte of a block does not yet tell whether an LF follows. The start must be
  // settled after that LF: "y" is at byte 24, and taking the CR alone as the line's end would give
  // 23.
  for (std::size_t blockBytes : {kHelpBlockBytes, std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(testing::Message() << "blocks of " << blockBytes);
    HelpFile cr(blockBytes);
    ASSERT_EQ(cr.Open(PathOf("CR.HLP")).status, Status::kOk);
    ASSERT_EQ(cr.TopicCount(), 2);
    EXPECT_EQ(cr.TopicAt(0).start, static_cast<std::int64_t>(crOnly.find("x\r")));
    EXPECT_EQ(cr.TopicAt(1).start, static_cast<std::int64_t>(crOnly.find("y\r")));
  }
}

TEST_F(HelpFileTest, LongestLineIsMeasuredAfterTabsAndWithoutLineEnds) {
  Put("KOVA.HLP", ".TOPIC:\r\nA\r\nabcdef\r\nab\t\tc\r\n\r\n");
  HelpFile file;
  ASSERT_EQ(file.Open(PathOf("KOVA.HLP")).status, Status::kOk);
  TopicText text;
  ASSERT_EQ(file.ReadTopic(0, text), ReadResult::kOk);
  // "abcdef" is 6 wide. In "ab\t\tc" the first tab pads to 3 columns, the second to 7, and "c"
  // makes 8, so the line that is shorter in bytes is the widest.
  EXPECT_EQ(text.maxLineWidth, 8u);

  TopicText empty;
  Put("EMPTY.HLP", ".TOPIC:\nA\n");
  // The same object is opened on a second file without a Close between; Open replaces what it
  // held.
  ASSERT_EQ(file.Open(PathOf("EMPTY.HLP")).status, Status::kOk);
  ASSERT_EQ(file.ReadTopic(0, empty), ReadResult::kOk);
  EXPECT_TRUE(empty.lines.empty());
  EXPECT_EQ(empty.maxLineWidth, 0u);
}

// A file needs a marker at the start of a line, in capitals, and a name line after it. The last
// two contents have the marker but end before any name, so they hold no topic either.
TEST_F(HelpFileTest, FileWithoutATopicIsNoHelpFile) {
  for (const std::string content :
       {"", "Just text\r\n", ".topic:\nA\nx\n", " .TOPIC:\nA\n", ".TOPIC:\n", ".TOPIC:"}) {
    SCOPED_TRACE(testing::PrintToString(content));
    Put("KOVA.HLP", content);
    HelpFile file;
    const OpenResult result = file.Open(PathOf("KOVA.HLP"));
    EXPECT_EQ(result.status, Status::kNotHelpFile);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.TopicCount(), 0);
  }
}

TEST_F(HelpFileTest, OnlyARegularFileIsOpened) {
  fs::create_directory(PathOf("folder"));
  ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);
  Put("file", ".TOPIC:\nA\n");
  struct Refused {
    std::string path;
    // The errno value expected for a path that cannot be reached, or 0 for one that exists but is
    // no regular file. The status is kNotFound in both cases, so this is what tells them apart.
    int error;
  };
  // The FIFO has no writer: opening it for reading would wait for ever.
  for (const Refused& refused :
       {Refused{PathOf("missing.hlp"), ENOENT}, Refused{PathOf("missing/KOVA.HLP"), ENOENT},
        Refused{PathOf("file/KOVA.HLP"), ENOTDIR}, Refused{"", ENOENT},
        Refused{PathOf("folder"), 0}, Refused{PathOf("fifo"), 0}, Refused{"/dev/null", 0}}) {
    SCOPED_TRACE(refused.path);
    HelpFile file;
    const OpenResult result = file.Open(refused.path);
    EXPECT_EQ(result.status, Status::kNotFound);
    EXPECT_EQ(result.error, refused.error);
    EXPECT_FALSE(file.IsOpen());
  }
}

TEST_F(HelpFileTest, KeepsOneFileOpenAndClosesItAtTheEnd) {
  Put("A.HLP", ".TOPIC:\nA\nx\n");
  Put("B.HLP", ".TOPIC:\nB\ny\nz\n");
  // Taken before the HelpFile exists, so the differences below are descriptors that the object
  // itself holds.
  const int before = OpenFiles();
  {
    HelpFile file;
    // Three rounds of two opens: if replacing a file left the former descriptor open, the count
    // below would be 6 above the start instead of 1.
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(file.Open(PathOf("A.HLP")).status, Status::kOk);
      ASSERT_EQ(file.Open(PathOf("B.HLP")).status, Status::kOk);
    }
    EXPECT_EQ(OpenFiles(), before + 1);
    EXPECT_EQ(Shown(file), (std::vector<ShownTopic>{{"B", {"y", "z"}}}));
    // The file is read where it is open, not through its name.
    ASSERT_EQ(unlink(PathOf("B.HLP").c_str()), 0);
    EXPECT_EQ(Shown(file), (std::vector<ShownTopic>{{"B", {"y", "z"}}}));

    file.Close();
    EXPECT_EQ(OpenFiles(), before);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.TopicCount(), 0);
    TopicText text;
    EXPECT_EQ(file.ReadTopic(0, text), ReadResult::kNotOpen);

    // Opened again so that the object goes out of scope with a file open; the check after the
    // block then tests the destructor and not Close.
    ASSERT_EQ(file.Open(PathOf("A.HLP")).status, Status::kOk);
    EXPECT_EQ(OpenFiles(), before + 1);
  }
  EXPECT_EQ(OpenFiles(), before);
}

TEST_F(HelpFileTest, FailedOpenLeavesNothingOfTheFileBefore) {
  Put("A.HLP", ".TOPIC:\nA\nx\n");
  Put("NONE.HLP", "no topics\n");
  const int before = OpenFiles();
  HelpFile file;
  ASSERT_EQ(file.Open(PathOf("A.HLP")).status, Status::kOk);
  EXPECT_EQ(file.Open(PathOf("NONE.HLP")).status, Status::kNotHelpFile);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.TopicCount(), 0);
  // The names of A.HLP must be gone too. A name still found here would give an index into topics
  // that no longer exist.
  EXPECT_FALSE(file.FindTopic("A"));
  EXPECT_EQ(OpenFiles(), before);
}

TEST_F(HelpFileTest, ReadingAnUnknownTopicFails) {
  Put("A.HLP", ".TOPIC:\nA\nx\n");
  HelpFile file;
  ASSERT_EQ(file.Open(PathOf("A.HLP")).status, Status::kOk);
  TopicText text;
  // Old content shows that a refused read clears the caller's text, so a window cannot go on
  // showing the former topic's lines. Index 1 is the first past the end, since the file has one
  // topic.
  text.lines = {"old"};
  EXPECT_EQ(file.ReadTopic(1, text), ReadResult::kNoSuchTopic);
  EXPECT_EQ(file.ReadTopic(-1, text), ReadResult::kNoSuchTopic);
  EXPECT_TRUE(text.lines.empty());
}

TEST_F(HelpFileTest, ReadingAFileThatShrankFailsCleanly) {
  Put("A.HLP", ".TOPIC:\nA\nx\n.TOPIC:\nB\nline 1\nline 2\nline 3\n");
  // The small block makes a read of B take several steps, so the missing end is met after some
  // lines have already been taken in.
  HelpFile file(4);
  ASSERT_EQ(file.Open(PathOf("A.HLP")).status, Status::kOk);
  // Cut into the middle of B's lines, then past B's start.
  ASSERT_EQ(truncate(PathOf("A.HLP").c_str(), 30), 0);
  TopicText text;
  EXPECT_EQ(file.ReadTopic(1, text), ReadResult::kReadFailed);
  EXPECT_TRUE(text.lines.empty());
  // A's only line lies at bytes 10 and 11, before the cut, so damage further on does not affect
  // it. The next cut, at 5, is before the start of both topics.
  EXPECT_EQ(file.ReadTopic(0, text), ReadResult::kOk);
  ASSERT_EQ(truncate(PathOf("A.HLP").c_str(), 5), 0);
  EXPECT_EQ(file.ReadTopic(1, text), ReadResult::kReadFailed);
  EXPECT_EQ(file.ReadTopic(0, text), ReadResult::kReadFailed);
}

std::string ManyTopics(int count) {
  std::string content;
  for (int i = 1; i <= count; ++i) content += ".TOPIC:\r\nT" + std::to_string(i) + "\r\nx\r\n";
  return content;
}

TEST_F(HelpFileTest, HoldsAtMostTheTopicsANumberCanCount) {
  // The file is exactly full, and the marker at its end has no name line, so it must not count as
  // one topic too many.
  Put("FULL.HLP", ManyTopics(kMaxTopics) + ".TOPIC:\r\n");
  HelpFile file;
  ASSERT_EQ(file.Open(PathOf("FULL.HLP")).status, Status::kOk);
  ASSERT_EQ(file.TopicCount(), kMaxTopics);
  EXPECT_EQ(file.TopicAt(kMaxTopics - 1).name, "T32767");

  Put("OVER.HLP", ManyTopics(kMaxTopics + 1));
  const OpenResult result = file.Open(PathOf("OVER.HLP"));
  // One topic over the limit refuses the whole file; it is not opened with the first 32767 topics.
  EXPECT_EQ(result.status, Status::kInsufficientMemory);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.TopicCount(), 0);
}

// A line is cut at the widest a column number can count, tabs expanded
// first; what follows the cut line reads as ever, in both encodings, whatever
// the block size.
TEST_F(HelpFileTest, LinesAreCutAtTheColumnsANumberCanCount) {
  const std::size_t max = kMaxLineColumns;
  const std::string tabs(10000, '\t');  // 3 + 4 * 9999 columns
  const std::string e = "\xC3\xA9";       // é in UTF-8, 0x82 in code page 437
  std::string utf8Line;
  // Each character is two bytes but one cell, so a limit applied to bytes would cut this line at
  // half its width.
  for (std::size_t i = 0; i < max + 500; ++i) utf8Line += e;
  struct Case {
    const char* what;
    std::string line;
    std::string shown;
    bool cut;
  };
  // The 10000 tabs expand to 39999 blanks, of which the limit keeps the first `max`. In the case
  // across the edge the tab fills the last two columns exactly and "q" is what gets left out.
  const std::vector<Case> cases = {
      {"as wide as can be", std::string(max, 'x'), std::string(max, 'x'), false},
      {"one column more", std::string(max + 1, 'x'), std::string(max, 'x'), true},
      {"very long", std::string(5 * max, 'y'), std::string(max, 'y'), true},
      {"tabs", tabs, std::string(max, ' '), true},
      {"a tab across the edge", std::string(max - 2, 'z') + "\tq", std::string(max - 2, 'z') + "  ",
       true},
      {"UTF-8", utf8Line, std::string(max, '\x82'), true},
  };
  for (const Case& c : cases) {
    for (const std::size_t block : {std::size_t{7}, std::size_t{4096}, kHelpBlockBytes}) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
      // The é before and after the wide line shows that decoding is still in step once the rest of
      // that line has been passed over, and the second topic that its start was indexed correctly.
      Put("WIDE.HLP", ".TOPIC:\nWide\nbefore \xC3\xA9\n" + c.line + "\r\nafter \xC3\xA9\n" +
                          ".TOPIC:\nNext\nnext\n");
      HelpFile file(block);
      ASSERT_EQ(file.Open(PathOf("WIDE.HLP")).status, Status::kOk);
      TopicText text;
      ASSERT_EQ(file.ReadTopic(0, text), ReadResult::kOk);
      ASSERT_EQ(text.lines.size(), 3u);
      EXPECT_EQ(text.lines[0], "before \x82");
      EXPECT_EQ(text.lines[1].size(), c.shown.size());
      // A plain comparison, so that a failure does not print two strings of tens of thousands of
      // characters; the size check before it reports the likeliest difference.
      EXPECT_TRUE(text.lines[1] == c.shown);
      EXPECT_EQ(text.lines[2], "after \x82");
      EXPECT_EQ(text.cut, c.cut);
      EXPECT_EQ(text.maxLineWidth, c.shown.size());
      ASSERT_EQ(file.ReadTopic(1, text), ReadResult::kOk);
      EXPECT_EQ(text.lines, std::vector<std::string>{"next"});
    }
  }
}

// A topic holds at most kMaxTopicCharacters in all: the lines after the one
// that reaches it are not shown, and the next topic is untouched.
TEST_F(HelpFileTest, TopicIsCutAtItsCharacterBudget) {
  const std::string wide(kMaxLineColumns, 'w');
  // Division rounded up: with a budget of 10 and lines of 4 it gives (10 + 3) / 4 = 3. The line
  // that reaches the budget is kept whole, so a topic may hold slightly more than the budget.
  const std::size_t reaching = (kMaxTopicCharacters + wide.size() - 1) / wide.size();
  std::string content = ".TOPIC:\nHuge\n";
  for (std::size_t i = 0; i < reaching + 40; ++i) content += wide + "\n";
  content += ".TOPIC:\nNext\nnext\n";
  Put("HUGE.HLP", content);
  HelpFile file;
  ASSERT_EQ(file.Open(PathOf("HUGE.HLP")).status, Status::kOk);
  // The index counts the lines in the file, before the budget applies. After a cut, lineCount is
  // therefore larger than the number of lines read, and code walking the text has to use the
  // latter.
  EXPECT_EQ(file.TopicAt(0).lineCount, static_cast<int>(reaching + 40));
  TopicText text;
  ASSERT_EQ(file.ReadTopic(0, text), ReadResult::kOk);
  EXPECT_EQ(text.lines.size(), reaching);
  EXPECT_TRUE(text.cut);
  ASSERT_EQ(file.ReadTopic(1, text), ReadResult::kOk);
  EXPECT_EQ(text.lines, std::vector<std::string>{"next"});
  // The flag belongs to the latest read: reusing `text` after a cut topic must not leave it set.
  EXPECT_FALSE(text.cut);
}

// The cut is the full expansion's first columns, and says whether anything
// was left out.
TEST(ExpandTabsTest, StopsAtItsWidthAsTheFullExpansionWouldBeCut) {
  const std::vector<std::string> raws = {"",      "abc",      "\t",     "a\tb",  "\t\t\t",
                                         "ab\tc", "abc\td\te", "abcd\t", "\tx\t", "x\t\ty"};
  for (const std::string& raw : raws) {
    std::string full;
    ASSERT_TRUE(ExpandTabs(raw, full));
    // Runs from no room at all to two columns more than needed, which puts the limit before,
    // inside and after every tab. "a\tb" expands to "a", two blanks and "b": a limit of 2 gives
    // "a" and one blank and returns false, a limit of 4 returns true.
    for (std::size_t max = 0; max <= full.size() + 2; ++max) {
      for (const std::string& before : {std::string(), std::string("p")}) {
        SCOPED_TRACE(testing::PrintToString(before + "|" + raw) + " in " + std::to_string(max));
        std::string whole = before;
        ExpandTabs(raw, whole);
        std::string line = before;
        const bool kept = ExpandTabs(raw, line, max);
        // ExpandTabs appends, and text already in the line is not shortened: with "p" there and a
        // limit of 0 the line stays "p".
        EXPECT_EQ(line, whole.substr(0, std::max(max, before.size())));
        // The second condition covers an empty `raw`: nothing was left out, so the result is true
        // even when the text already there is wider than the limit.
        EXPECT_EQ(kept, whole.size() <= max || whole == before);
      }
    }
  }
}

TEST_F(HelpFileTest, TopicShowsAtMostTheLinesANumberCanCount) {
  std::string content = ".TOPIC:\nLong\n";
  // Two lines more than the limit, each with its number, so that the last line shown tells exactly
  // where the cap fell.
  for (int i = 1; i <= kMaxTopicLines + 2; ++i) content += "L" + std::to_string(i) + "\n";
  content += ".TOPIC:\nNext\nafter\n";
  Put("LONG.HLP", content);
  HelpFile file;
  ASSERT_EQ(file.Open(PathOf("LONG.HLP")).status, Status::kOk);
  ASSERT_EQ(file.TopicCount(), 2);
  // Here the index itself stops at the cap, unlike the character budget, which leaves lineCount at
  // the file's full number.
  EXPECT_EQ(file.TopicAt(0).lineCount, kMaxTopicLines);
  TopicText text;
  ASSERT_EQ(file.ReadTopic(0, text), ReadResult::kOk);
  ASSERT_EQ(text.lines.size(), static_cast<std::size_t>(kMaxTopicLines));
  EXPECT_EQ(text.lines.back(), "L32767");
  // The lines past the cap are skipped, not taken for the next topic's.
  ASSERT_EQ(file.ReadTopic(1, text), ReadResult::kOk);
  EXPECT_EQ(text.lines, std::vector<std::string>{"after"});
}

TEST_F(HelpFileTest, TellsWhetherItReadsUtf8AndFindsNamesByTheirCells) {
  Put("utf8.hlp", ".TOPIC:\nT\xC3\xA9l\xC3\xA9\nx\n");
  Put("cp437.hlp", ".TOPIC:\nT\x82l\x82\nx\n");
  Put("ascii.hlp", ".TOPIC:\nContents\nx\n");
  for (const char* name : {"utf8.hlp", "cp437.hlp"}) {
    SCOPED_TRACE(name);
    HelpFile file;
    ASSERT_EQ(file.Open(PathOf(name)).status, Status::kOk);
    // In cp437.hlp the byte 0x82 stands without a lead byte, which UTF-8 does not allow, so the
    // whole file is taken as code page 437.
    EXPECT_EQ(file.IsUtf8(), std::string(name) == "utf8.hlp");
    // A link in the text names the topic in cells, whatever the file's
    // encoding.
    EXPECT_EQ(file.FindTopic("T\x82L\x82"), std::optional<int>(0));
  }
  HelpFile file;
  ASSERT_EQ(file.Open(PathOf("ascii.hlp")).status, Status::kOk);
  // Plain ASCII is valid UTF-8 as well, so a file without any special character reports true.
  EXPECT_TRUE(file.IsUtf8());
  ASSERT_EQ(file.Open(PathOf("cp437.hlp")).status, Status::kOk);
  EXPECT_FALSE(file.IsUtf8()) << "nothing of the file before";
}

TEST_F(HelpFileTest, FindsTopicsWithoutRegardToLetterCase) {
  Put("KOVA.HLP",
      ".TOPIC:\nContents\n.TOPIC:\nKeys \n.TOPIC:\nkeys\n.TOPIC:\nKEYS\n"
      ".TOPIC:\n\x84nderung\n.TOPIC:\n[Ports]\n");
  HelpFile file;
  ASSERT_EQ(file.Open(PathOf("KOVA.HLP")).status, Status::kOk);
  struct Lookup {
    std::string name;
    // The position in the file, counted from 0: "Keys " with its blank is 1, "keys" 2 and "KEYS"
    // 3. Topic 3 cannot be reached by name, because topic 2 matches first.
    std::optional<int> topic;
  };
  for (const Lookup& lookup :
       {Lookup{"Contents", 0}, Lookup{"contents", 0}, Lookup{"CONTENTS", 0}, Lookup{"cOnTeNtS", 0},
        // Trailing blanks are part of the name.
        Lookup{"Contents ", std::nullopt}, Lookup{"KEYS ", 1}, Lookup{"keys ", 1},
        // The first of equal names wins.
        Lookup{"Keys", 2}, Lookup{"KEYS", 2},
        // Only a to z change case: code page 437's letters stay apart, and
        // "[" is no upper-case "{".
        Lookup{"\x84nderung", 4}, Lookup{"\x8Enderung", std::nullopt}, Lookup{"[PORTS]", 5},
        Lookup{"{PORTS}", std::nullopt}, Lookup{"", std::nullopt},
        Lookup{"Content", std::nullopt}}) {
    SCOPED_TRACE(testing::PrintToString(lookup.name));
    // "[" and "{" differ by 0x20, the same as a letter's two cases, so folding by that bit without
    // checking for a to z would wrongly find "{PORTS}".
    EXPECT_EQ(file.FindTopic(lookup.name), lookup.topic);
  }
}

}  // namespace
}  // namespace kova::help
