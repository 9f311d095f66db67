#include "program_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <utility>

namespace kova::testing {

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kova-ui.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchFolder::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(std::filesystem::path(path_) / name, std::ios::binary);
  out << content;
}

void RecordingHelp::HelpRegister(const std::string& fileName, bool& registered) {
  registered_.push_back(fileName);
  if (onRegister) onRegister();
  registered = accept;
}

UiTest::UiTest() {
  program.workDir = folder.Path();
  // Only the scratch folder's own help file counts, not the one KOVA ships,
  // and only its settings file, not the user's or the machine's.
  program.shippedHelpFiles.clear();
  program.otherSettingsFiles.clear();
  clock.beforeWait = [this] { app.Refresh(); };
}

RecordingHelp& UiTest::UseHelp(bool withHelpFile) {
  auto recording = std::make_unique<RecordingHelp>();
  help = recording.get();
  program.help = std::move(recording);
  if (withHelpFile) folder.Write("KOVA.HLP", ".TOPIC:\r\nContents\r\nHello\r\n");
  return *help;
}

void UiTest::StartUp(std::vector<std::string> arguments) {
  program.arguments = std::move(arguments);
  program.main->Load();
  app.Refresh();
}

int UiTest::Run(std::vector<std::function<void()>> steps, std::vector<std::string> arguments) {
  program.arguments = std::move(arguments);
  size_t next = 0;
  terminal.SetIdleHandler([&] {
    if (next < steps.size()) steps[next++]();
  });
  const int status = RunProgram(program);
  terminal.SetIdleHandler(nullptr);
  EXPECT_EQ(next, steps.size()) << "the program ended before every step ran";
  return status;
}

const forms::Screen& UiTest::Screen() {
  app.Refresh();
  return terminal.Shown();
}

std::string UiTest::Text(int row, int col, int width) {
  std::string text = Screen().RowText(row).substr(col, width);
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void UiTest::ClickKey(int index) { terminal.PushClick(KeyCol(index) + 2, KeyRow(index)); }

bool UiTest::MainShown() const {
  // The main window covers the bottom-left cell wherever it stands, the
  // splash and the message boxes never do.
  return !app.Compose().At(24, 0).desktop;
}

bool UiTest::SplashShown() const {
  // A message box over it may hide all of it: its state tells.
  return program.splash->Loaded() && program.splash->Visible();
}

}  // namespace kova::testing
