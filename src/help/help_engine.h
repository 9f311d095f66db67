// The help engine: registers the help file, keeps its index, shows one topic
// at a time in the help window (frmHelpMain) and runs the topic-list dialog
// (frmHelpUtils). The program reaches it through HelpService; the help
// window's buttons reach HelpSearch and the rest directly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/help_service.h"
#include "forms/application.h"
#include "forms/form.h"
#include "help/help_file.h"
#include "help/help_window.h"

namespace kova::help {

// The topics the history keeps; the oldest goes when one more is shown.
inline constexpr int kHistorySize = 20;

// OptionFlags bits.
inline constexpr int kEscapeClosesFlag = 1;
inline constexpr int kUnloadOnCloseFlag = 2;
// Hides button k (0 to 4) when set.
inline constexpr int HideButtonFlag(int button) { return 8 << button; }

// The selected link: its line, the column of its name's first character (0:
// none) and the name.
struct LinkSelection {
  int line = 0;
  int column = 0;
  std::string name;
};

class HelpEngine : public HelpService {
 public:
  explicit HelpEngine(forms::Application& app);
  ~HelpEngine() override;
  HelpEngine(const HelpEngine&) = delete;
  HelpEngine& operator=(const HelpEngine&) = delete;

  // --- HelpService ---
  void HelpRegister(const std::string& fileName, bool& registered) override;
  void HelpSetOptions(const HelpOptions& options) override;
  void HelpShowTopic(const std::string& topic) override;
  void HelpClose() override;

  // Lets the user pick any topic from the sorted list and shows it.
  void HelpSearch();

  // Redraws the text area from line `top` and column `left` and shows the
  // window.
  void DrawPage(int top, int left);

  // --- state, for the window's handlers and for tests ---
  bool FileOpen() const { return file_.IsOpen(); }
  const std::string& HelpFileName() const { return helpFileName_; }
  // The help window, null while it is not created (or unloaded).
  frmHelpMain* Window() const;
  int TopLine() const { return topLine_; }
  int LeftColumn() const { return leftColumn_; }
  const LinkSelection& Selection() const { return selection_; }
  // Oldest first.
  const std::vector<std::string>& HelpHistory() const { return history_; }
  int HistoryCount() const { return static_cast<int>(history_.size()); }
  int ButtonBarHeight() const { return buttonBarHeight_; }
  bool EscapeCloses() const { return escapeCloses_; }
  bool UnloadOnClose() const { return unloadOnClose_; }
  bool ClosingForGood() const { return closingForGood_; }
  const TopicText& TopicLines() const { return topicLines_; }

 private:
  // Who has the screen's active title bar colours changed now.
  enum class TitleHolder { kNone, kTextArea, kDialog };

  void ShowMessage(const std::string& text);
  // Creates the help window, hidden, when it does not exist.
  frmHelpMain& EnsureWindow();
  void ConnectWindow(frmHelpMain& window);
  int TextWidth() const;
  int TextHeight() const;
  int LineCount() const { return static_cast<int>(topicLines_.lines.size()); }
  // Line `k` of the topic, counted from 1.
  const std::string& Line(int k) const { return topicLines_.lines[k - 1]; }
  // Registers HelpFileName again when no file is open; whether one is open.
  bool ReRegister();

  // The window's handlers.
  void Resize();
  void ScrollBarChanged(bool horizontal);
  void Character(uint8_t ch);
  void MoveKey(int keyCode, int shift);
  void SelectNextLink();
  void SelectPreviousLink();
  void TakeFoundLink(int line, int startColumn);
  void TextMouseUp(int col, int row);
  void ButtonClick(int button);
  void CloseWindow();
  void FocusTextArea();
  bool ButtonUsable(int button) const;
  // Whether the window may unload now (else it hides instead).
  void Unloading(bool& cancel);

  // The title bar colours: `holder` puts its pair in place, saving the
  // colours in force unless it or another holder has them already.
  void TakeTitleColours(TitleHolder holder, int back, int fore);
  void ReleaseTitleColours(TitleHolder holder);

  forms::Application& app_;
  HelpFile file_;
  std::string helpFileName_;
  std::unique_ptr<frmHelpMain> window_;
  // An unloaded window lives on until the next one is made: it may be
  // unloaded from inside one of its own handlers.
  std::unique_ptr<frmHelpMain> retired_;

  TopicText topicLines_;
  bool topicShown_ = false;
  int topLine_ = 1;
  int leftColumn_ = 1;
  LinkSelection selection_;
  std::vector<std::string> history_;

  int textBackColor_ = 7;
  int textForeColor_ = 0;
  int titleBackColor_ = 5;
  int titleForeColor_ = 15;
  int linkColor_ = 15;
  int buttonBarHeight_ = 3;
  bool escapeCloses_ = false;
  bool unloadOnClose_ = false;
  bool closingForGood_ = false;

  TitleHolder titleHolder_ = TitleHolder::kNone;
  int savedTitleBackColor_ = 0;
  int savedTitleForeColor_ = 0;
};

}  // namespace kova::help
