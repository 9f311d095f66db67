// Feeds arbitrary files to the help file model. The first input byte picks
// the read block size (tiny blocks put line ends on block edges); the rest
// is the file. Beyond "no crash, no leak, no undefined behaviour" it checks
// the index and every topic read against a plain line-by-line reading of the
// same bytes, that every topic's start lies within the file, that lookups
// find the first topic of each name, and that every link found lies within
// its line with its two bytes where they belong.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The slow and obvious reading: split into lines, then walk them.
struct Line {
  std::string text;
  std::int64_t next;  // the position after its line end
};

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    const std::size_t next = end == std::string::npos ? content.size() : end + 1;
    if (end == std::string::npos) end = content.size();
    std::string text = content.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    lines.push_back({text, static_cast<std::int64_t>(next)});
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
  std::vector<std::string> lines;
};

std::vector<RefTopic> ReferenceTopics(const std::string& content) {
  const std::vector<Line> lines = SplitLines(content);
  std::vector<RefTopic> topics;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsMarker(lines[i].text)) {
      if (i + 1 == lines.size()) break;
      ++i;
      topics.push_back({lines[i].text, lines[i].next, {}});
    } else if (!topics.empty() && topics.back().lines.size() < kova::help::kMaxTopicLines) {
      topics.back().lines.push_back(Expanded(lines[i].text));
    }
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

void CheckLinks(const std::string& line) {
  std::size_t after = 0;
  for (const kova::help::Link& link : kova::help::FindLinks(line)) {
    const std::size_t nameAt = static_cast<std::size_t>(link.column) - 1;
    if (link.column < 2 || nameAt + link.name.size() >= line.size()) Fail("link outside its line");
    if (nameAt - 1 < after) Fail("links overlap");
    if (line[nameAt - 1] != kova::help::kLinkStart) Fail("link without its start byte");
    if (line.compare(nameAt, link.name.size(), link.name) != 0) Fail("link name is not the text");
    if (link.name.empty()) Fail("empty link name");
    if (line[nameAt + link.name.size()] != kova::help::kLinkEnd) Fail("link without its end byte");
    if (link.name.find(kova::help::kLinkEnd, 1) != std::string_view::npos) {
      Fail("link goes past its first end");
    }
    after = nameAt + link.name.size() + 1;
  }
  for (int column = 0; column <= static_cast<int>(line.size()) + 1; ++column) {
    const std::optional<std::string_view> name = kova::help::LinkNameAtColumn(line, column);
    if (name &&
        (name->data() < line.data() || name->data() + name->size() > line.data() + line.size())) {
      Fail("clicked link name outside its line");
    }
    const std::optional<kova::help::Link> link = kova::help::LinkStartingAt(line, column);
    if (link && (link->column != column + 1 || line[column - 1] != kova::help::kLinkStart)) {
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
    if (static_cast<std::size_t>(topic.lineCount) != want.lines.size()) Fail("wrong line count");

    TopicText text;
    if (file.ReadTopic(i, text) != ReadResult::kOk) Fail("a topic did not read");
    if (text.lines != want.lines) Fail("wrong topic lines");
    std::size_t widest = 0;
    for (const std::string& line : text.lines) {
      widest = std::max(widest, line.size());
      CheckLinks(line);
    }
    if (text.maxLineWidth != widest) Fail("wrong longest line");

    const std::optional<int> found = file.FindTopic(Upper(topic.name));
    if (!found || *found > i) Fail("a topic's own name does not find it first");
    for (int j = 0; j < *found; ++j) {
      if (Upper(file.TopicAt(j).name) == Upper(topic.name)) Fail("an earlier topic was passed");
    }
    if (Upper(file.TopicAt(*found).name) != Upper(topic.name))
      Fail("found a topic of another name");
  }
  TopicText text;
  if (file.ReadTopic(file.TopicCount(), text) != ReadResult::kNoSuchTopic)
    Fail("read past the index");
  file.Close();
  if (file.ReadTopic(0, text) != ReadResult::kNotOpen) Fail("read a closed file");
  return 0;
}
