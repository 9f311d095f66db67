// How fast a large help file is registered and how little of it stays in
// memory, and how fast a long topic is read for showing. The goals: a file
// of 30,000 topics and 50 MB registered in at most 100 ms with the resident
// memory grown by at most 4 MiB for its index; a topic of 30,000 lines read
// in at most 20 ms. The file is generated in a scratch folder first, so it
// is read from the page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "forms/application.h"
#include "forms/events.h"
#include "forms/term/vt_writer.h"
#include "forms/terminal.h"
#include "help/help_engine.h"
#include "help/help_file.h"

namespace {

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

void BM_RegisterLargeFile(benchmark::State& state) {
  for (auto _ : state) {
    HelpFile file;
    const OpenResult result = file.Open(gPath);
    if (result.status != OpenResult::Status::kOk || file.TopicCount() != kTopics) {
      state.SkipWithError("the generated file did not register");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(gPath)));
}
BENCHMARK(BM_RegisterLargeFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ShowLongTopic(benchmark::State& state) {
  HelpFile file;
  if (file.Open(gPath).status != OpenResult::Status::kOk) {
    state.SkipWithError("the generated file did not register");
    return;
  }
  for (auto _ : state) {
    TopicText text;
    const std::optional<int> topic = file.FindTopic(kLongTopicName);
    if (!topic || file.ReadTopic(*topic, text) != ReadResult::kOk ||
        text.lines.size() != static_cast<std::size_t>(kLongTopicLines)) {
      state.SkipWithError("the long topic did not read");
      return;
    }
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ShowLongTopic)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The lookup a link's Enter makes, for the last topic of the file.
void BM_FindLastTopic(benchmark::State& state) {
  HelpFile file;
  if (file.Open(gPath).status != OpenResult::Status::kOk) {
    state.SkipWithError("the generated file did not register");
    return;
  }
  char name[32];
  std::snprintf(name, sizeof name, "topic %05d", kTopics - 1);
  for (auto _ : state) benchmark::DoNotOptimize(file.FindTopic(name));
}
BENCHMARK(BM_FindLastTopic)->Unit(benchmark::kMicrosecond);

// A terminal that writes what it is shown through the real output writer
// and keeps the bytes of every present.
class WriterTerminal : public forms::Terminal {
 public:
  void Present(const forms::Screen& screen) override {
    bytes_.clear();
    writer_.Render(screen, bytes_);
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
  std::printf(
      "help file: %d topics, %.1f MB; resident memory grew by %ld KiB while registered "
      "(goal: at most 4096 KiB); the peak grew by %ld KiB while registering\n",
      file.TopicCount(), static_cast<double>(std::filesystem::file_size(gPath)) / 1e6,
      residentAfter - residentBefore, peakAfter - peakBefore);
  std::printf("goals: BM_RegisterLargeFile at most 100 ms, BM_ShowLongTopic at most 20 ms\n");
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
  int status = 0;
  if (!WriteHelpFile(gPath)) {
    std::fprintf(stderr, "help_bench: cannot write %s\n", gPath.c_str());
    status = 1;
  } else {
    ReportMemory();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  std::filesystem::remove_all(folder);
  return status;
}
