// How fast a large help file is registered and how little of it stays in
// memory, and how fast a long topic is read for showing. The goals: a file
// of 30,000 topics and 50 MB registered in at most 100 ms with the resident
// memory grown by at most 4 MiB for its index; a topic of 30,000 lines read
// in at most 20 ms; the Search dialog of 32,767 topics opened in at most
// twice the time of collecting and sorting their names. The files are
// generated in a scratch folder first, so they are read from the page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "forms/application.h"
#include "forms/events.h"
#include "forms/term/vt_writer.h"
#include "forms/terminal.h"
#include "help/help_engine.h"
#include "help/help_file.h"
#include "stats.h"
#include "verdict.h"

namespace {

using bench::Median;

using kova::help::HelpFile;
using kova::help::OpenResult;
using kova::help::ReadResult;
using kova::help::TopicText;

constexpr int kTopics = 30000;
constexpr std::int64_t kFileBytes = 50'000'000;
constexpr int kLongTopicLines = 30000;
constexpr int kLongTopicNumber = kTopics / 2;
const std::string kLongTopicName = "Long topic";

std::string gPath;

// A text line of 62 columns once its tab is expanded, with a link in it.
std::string TextLine(int topic, int line) {
  char text[96];
  std::snprintf(text, sizeof text,
                "Line %5d of topic %5d:\tsee \x11Topic %05d\x10 for more.   \r\n", line, topic,
                (topic * 7 + line) % kTopics);
  return text;
}

// Writes the help file a line at a time, so that making it leaves nothing in
// the heap that would blur the memory measured afterwards.
bool WriteHelpFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const std::int64_t longBytes = static_cast<std::int64_t>(kLongTopicLines) * TextLine(0, 0).size();
  const std::int64_t perTopic = (kFileBytes - longBytes) / (kTopics - 1);
  for (int topic = 0; topic < kTopics; ++topic) {
    char name[32];
    std::snprintf(name, sizeof name, "Topic %05d", topic);
    out << ".TOPIC:\r\n" << (topic == kLongTopicNumber ? kLongTopicName : name) << "\r\n";
    if (topic == kLongTopicNumber) {
      for (int line = 0; line < kLongTopicLines; ++line) out << TextLine(topic, line);
      continue;
    }
    std::int64_t written = 0;
    for (int line = 0; written < perTopic - 20; ++line) {
      const std::string text = TextLine(topic, line);
      written += static_cast<std::int64_t>(text.size());
      out << text;
    }
  }
  return static_cast<bool>(out.flush());
}

long ResidentKiB() {
  long pages = 0, resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(statm);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The floor of indexing: the file read in the same blocks and its line ends
// counted with memchr.
std::int64_t ReadAndCountLines(const std::string& path, std::int64_t from, std::int64_t bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<char> block(kova::help::kHelpBlockBytes);
  std::int64_t lines = 0;
  std::int64_t left = bytes;
  while (left > 0) {
    const ssize_t n = pread(fd, block.data(), static_cast<std::size_t>(std::min<std::int64_t>(
                                                  left, static_cast<std::int64_t>(block.size()))),
                            from);
    if (n <= 0) break;
    for (const char* p = block.data(); (p = static_cast<const char*>(std::memchr(
                                            p, '\n', static_cast<std::size_t>(
                                                          block.data() + n - p)))) != nullptr;
         ++p) {
      ++lines;
    }
    from += n;
    left -= n;
  }
  close(fd);
  return lines;
}

// Registering the 50 MB file against the floor of reading it and counting
// its lines, in turns; each figure is the median run. Goals: at most 100 ms,
// and at most 2 times the floor.
void BM_RegisterLargeFile(benchmark::State& state) {
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(gPath));
  std::vector<double> ownMs;
  std::vector<double> floorMs;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    {
      HelpFile file;
      const OpenResult result = file.Open(gPath);
      if (result.status != OpenResult::Status::kOk || file.TopicCount() != kTopics) {
        state.SkipWithError("the generated file did not register");
        bench::Failed("registering the large help file", "it did not register");
        return;
      }
    }
    ownMs.push_back(MsSince(t0));
    t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ReadAndCountLines(gPath, 0, size));
    floorMs.push_back(MsSince(t0));
  }
  state.SetBytesProcessed(state.iterations() * size);
  const double own = Median(ownMs);
  const double floor = Median(floorMs);
  state.counters["register_ms"] = own;
  state.counters["floor_ms"] = floor;
  bench::AtMost("registering 30,000 topics / 50 MB", own, 100, "ms");
  bench::AtMost("registering 30,000 topics / 50 MB / read+memchr", own / floor, 2, "x");
}
BENCHMARK(BM_RegisterLargeFile)->Unit(benchmark::kMillisecond)->Iterations(20);

// The longest topic read for showing against the floor of reading its bytes
// and splitting them into lines. Goals: at most 20 ms, at most 2 times the
// floor.
void BM_ShowLongTopic(benchmark::State& state) {
  HelpFile file;
  const std::optional<int> topic =
      file.Open(gPath).status == OpenResult::Status::kOk ? file.FindTopic(kLongTopicName)
                                                         : std::nullopt;
  if (!topic) {
    state.SkipWithError("the generated file did not register");
    bench::Failed("showing the longest topic", "no file");
    return;
  }
  const std::int64_t start = file.TopicAt(*topic).start;
  const std::int64_t bytes = file.TopicAt(*topic + 1).start - start;
  std::vector<double> ownMs;
  std::vector<double> floorMs;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    {
      TopicText text;
      if (file.ReadTopic(*file.FindTopic(kLongTopicName), text) != ReadResult::kOk ||
          text.lines.size() != static_cast<std::size_t>(kLongTopicLines)) {
        state.SkipWithError("the long topic did not read");
        bench::Failed("showing the longest topic", "it did not read");
        return;
      }
      benchmark::DoNotOptimize(text);
    }
    ownMs.push_back(MsSince(t0));
    t0 = std::chrono::steady_clock::now();
    {
      const int fd = open(gPath.c_str(), O_RDONLY | O_CLOEXEC);
      std::string all(static_cast<std::size_t>(bytes), '\0');
      const ssize_t n = pread(fd, all.data(), all.size(), start);
      close(fd);
      std::vector<std::string> lines;
      std::size_t from = 0;
      for (std::size_t end; n > 0 && (end = all.find('\n', from)) != std::string::npos;
           from = end + 1) {
        lines.emplace_back(all, from, end - from);
      }
      benchmark::DoNotOptimize(lines);
    }
    floorMs.push_back(MsSince(t0));
  }
  const double own = Median(ownMs);
  const double floor = Median(floorMs);
  state.counters["show_ms"] = own;
  state.counters["floor_ms"] = floor;
  bench::AtMost("showing a topic of 30,000 lines", own, 20, "ms");
  bench::AtMost("showing a topic of 30,000 lines / read+split", own / floor, 2, "x");
}
BENCHMARK(BM_ShowLongTopic)->Unit(benchmark::kMillisecond)->Iterations(20);

// The lookup a link's Enter makes, for the last topic of the file. Goal: at
// most 1 ms, so that following a link never waits for the lookup.
void BM_FindLastTopic(benchmark::State& state) {
  HelpFile file;
  if (file.Open(gPath).status != OpenResult::Status::kOk) {
    state.SkipWithError("the generated file did not register");
    bench::Failed("finding the last topic", "no file");
    return;
  }
  char name[32];
  std::snprintf(name, sizeof name, "topic %05d", kTopics - 1);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(file.FindTopic(name));
  bench::AtMost("finding the last of 30,000 topics", MsSince(t0) * 1000 / static_cast<double>(state.iterations()), 1000, "us");
}
BENCHMARK(BM_FindLastTopic)->Unit(benchmark::kMicrosecond);

// A terminal that writes what it is shown through the real output writer
// and keeps the bytes of every present.
class WriterTerminal : public forms::Terminal {
 public:
  using forms::Terminal::Present;
  void Present(const forms::Screen& screen, forms::RowSet changed) override {
    bytes_.clear();
    writer_.Render(screen, bytes_, changed);
    ++presents_;
    if (!bytes_.empty()) sent_.push_back(bytes_.size());
    last_ = screen;
  }
  forms::InputEvent WaitEvent(int) override {
    if (queue_.empty()) return forms::InputEvent{};
    forms::InputEvent e = queue_.front();
    queue_.pop_front();
    return e;
  }
  void ClearScreen() override {}
  void Tone(int, int) override {}
  void SetPointerShape(int) override {}
  int64_t NowMs() override { return now_ += 600; }

  void Push(const forms::InputEvent& e) { queue_.push_back(e); }
  const std::string& Bytes() const { return bytes_; }
  int Presents() const { return presents_; }
  const forms::Screen& Last() const { return last_; }
  // The sizes of the presents that sent anything, since the last Forget.
  const std::vector<std::size_t>& Sent() const { return sent_; }
  void Forget() { sent_.clear(); }

 private:
  forms::term::VtWriter writer_{forms::term::ColourMode::k16};
  std::deque<forms::InputEvent> queue_;
  std::string bytes_;
  std::vector<std::size_t> sent_;
  int presents_ = 0;
  int64_t now_ = 0;
  forms::Screen last_;
};

int ChangedRows(const forms::Screen& a, const forms::Screen& b) {
  int rows = 0;
  for (int r = 0; r < forms::kScreenRows; ++r) {
    for (int c = 0; c < forms::kScreenColumns; ++c) {
      if (!(a.At(r, c) == b.At(r, c))) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

// One line down in the long topic: the page is redrawn and presented once,
// and only the rows that changed go to the terminal.
void BM_DrawPageAfterScroll(benchmark::State& state) {
  WriterTerminal terminal;
  forms::Application app(terminal);
  kova::help::HelpEngine engine(app);
  bool registered = false;
  engine.HelpRegister(gPath, registered);
  if (!registered) {
    state.SkipWithError("the generated file did not register");
    return;
  }
  engine.HelpShowTopic(kLongTopicName);
  app.Refresh();
  const std::string fullBytes = terminal.Bytes();
  std::size_t bytes = 0;
  int changedRows = 0;
  int presents = 0;
  bool down = true;
  for (auto _ : state) {
    const forms::Screen before = terminal.Last();
    terminal.Forget();
    terminal.Push(forms::InputEvent::Key(down ? forms::key::kDown : forms::key::kUp));
    down = !down;
    app.DoEvents();
    app.Refresh();
    presents = static_cast<int>(terminal.Sent().size());
    bytes = presents > 0 ? terminal.Sent().back() : 0;
    changedRows = ChangedRows(before, terminal.Last());
  }
  state.counters["presents"] = presents;
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["changed_rows"] = changedRows;
  state.counters["first_paint_bytes"] = static_cast<double>(fullBytes.size());
  bench::AtMost("DrawPage after a scroll, presents that sent anything", presents, 1, "");
  // The changed rows only: no more than their share of a full paint.
  bench::AtMost("DrawPage after a scroll, bytes / changed rows' share of a full paint",
                static_cast<double>(bytes) /
                    (static_cast<double>(fullBytes.size()) * changedRows / forms::kScreenRows),
                1.0, "x");
  static bool printed = false;
  if (!printed) {
    printed = true;
    std::printf(
        "DrawPage after a scroll: %d present(s) that sent anything, %zu bytes, for %d changed "
        "rows of 25 (the first paint of the window took %zu bytes; goal: one present, the "
        "changed rows only)\n",
        presents, bytes, changedRows, fullBytes.size());
  }
}
BENCHMARK(BM_DrawPageAfterScroll)->Unit(benchmark::kMicrosecond);

// A help file of kMaxTopics one-line topics named "Topic nnnnn", in file
// order ascending or shuffled.
std::string gSearchPaths[2];

bool WriteSearchFile(const std::string& path, bool shuffled) {
  std::vector<int> numbers(kova::help::kMaxTopics);
  for (int i = 0; i < kova::help::kMaxTopics; ++i) numbers[i] = i;
  if (shuffled) {
    std::mt19937 random(12345);
    std::shuffle(numbers.begin(), numbers.end(), random);
  }
  std::ofstream out(path, std::ios::binary);
  for (const int n : numbers) {
    char name[32];
    std::snprintf(name, sizeof name, "Topic %05d", n);
    out << ".TOPIC:\r\n" << name << "\r\nThe text of " << name << ".\r\n";
  }
  return static_cast<bool>(out.flush());
}

int CompareNames(const void* a, const void* b) {
  return strcasecmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

// Search pressed in the help of a file of 32,767 topics, the dialog opened
// and closed again with Esc, against the floor: the names collected from the
// same index and sorted with qsort. The two take turns; each figure is the
// median press. Goal: at most 2 times the floor, whatever order the topics
// have in the file.
void BM_OpenSearch(benchmark::State& state) {
  const bool shuffled = state.range(0) != 0;
  WriterTerminal terminal;
  forms::Application app(terminal);
  kova::help::HelpEngine engine(app);
  bool registered = false;
  engine.HelpRegister(gSearchPaths[shuffled], registered);
  HelpFile file;
  if (!registered || file.Open(gSearchPaths[shuffled]).status != OpenResult::Status::kOk ||
      file.TopicCount() != kova::help::kMaxTopics) {
    state.SkipWithError("the generated file did not register");
    bench::Failed("Search", "no file");
    return;
  }
  engine.HelpShowTopic("Topic 00000");
  app.Refresh();
  std::vector<double> pressMs;
  std::vector<double> floorMs;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    terminal.Push(forms::InputEvent::Key(forms::key::kEscape, 27));
    engine.HelpSearch();
    app.Refresh();
    const auto t1 = std::chrono::steady_clock::now();
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(file.TopicCount()));
    for (int i = 0; i < file.TopicCount(); ++i) names.emplace_back(file.TopicAt(i).name);
    std::vector<const char*> order;
    order.reserve(names.size());
    for (const std::string& name : names) order.push_back(name.c_str());
    std::qsort(order.data(), order.size(), sizeof(const char*), CompareNames);
    benchmark::DoNotOptimize(order.data());
    const auto t2 = std::chrono::steady_clock::now();
    pressMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    floorMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  const double press = Median(pressMs);
  const double floor = Median(floorMs);
  state.counters["press_ms"] = press;
  state.counters["floor_ms"] = floor;
  state.counters["ratio"] = press / floor;
  bench::AtMost(std::string("Search at 32,767 topics, ") + (shuffled ? "shuffled" : "in order") +
                    " / collect+qsort",
                press / floor, 2.0, "x");
}
BENCHMARK(BM_OpenSearch)->ArgName("shuffled")->Arg(0)->Arg(1)->Iterations(15)->Unit(
    benchmark::kMillisecond);

// Files made to cost a topic as much memory as they can: one line of 200 MB,
// one line of 10 MB of tabs, and 2,000 lines of 40,000 characters (more than
// a line shows, more than a topic holds). Each is registered and its topic
// shown through the help window in a process of its own, twice (the topic
// before is held while the next is read), and that process's peak resident
// memory is the figure. Goal: under 64 MiB for each.
struct HungryFile {
  const char* what;
  std::string name;
};

bool WriteHungryFile(const std::string& path, int kind) {
  std::ofstream out(path, std::ios::binary);
  out << ".TOPIC:\nContents\n";
  const std::string chunk(1 << 20, kind == 1 ? '\t' : 'x');
  if (kind == 0) {
    for (int i = 0; i < 200; ++i) out << chunk;
    out << "\n";
  } else if (kind == 1) {
    for (int i = 0; i < 10; ++i) out << chunk;
    out << "\n";
  } else {
    const std::string line(40000, 'w');
    for (int i = 0; i < 2000; ++i) out << line << "\n";
  }
  out << ".TOPIC:\nNext\nnext\n";
  return static_cast<bool>(out.flush());
}

void ReportHungryFiles(const std::string& folder) {
  const char* whats[] = {"one line of 200 MB", "one line of 10 MB of tabs",
                         "2,000 lines of 40,000 characters"};
  for (int kind = 0; kind < 3; ++kind) {
    const std::string name = std::string("peak memory showing a topic of ") + whats[kind];
    const std::string path = folder + "/HUNGRY" + std::to_string(kind) + ".HLP";
    if (!WriteHungryFile(path, kind)) {
      bench::Failed(name, "cannot write the file");
      continue;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      WriterTerminal terminal;
      forms::Application app(terminal);
      kova::help::HelpEngine engine(app);
      bool registered = false;
      engine.HelpRegister(path, registered);
      if (!registered) _exit(2);
      engine.HelpShowTopic("Contents");
      app.Refresh();
      engine.HelpShowTopic("Contents");
      app.Refresh();
      _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      bench::Failed(name, "the topic did not show");
    } else {
      std::printf("%s: peak %ld KiB, %.0f ms for registering and two shows\n", name.c_str(),
                  usage.ru_maxrss, MsSince(t0));
      bench::AtMost(name, static_cast<double>(usage.ru_maxrss) / 1024.0, 64, "MiB");
    }
    std::filesystem::remove(path);
  }
  std::fflush(stdout);
}

// What registering leaves behind: the index is to be the only thing kept.
void ReportMemory() {
  const long residentBefore = ResidentKiB();
  const long peakBefore = PeakKiB();
  HelpFile file;
  if (file.Open(gPath).status != OpenResult::Status::kOk) {
    std::printf("help_bench: the generated file did not register\n");
    return;
  }
  const long residentAfter = ResidentKiB();
  const long peakAfter = PeakKiB();
  bench::AtMost("resident memory kept by the index of 30,000 topics",
                static_cast<double>(residentAfter - residentBefore), 4096, "KiB");
  std::printf(
      "help file: %d topics, %.1f MB; resident memory grew by %ld KiB while registered "
      "(goal: at most 4096 KiB); the peak grew by %ld KiB while registering\n",
      file.TopicCount(), static_cast<double>(std::filesystem::file_size(gPath)) / 1e6,
      residentAfter - residentBefore, peakAfter - peakBefore);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = (std::filesystem::temp_directory_path() / "kova-help-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("help_bench: mkdtemp");
    return 1;
  }
  gPath = folder + "/BIG.HLP";
  gSearchPaths[0] = folder + "/ORDERED.HLP";
  gSearchPaths[1] = folder + "/SHUFFLED.HLP";
  int status = 0;
  if (!WriteHelpFile(gPath) || !WriteSearchFile(gSearchPaths[0], false) ||
      !WriteSearchFile(gSearchPaths[1], true)) {
    std::fprintf(stderr, "help_bench: cannot write %s\n", gPath.c_str());
    status = 1;
  } else {
    ReportMemory();
    ReportHungryFiles(folder);
    status = bench::RunAll(argc, argv);
  }
  std::filesystem::remove_all(folder);
  return status;
}
