// The help file: a plain text file of topics, each a marker line ".TOPIC:",
// a name line and the topic's text lines, with links 0x11 name 0x10 inside
// the text. Only the index of the topics stays in memory; the text of a topic
// is read from the open file each time it is shown, so a large help file
// costs little memory. No screen here: the help window draws what this reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::help {

// The link bytes, shown as ◄ and ► in code page 437.
inline constexpr char kLinkStart = 0x11;
inline constexpr char kLinkEnd = 0x10;

// Topic numbers and line counts are 16-bit values in the help window, so a
// file holds at most this many topics, and a topic shows at most this many
// lines.
inline constexpr int kMaxTopics = 32767;
inline constexpr int kMaxTopicLines = 32767;
// Likewise a line shows at most this many columns, tabs expanded: the rest
// of a longer line is not shown.
inline constexpr int kMaxLineColumns = 32767;
// And a topic shows at most this many characters in all (16 MiB): the lines
// after the one that reaches it are not shown. What one topic holds in
// memory stays bounded, whatever the file.
inline constexpr std::size_t kMaxTopicCharacters = std::size_t{1} << 24;

// The file is indexed in blocks of this size, never line by line; a topic is
// read in blocks of at most 64 KiB.
inline constexpr std::size_t kHelpBlockBytes = 1 << 20;

struct OpenResult {
  enum class Status {
    kOk,                  // the file is open and holds at least one topic
    kNotFound,            // it cannot be opened or read, or is no regular file
    kNotHelpFile,         // it holds no topic
    kInsufficientMemory,  // more topics than kMaxTopics, or memory ran out
  };
  Status status = Status::kNotFound;
  // The errno of the call that failed, for kNotFound; 0 when the name was
  // refused for not being a regular file, and for the other results.
  int error = 0;
};

enum class ReadResult {
  kOk,
  kNotOpen,             // no help file is open
  kNoSuchTopic,         // the index is not one of the topics
  kReadFailed,          // a read failed, or the file ended early: it shrank
  kInsufficientMemory,  // the lines do not fit in memory
};

// One entry of the index.
struct Topic {
  std::string_view name;   // the name line as it stands, blanks included
  std::int64_t start = 0;  // byte position of the first text line
  int lineCount = 0;       // text lines, at most kMaxTopicLines
};

// One topic's text as the help window shows it: tabs expanded, line ends
// removed.
struct TopicText {
  std::vector<std::string> lines;
  std::size_t maxLineWidth = 0;  // the longest line's length
  // Whether lines were cut at kMaxLineColumns or the topic at
  // kMaxTopicCharacters.
  bool cut = false;
};

// An open help file and its index. Topics are numbered from 0 in file order.
class HelpFile {
 public:
  // `blockBytes` is the largest read; tests make it small to put line ends
  // on every side of a block's edge.
  explicit HelpFile(std::size_t blockBytes = kHelpBlockBytes);
  ~HelpFile();
  HelpFile(const HelpFile&) = delete;
  HelpFile& operator=(const HelpFile&) = delete;

  // Opens the regular file at `path` and indexes its topics; a file already
  // open is closed first. On success the file stays open until Close, the
  // next Open or the end of this object; on any failure nothing is open and
  // the index is empty. A device, a pipe or a folder is refused before it is
  // opened, as a file that cannot be opened: opening a device can block or
  // act on it, and none of them is a help file.
  //
  // CR LF, LF alone and CR alone each end a line, as in KOVA.INI, so files
  // written on any system read alike. The last line needs no line end.
  // A file that is valid UTF-8 is read as UTF-8, as KOVA.INI is: names and
  // lines hold the code page 437 cells of its characters ("?" where there
  // is none); a byte order mark at its start is passed over.
  // A marker line reads exactly ".TOPIC:" once trailing blanks are removed;
  // the line after it is the topic's name, even when it is a marker line
  // itself; lines before the first marker belong to no topic. A topic whose
  // name line is followed by a marker or by the end has no lines; a marker
  // as the very last line adds no topic.
  OpenResult Open(const std::string& path);

  // Closes the file and forgets the index.
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  // Whether the file is read as UTF-8: it is valid UTF-8 throughout, and its
  // characters are given as the code page 437 cells that show them (see
  // DecodeText); any other file is code page 437 as it stands.
  bool IsUtf8() const { return utf8_; }
  int TopicCount() const { return static_cast<int>(entries_.size()); }
  // The entry of topic `index`, 0 <= index < TopicCount().
  Topic TopicAt(int index) const;

  // The first topic whose name equals `name` when both are upper-cased
  // (letters a to z only: bytes above 127 compare as they are). Blanks count:
  // "Keys " is found only by a name with the same trailing blank.
  std::optional<int> FindTopic(std::string_view name) const;

  // Reads the lines of topic `index` from the file into `text`, every tab
  // expanded (see ExpandTabs), each line cut at kMaxLineColumns and the
  // topic at kMaxTopicCharacters. On any failure `text` is left empty.
  ReadResult ReadTopic(int index, TopicText& text) const;

 private:
  struct Entry {
    std::int64_t start;
    std::uint32_t nameEnd;  // the name runs in names_ from the previous entry's nameEnd to here
    std::int32_t lineCount;
  };

  OpenResult Index();
  std::string_view NameOf(std::size_t index) const;

  std::size_t blockBytes_;
  int fd_ = -1;
  // Grows a small block at a time: no copying while the file is scanned and
  // no spare room left over afterwards.
  std::deque<Entry> entries_;
  std::string names_;  // every name, one after the other: no string per topic
  bool utf8_ = false;
};

// Appends `raw` to `line`, each tab as blanks up to the next column that is a
// multiple of 4, counting columns from 1: a tab at column p of the line as
// expanded so far becomes 4 - (p mod 4) blanks, so a tab in column 1 becomes
// 3 blanks and one in column 4 becomes 4. The line stops at `maxColumns`:
// what would go beyond is dropped. False when something was dropped.
bool ExpandTabs(std::string_view raw, std::string& line,
                std::size_t maxColumns = kMaxLineColumns);

// A link on one text line. Columns count from 1.
struct Link {
  int column = 0;         // the first character of the name; kLinkStart is just left of it
  std::string_view name;  // a view into the scanned line
  friend bool operator==(const Link&, const Link&) = default;
};

// The link whose kLinkStart byte is at `startColumn` of `line`: its end is
// the first kLinkEnd two or more columns further on, so a name has at least
// one character. Nothing when that byte is no kLinkStart or the link has no
// end on the line.
std::optional<Link> LinkStartingAt(std::string_view line, int startColumn);

// The links of `line` from left to right, each found after the end of the one
// before it. A kLinkStart without an end is no link, and none follows it.
std::vector<Link> FindLinks(std::string_view line);

// The name of the link under column `column` of `line`, as a mouse click
// finds it: the first kLinkEnd at `column` or right of it, and the nearest
// kLinkStart at `column` or left of it with no other kLinkEnd between. The
// pointer may be on the name or on either link byte. The name is empty for
// the two bytes side by side; nothing when the column is on no link.
std::optional<std::string_view> LinkNameAtColumn(std::string_view line, int column);

// The full path kept for registering the help file again: a name holding a
// "/" stays as it is; any other gets `currentDirectory` in front, with a "/"
// between unless the folder already ends in one (the root folder "/"). With
// no current directory known, the name stays as it is.
std::string HelpFileName(const std::string& name, const std::string& currentDirectory);

// The process's current directory, or empty when it cannot be had.
std::string CurrentDirectory();

}  // namespace kova::help
