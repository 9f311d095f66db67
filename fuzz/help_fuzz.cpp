// Feeds arbitrary files to the help file model. The first input byte picks
// the read block size (tiny blocks put line ends on block edges); the rest
// is the file. Beyond "no crash, no leak, no undefined behaviour" it checks
// the index and every topic read against a plain line-by-line reading of the
// same bytes (their characters' cells when the whole file is UTF-8), with
// what a topic shows cut where the help says (a line at 32,767 columns once
// its tabs are expanded, a topic after the line that reaches 16 MiB), that
// every topic's start lies within the file, that lookups
// find the first topic of each name, and that every link found, and every
// link a click or a Tab would take, is the one a plain reading finds.
//
// Every check here is linear in the input, so the target runs with a short
// -timeout: where the model's own lookup is linear per call (a click's link,
// a topic by name), it is asked at a bounded number of places, and the
// plain reading answers for all of them in one pass.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437_text.h"
#include "help/help_file.h"

namespace {

using kova::help::HelpFile;
using kova::help::OpenResult;
using kova::help::ReadResult;
using kova::help::TopicText;

void Fail(const char* what) {
  std::fprintf(stderr, "help_fuzz: %s\n", what);
  std::abort();
}

// The scratch file every input is written to, removed at the end.
class ScratchFile {
 public:
  ScratchFile() {
    path_ = (std::filesystem::temp_directory_path() / "kova-help-fuzz-XXXXXX").string();
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) Fail("cannot make the scratch file");
  }
  ~ScratchFile() {
    close(fd_);
    unlink(path_.c_str());
  }
  void Write(const std::string& content) {
    if (ftruncate(fd_, 0) != 0) Fail("cannot empty the scratch file");
    if (pwrite(fd_, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size())) {
      Fail("cannot write the scratch file");
    }
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// The slow and obvious reading: split into lines, then walk them. CR LF, LF
// alone and CR alone each end a line.
struct Line {
  std::string text;
  std::int64_t next;  // the position after its line end
};

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find_first_of("\r\n", start);
    if (end == std::string::npos) end = content.size();
    std::size_t next = end == content.size() ? end : end + 1;
    if (end < content.size() && content[end] == '\r' && next < content.size() &&
        content[next] == '\n') {
      ++next;
    }
    lines.push_back({content.substr(start, end - start), static_cast<std::int64_t>(next)});
    start = next;
  }
  return lines;
}

bool IsMarker(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text == ".TOPIC:";
}

std::string Expanded(const std::string& raw) {
  std::string line;
  for (char c : raw) {
    if (c != '\t') {
      line += c;
      continue;
    }
    // At least one blank, until the next character's column (from 1) is a
    // multiple of 4.
    do {
      line += ' ';
    } while ((line.size() + 1) % 4 != 0);
  }
  return line;
}

struct RefTopic {
  std::string name;
  std::int64_t start;
  std::size_t indexLines = 0;      // the lines the index counts
  std::vector<std::string> lines;  // as the topic shows them
  bool cut = false;                // something of them is not shown
};

// What a topic shows of its lines, by the rule the help states: a line at
// most kMaxLineColumns columns with its tabs expanded, the rest of it left
// out; and no line after the one with which the characters shown reach
// kMaxTopicCharacters.
void Show(const std::vector<std::string>& raw, RefTopic& topic) {
  std::size_t characters = 0;
  for (const std::string& text : raw) {
    if (characters >= kova::help::kMaxTopicCharacters) {
      topic.cut = true;
      return;
    }
    std::string line = Expanded(text);
    if (line.size() > static_cast<std::size_t>(kova::help::kMaxLineColumns)) {
      line.resize(static_cast<std::size_t>(kova::help::kMaxLineColumns));
      topic.cut = true;
    }
    characters += line.size();
    topic.lines.push_back(std::move(line));
  }
}

// A file that is UTF-8 throughout is read in it: its names and lines are the
// cells of their characters. A marker is a marker by its bytes.
std::vector<RefTopic> ReferenceTopics(const std::string& content) {
  std::vector<Line> lines = SplitLines(content);
  // A byte order mark at the very start is no part of the first line.
  if (!lines.empty() && lines[0].text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    lines[0].text.erase(0, 3);
  }
  const bool utf8 = kova::IsUtf8(content);
  auto cells = [utf8](const std::string& text) {
    return utf8 ? kova::DecodeText(text).cp437 : text;
  };
  std::vector<RefTopic> topics;
  std::vector<std::vector<std::string>> raw;  // each topic's lines, as cells
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsMarker(lines[i].text)) {
      if (i + 1 == lines.size()) break;
      ++i;
      topics.push_back({cells(lines[i].text), lines[i].next, 0, {}, false});
      raw.emplace_back();
    } else if (!topics.empty() && raw.back().size() < kova::help::kMaxTopicLines) {
      raw.back().push_back(cells(lines[i].text));
    }
  }
  for (std::size_t t = 0; t < topics.size(); ++t) {
    topics[t].indexLines = raw[t].size();
    Show(raw[t], topics[t]);
  }
  return topics;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

constexpr char kStart = kova::help::kLinkStart;
constexpr char kEnd = kova::help::kLinkEnd;

// What a plain reading of one line says of its links, for every column at
// once, in one pass each way. Columns count from 1, as in the model.
class LineLinks {
 public:
  explicit LineLinks(const std::string& line)
      : line_(line), nextEnd_(line.size() + 1), mark_(line.size()) {
    const std::size_t size = line.size();
    nextEnd_[size] = std::string::npos;
    for (std::size_t i = size; i-- > 0;) nextEnd_[i] = line[i] == kEnd ? i : nextEnd_[i + 1];
    std::size_t last = std::string::npos;
    for (std::size_t i = 0; i < size; ++i) {
      if (line[i] == kStart || line[i] == kEnd) last = i;
      mark_[i] = last;
    }
  }

  // The link whose start byte is at `column`: its end is the first end byte
  // two or more columns on.
  std::optional<kova::help::Link> StartingAt(int column) const {
    if (column < 1 || static_cast<std::size_t>(column) > line_.size()) return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(column) - 1;
    if (line_[at] != kStart || at + 2 > line_.size()) return std::nullopt;
    const std::size_t end = nextEnd_[at + 2];
    if (end == std::string::npos) return std::nullopt;
    return kova::help::Link{column + 1, std::string_view(line_).substr(at + 1, end - at - 1)};
  }

  // The name a click at `column` follows: the first end byte at the column
  // or right of it, and left of it the nearest link byte, which must be a
  // start (an end byte under the pointer itself does not count).
  std::optional<std::string_view> ClickedAt(int column) const {
    if (column < 1 || static_cast<std::size_t>(column) > line_.size()) return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(column) - 1;
    const std::size_t end = nextEnd_[at];
    if (end == std::string::npos) return std::nullopt;
    std::size_t left = mark_[at];
    if (left == at && line_[at] == kEnd) left = at == 0 ? std::string::npos : mark_[at - 1];
    if (left == std::string::npos || line_[left] != kStart) return std::nullopt;
    return std::string_view(line_).substr(left + 1, end - left - 1);
  }

  // The links from left to right, each looked for after the one before;
  // a start without an end stops the search.
  std::vector<kova::help::Link> All() const {
    std::vector<kova::help::Link> links;
    for (std::size_t i = 0; i < line_.size(); ++i) {
      if (line_[i] != kStart) continue;
      const std::optional<kova::help::Link> link = StartingAt(static_cast<int>(i) + 1);
      if (!link) break;
      links.push_back(*link);
      i += link->name.size() + 1;
    }
    return links;
  }

 private:
  const std::string& line_;
  std::vector<std::size_t> nextEnd_;  // per index: the first end byte there or right of it
  std::vector<std::size_t> mark_;     // per index: the last link byte there or left of it
};

bool SameText(std::optional<std::string_view> a, std::optional<std::string_view> b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

// The columns at which the model's per-click lookups are asked: every one of
// a short line; of a long one its two ends and the first link bytes with
// their neighbours. Each such lookup may read the whole line, so a bounded
// number of them keeps the target linear.
std::vector<int> ColumnsToAsk(const std::string& line) {
  constexpr int kAll = 64;
  constexpr int kEdge = 16;
  constexpr int kLinkBytes = 16;
  const int size = static_cast<int>(line.size());
  std::vector<int> columns;
  if (size <= kAll) {
    for (int c = 0; c <= size + 1; ++c) columns.push_back(c);
    return columns;
  }
  for (int c = 0; c <= kEdge; ++c) columns.push_back(c);
  for (int c = size - kEdge; c <= size + 1; ++c) columns.push_back(c);
  int seen = 0;
  for (int i = kEdge; i < size - kEdge && seen < kLinkBytes; ++i) {
    if (line[static_cast<std::size_t>(i)] != kStart && line[static_cast<std::size_t>(i)] != kEnd) {
      continue;
    }
    ++seen;
    // Byte i is column i + 1.
    for (int c = i; c <= i + 2; ++c) columns.push_back(c);
  }
  return columns;
}

void CheckLinks(const std::string& line) {
  const LineLinks plain(line);
  if (kova::help::FindLinks(line) != plain.All()) Fail("links differ from a plain reading");
  for (const int column : ColumnsToAsk(line)) {
    const std::optional<std::string_view> name = kova::help::LinkNameAtColumn(line, column);
    if (name &&
        (name->data() < line.data() || name->data() + name->size() > line.data() + line.size())) {
      Fail("clicked link name outside its line");
    }
    if (!SameText(name, plain.ClickedAt(column))) Fail("a click takes another link");
    if (kova::help::LinkStartingAt(line, column) != plain.StartingAt(column)) {
      Fail("link taken at the wrong column");
    }
  }
}

ScratchFile& Scratch() {
  static ScratchFile file;
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t blockBytes = data[0] < 64 ? data[0] + 1u : kova::help::kHelpBlockBytes;
  const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
  Scratch().Write(content);

  HelpFile file(blockBytes);
  const OpenResult result = file.Open(Scratch().Path());
  const std::vector<RefTopic> expected = ReferenceTopics(content);
  if (expected.empty()) {
    if (result.status != OpenResult::Status::kNotHelpFile) Fail("no topic, yet not refused");
    if (file.IsOpen() || file.TopicCount() != 0) Fail("a refused file stayed open");
    return 0;
  }
  if (result.status != OpenResult::Status::kOk) Fail("a help file was refused");
  if (file.TopicCount() != static_cast<int>(expected.size())) Fail("wrong number of topics");

  const auto fileSize = static_cast<std::int64_t>(content.size());
  for (int i = 0; i < file.TopicCount(); ++i) {
    const kova::help::Topic topic = file.TopicAt(i);
    const RefTopic& want = expected[static_cast<std::size_t>(i)];
    if (topic.start < 0 || topic.start > fileSize) Fail("topic starts outside the file");
    if (topic.lineCount < 0 || topic.lineCount > kova::help::kMaxTopicLines) Fail("bad line count");
    if (topic.name != want.name) Fail("wrong topic name");
    if (topic.start != want.start) Fail("wrong topic start");
    if (static_cast<std::size_t>(topic.lineCount) != want.indexLines) Fail("wrong line count");

    TopicText text;
    if (file.ReadTopic(i, text) != ReadResult::kOk) Fail("a topic did not read");
    if (text.lines.size() != want.lines.size()) Fail("a topic shows the wrong number of lines");
    for (std::size_t k = 0; k < want.lines.size(); ++k) {
      if (text.lines[k].size() != want.lines[k].size()) Fail("a line shows the wrong width");
    }
    if (text.lines != want.lines) Fail("wrong topic lines");
    if (text.cut != want.cut) Fail("a topic says it was cut when it was not, or not when it was");
    std::size_t widest = 0;
    for (const std::string& line : text.lines) {
      widest = std::max(widest, line.size());
      CheckLinks(line);
    }
    if (text.maxLineWidth != widest) Fail("wrong longest line");
  }

  // Each name's first topic, from one pass; the model's lookup (linear per
  // name) is asked for a bounded number of topics spread over the file, the
  // last one among them.
  std::map<std::string, int> firstOf;
  for (int i = 0; i < file.TopicCount(); ++i) firstOf.emplace(Upper(file.TopicAt(i).name), i);
  constexpr int kLookups = 16;
  const int last = file.TopicCount() - 1;
  const int step = std::max(1, file.TopicCount() / kLookups);
  for (int i = 0; i <= last; i = i == last ? last + 1 : std::min(i + step, last)) {
    const std::string upper = Upper(file.TopicAt(i).name);
    if (file.FindTopic(upper) != firstOf.at(upper)) Fail("a name does not find its first topic");
  }
  TopicText text;
  if (file.ReadTopic(file.TopicCount(), text) != ReadResult::kNoSuchTopic)
    Fail("read past the index");
  file.Close();
  if (file.ReadTopic(0, text) != ReadResult::kNotOpen) Fail("read a closed file");
  return 0;
}
