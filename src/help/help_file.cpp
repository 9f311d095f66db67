#include "help/help_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/cp437_text.h"

namespace kova::help {

namespace {

constexpr std::string_view kMarker = ".TOPIC:";

// Most topics are a few kilobytes: a topic is read in smaller blocks than the
// whole file is scanned in.
constexpr std::size_t kTopicBlockBytes = 64 * 1024;

char UpperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperCase(a[i]) != UpperCase(b[i])) return false;
  }
  return true;
}

// Reads up to `size` bytes at `offset`; the count, 0 at the end of the file,
// or -1 with errno set.
ssize_t ReadAt(int fd, char* buffer, std::size_t size, std::int64_t offset) {
  for (;;) {
    const ssize_t n = pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Decides, from the pieces of one line as they come, whether the line is a
// marker line, without keeping the line: a long line costs nothing once its
// first bytes have ruled it out. The pieces hold no line end.
class MarkerTest {
 public:
  void Add(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size && possible_; ++i, ++length_) {
      possible_ = length_ < kMarker.size() ? data[i] == kMarker[length_] : data[i] == ' ';
    }
  }
  // Whether the line now ended was a marker line.
  bool IsMarker() const { return possible_ && length_ >= kMarker.size(); }
  void Reset() { *this = MarkerTest(); }

 private:
  std::size_t length_ = 0;
  bool possible_ = true;
};

// Finds the line ends of one block: CR LF, LF alone and CR alone each end a
// line, as in KOVA.INI. The block is looked at once, 32 bytes at a time: the
// CR and LF bytes of the 32 last looked at are kept as a mask, and each line
// end is its lowest bit at or past where the line starts. A block's last
// bytes short of 32 are looked at one by one, never past its end.
class LineEnds {
 public:
  LineEnds(const char* begin, const char* end)
      : begin_(begin), size_(static_cast<std::size_t>(end - begin)) {
    Load();
  }
  // The first CR or LF at `p` or after it; the block's end when none is
  // left. Each call's `p` is past the line end the last call found.
  const char* Next(const char* p) {
    const auto from = static_cast<std::size_t>(p - begin_);
    if (from - at_ >= kWidth) {
      at_ = from;
      Load();
    }
    std::uint32_t mask = mask_ & (~std::uint32_t{0} << (from - at_));
    while (mask == 0) {
      at_ += kWidth;
      if (at_ >= size_) {
        at_ = size_;
        return begin_ + size_;
      }
      Load();
      mask = mask_;
    }
    return begin_ + at_ + std::countr_zero(mask);
  }

 private:
  static constexpr std::size_t kWidth = 32;

  // The mask of the line-end bytes from `at_` on.
  void Load() {
    const char* const bytes = begin_ + at_;
#if defined(__SSE2__)
    if (size_ - at_ >= kWidth) {
      // The line-end bytes of the 16 at `at` as the low 16 bits.
      const auto maskOf = [](const char* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))));
      };
      mask_ = maskOf(bytes) | maskOf(bytes + 16) << 16;
      return;
    }
#endif
    mask_ = 0;
    const std::size_t count = std::min(kWidth, size_ - at_);
    for (std::size_t i = 0; i < count; ++i) {
      if (bytes[i] == '\r' || bytes[i] == '\n') mask_ |= std::uint32_t{1} << i;
    }
  }

  const char* begin_;
  std::size_t size_;
  std::size_t at_ = 0;  // where the mask starts
  std::uint32_t mask_ = 0;
};

// A read buffer mapped apart from the heap and unmapped when done: a
// megabyte freed into the heap would stay resident beside the index.
class ReadBlock {
 public:
  explicit ReadBlock(std::size_t size) : size_(size) {
    void* data = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(data);
  }
  ~ReadBlock() { munmap(data_, size_); }
  ReadBlock(const ReadBlock&) = delete;
  ReadBlock& operator=(const ReadBlock&) = delete;

  char* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  std::size_t size_;
  char* data_ = nullptr;
};

}  // namespace

HelpFile::HelpFile(std::size_t blockBytes) : blockBytes_(std::max<std::size_t>(blockBytes, 1)) {}

HelpFile::~HelpFile() { Close(); }

void HelpFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // Give the memory back, not only the contents.
  std::deque<Entry>().swap(entries_);
  std::string().swap(names_);
  utf8_ = false;
}

OpenResult HelpFile::Open(const std::string& path) {
  Close();
  using Status = OpenResult::Status;
  // Look before opening: opening a device or a pipe can block or act on the
  // device.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {Status::kNotFound, errno};
  if (!S_ISREG(st.st_mode)) return {Status::kNotFound, 0};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {Status::kNotFound, errno};
  // It may have been swapped for something else since the look.
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    return {Status::kNotFound, error};
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return {Status::kNotFound, 0};
  }
  fd_ = fd;
  OpenResult result;
  try {
    result = Index();
  } catch (const std::bad_alloc&) {
    result = {Status::kInsufficientMemory, 0};
  }
  if (result.status != Status::kOk) Close();
  return result;
}

// One pass over the file in large blocks: LineEnds finds the line ends, and of
// each line only its first bytes are looked at, unless it is a name line.
OpenResult HelpFile::Index() {
  using Status = OpenResult::Status;
  const ReadBlock block(blockBytes_);
  MarkerTest marker;
  bool nameNext = false;  // the line now being read is a name line
  std::string name;
  std::int64_t offset = 0;  // of the block's first byte
  std::size_t lineLength = 0;
  // The block before ended in a CR: an LF first in this one belongs to that
  // line end (and, after a name line, the topic starts past it).
  bool lfMayFollow = false;
  bool nameEndedInCr = false;
  // Whether the whole file is UTF-8 is known only at its end.
  Utf8Checker utf8;

  // Ends the current line; `next` is the position after its line end.
  // False when one topic too many was found.
  auto endLine = [&](std::int64_t next) {
    if (nameNext) {
      if (entries_.size() == static_cast<std::size_t>(kMaxTopics)) return false;
      // Names of gigabytes are no help topics; the 32-bit ends keep the
      // index small.
      if (name.size() > UINT32_MAX - names_.size()) return false;
      names_ += name;
      entries_.push_back({next, static_cast<std::uint32_t>(names_.size()), 0});
      name.clear();
      nameNext = false;
    } else if (marker.IsMarker()) {
      nameNext = true;
    } else if (!entries_.empty() && entries_.back().lineCount < kMaxTopicLines) {
      // Lines past the cap stay in the file, unread; the next marker still
      // counts.
      ++entries_.back().lineCount;
    }
    marker.Reset();
    lineLength = 0;
    return true;
  };

  // An editor's byte order mark is no part of the first line: it would keep
  // a marker there from being one.
  char start[3];
  if (ReadAt(fd_, start, sizeof start, 0) == 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0) {
    offset = 3;
  }
  for (;;) {
    const ssize_t n = ReadAt(fd_, block.Data(), block.Size(), offset);
    if (n < 0) return {Status::kNotFound, errno};
    if (n == 0) break;
    const char* p = block.Data();
    const char* const end = p + n;
    utf8.Add(std::string_view(p, static_cast<std::size_t>(n)));
    if (lfMayFollow && *p == '\n') {
      ++p;
      if (nameEndedInCr) ++entries_.back().start;
    }
    lfMayFollow = false;
    LineEnds ends(p, end);
    while (p < end) {
      const char* lineEnd = ends.Next(p);
      const std::size_t size = lineEnd - p;
      if (nameNext) {
        name.append(p, size);
      } else {
        marker.Add(p, size);
      }
      lineLength += size;
      if (lineEnd == end) break;
      const char* next = lineEnd + 1;
      if (*lineEnd == '\r') {
        if (next == end) {
          lfMayFollow = true;
          nameEndedInCr = nameNext;
        } else if (*next == '\n') {
          ++next;
        }
      }
      if (!endLine(offset + (next - block.Data()))) return {Status::kInsufficientMemory, 0};
      p = next;
    }
    offset += n;
  }
  // A last line without its line end.
  if (lineLength > 0 && !endLine(offset)) return {Status::kInsufficientMemory, 0};
  if (entries_.empty()) return {Status::kNotHelpFile, 0};
  utf8_ = utf8.Valid();
  if (utf8_) {
    // The names as cells: each is whole, so each decodes on its own.
    std::string cells;
    std::size_t begin = 0;
    for (Entry& entry : entries_) {
      Utf8FileDecoder decoder;
      decoder.Append(std::string_view(names_).substr(begin, entry.nameEnd - begin), cells);
      begin = entry.nameEnd;
      entry.nameEnd = static_cast<std::uint32_t>(cells.size());
    }
    names_.swap(cells);
  }
  names_.shrink_to_fit();
  return {Status::kOk, 0};
}

std::string_view HelpFile::NameOf(std::size_t index) const {
  const std::size_t begin = index == 0 ? 0 : entries_[index - 1].nameEnd;
  return std::string_view(names_).substr(begin, entries_[index].nameEnd - begin);
}

Topic HelpFile::TopicAt(int index) const {
  const Entry& entry = entries_.at(static_cast<std::size_t>(index));
  return {NameOf(static_cast<std::size_t>(index)), entry.start, entry.lineCount};
}

std::optional<int> HelpFile::FindTopic(std::string_view name) const {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::size_t end = entries_[i].nameEnd;
    if (end - begin == name.size() &&
        SameName(name, std::string_view(names_).substr(begin, end - begin))) {
      return static_cast<int>(i);
    }
    begin = end;
  }
  return std::nullopt;
}

ReadResult HelpFile::ReadTopic(int index, TopicText& text) const {
  text = TopicText();
  if (fd_ < 0) return ReadResult::kNotOpen;
  if (index < 0 || index >= TopicCount()) return ReadResult::kNoSuchTopic;
  const Entry& entry = entries_[static_cast<std::size_t>(index)];
  const std::size_t wanted = static_cast<std::size_t>(entry.lineCount);
  if (wanted == 0) return ReadResult::kOk;
  try {
    TopicText read;
    read.lines.reserve(wanted);
    const ReadBlock block(std::min(blockBytes_, kTopicBlockBytes));
    // The line being read, kept from line to line; each line is stored as a
    // copy of its own size, so the topic takes what its text takes.
    std::string line;
    bool lineStarted = false;
    bool lineFull = false;  // cut at kMaxLineColumns: the rest is passed over
    std::size_t characters = 0;
    bool topicFull = false;  // kMaxTopicCharacters reached
    // A character of a UTF-8 file may be cut by a block's end.
    Utf8FileDecoder decoder;
    std::string cells;
    // As in Index: an LF first in a block may end the CR before it.
    bool lfMayFollow = false;
    auto endLine = [&] {
      read.maxLineWidth = std::max(read.maxLineWidth, line.size());
      read.lines.emplace_back(line);
      characters += line.size();
      topicFull = characters >= kMaxTopicCharacters;
      line.clear();
      lineStarted = false;
      lineFull = false;
      // A line end is never inside a character, so nothing is pending here
      // but what a cut line left behind.
      decoder = Utf8FileDecoder();
    };
    std::int64_t offset = entry.start;
    while (read.lines.size() < wanted && !topicFull) {
      const ssize_t n = ReadAt(fd_, block.Data(), block.Size(), offset);
      if (n < 0) return ReadResult::kReadFailed;
      if (n == 0) {
        // The last line of the file needs no line end.
        if (lineStarted) endLine();
        break;
      }
      offset += n;
      const char* p = block.Data();
      const char* const end = p + n;
      if (lfMayFollow && *p == '\n') ++p;
      lfMayFollow = false;
      LineEnds ends(p, end);
      while (p < end && read.lines.size() < wanted && !topicFull) {
        const char* lineEnd = ends.Next(p);
        const std::string_view raw(p, static_cast<std::size_t>(lineEnd - p));
        if (!lineFull) {
          if (utf8_) {
            cells.clear();
            decoder.Append(raw, cells);
            lineFull = !ExpandTabs(cells, line);
          } else {
            lineFull = !ExpandTabs(raw, line);
          }
          read.cut = read.cut || lineFull;
        }
        lineStarted = lineStarted || lineEnd > p;
        if (lineEnd == end) break;
        const char* next = lineEnd + 1;
        if (*lineEnd == '\r') {
          if (next == end) {
            lfMayFollow = true;
          } else if (*next == '\n') {
            ++next;
          }
        }
        endLine();
        p = next;
      }
    }
    if (topicFull && read.lines.size() < wanted) read.cut = true;
    // Fewer lines than the index counted: the file changed under us.
    if (read.lines.size() < wanted && !topicFull) return ReadResult::kReadFailed;
    text = std::move(read);
    return ReadResult::kOk;
  } catch (const std::bad_alloc&) {
    return ReadResult::kInsufficientMemory;
  }
}

bool ExpandTabs(std::string_view raw, std::string& line, std::size_t maxColumns) {
  while (!raw.empty()) {
    if (line.size() >= maxColumns) return false;
    const std::size_t room = maxColumns - line.size();
    const std::size_t tab = raw.find('\t');
    const std::string_view text = raw.substr(0, tab);
    if (text.size() > room) {
      line.append(text.substr(0, room));
      return false;
    }
    line.append(text);
    if (tab == std::string_view::npos) return true;
    const std::size_t column = line.size() + 1;
    const std::size_t blanks = 4 - column % 4;
    line.append(std::min(blanks, maxColumns - line.size()), ' ');
    raw.remove_prefix(tab + 1);
    if (blanks > room - text.size()) return false;
  }
  return true;
}

std::optional<Link> LinkStartingAt(std::string_view line, int startColumn) {
  if (startColumn < 1 || static_cast<std::size_t>(startColumn) > line.size()) return std::nullopt;
  const std::size_t start = static_cast<std::size_t>(startColumn) - 1;
  if (line[start] != kLinkStart) return std::nullopt;
  // The name has at least one character, so a kLinkEnd right after the start
  // belongs to the name.
  const std::size_t end = line.find(kLinkEnd, start + 2);
  if (end == std::string_view::npos) return std::nullopt;
  return Link{startColumn + 1, line.substr(start + 1, end - start - 1)};
}

std::vector<Link> FindLinks(std::string_view line) {
  std::vector<Link> links;
  std::size_t from = 0;
  for (;;) {
    const std::size_t start = line.find(kLinkStart, from);
    if (start == std::string_view::npos) break;
    const std::optional<Link> link = LinkStartingAt(line, static_cast<int>(start) + 1);
    // Any later link's end would have ended this one too.
    if (!link) break;
    links.push_back(*link);
    from = start + 1 + link->name.size() + 1;
  }
  return links;
}

std::optional<std::string_view> LinkNameAtColumn(std::string_view line, int column) {
  if (column < 1 || static_cast<std::size_t>(column) > line.size()) return std::nullopt;
  const std::size_t at = static_cast<std::size_t>(column) - 1;
  const std::size_t end = line.find(kLinkEnd, at);
  if (end == std::string_view::npos) return std::nullopt;
  for (std::size_t i = at + 1; i-- > 0;) {
    if (line[i] == kLinkStart) return line.substr(i + 1, end - i - 1);
    if (line[i] == kLinkEnd && i != at) return std::nullopt;
  }
  return std::nullopt;
}

std::string HelpFileName(const std::string& name, const std::string& currentDirectory) {
  if (name.find('/') != std::string::npos || currentDirectory.empty()) return name;
  if (currentDirectory.back() == '/') return currentDirectory + name;
  return currentDirectory + "/" + name;
}

std::string CurrentDirectory() {
  std::string folder(256, '\0');
  for (;;) {
    if (getcwd(folder.data(), folder.size()) != nullptr) {
      folder.resize(std::strlen(folder.c_str()));
      return folder;
    }
    if (errno != ERANGE || folder.size() > (1u << 20)) return {};
    folder.resize(folder.size() * 2);
  }
}

}  // namespace kova::help
