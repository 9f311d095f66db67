/*
 * Runs a help viewer over one topic file: it opens the file, shows topics in a window and moves
 * between them by links, buttons, search and history. HelpShowTopic reads a topic into
 * topicLines_, adds it to history_ and has DrawPage paint the part that starts at topLine_ and
 * leftColumn_. Keys, mouse and scroll bars come in through the handlers set by ConnectWindow. A
 * file has to be registered first; after that ReRegister can reopen it by the name kept in
 * helpFileName_. The title bar colours are an application setting, borrowed while help has the
 * focus and then given back.
 */
#include "help/help_engine.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "forms/events.h"
#include "forms/message_box.h"
#include "help/help_dialog.h"
#include "help/help_messages.h"

namespace kova::help {
namespace {

namespace key = forms::key;
namespace shift = forms::shift;

constexpr int kDesignTextBack = 7;
constexpr int kDesignTextFore = 0;
constexpr int kDesignTitleBack = 5;
constexpr int kDesignTitleFore = 15;
constexpr const char* kTitlePrefix = "Help: ";

// Options outside 0 to 15 count as "leave this colour as it is"; HelpSetOptions relies on that for
// each colour.
bool IsColour(int value) { return value >= 0 && value <= 15; }

// The column (from 1) of the first kLinkStart of `line` at `from` or right of
// it; 0 when there is none.
int FindLinkStart(const std::string& line, int from) {
  if (from < 1) from = 1;
  if (from > static_cast<int>(line.size())) return 0;
  // Columns count from 1 and string positions from 0, hence the -1 here and the +1 below: a start
  // byte at position 2 is reported as column 3, which leaves 0 free to mean "none".
  const std::size_t at = line.find(kLinkStart, static_cast<std::size_t>(from - 1));
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

// The column of the last kLinkStart of `line` at `to` or left of it; 0 when
// there is none.
int FindLastLinkStart(const std::string& line, int to) {
  // SelectPreviousLink passes 0 when the selected link's start byte is in column 1, so there is
  // nothing to its left to search.
  if (to < 1 || line.empty()) return 0;
  const std::size_t from = std::min(static_cast<std::size_t>(to - 1), line.size() - 1);
  const std::size_t at = line.rfind(kLinkStart, from);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

// The button a letter key stands for, -1 for none.
int ButtonOfLetter(uint8_t ch) {
  // The unsigned parameter matters: std::toupper is undefined for negative values other than EOF,
  // which a signed char above 127 would give.
  switch (std::toupper(ch)) {
    case 'C':
      return kContentsButton;
    case 'S':
      return kSearchButton;
    case 'B':
      return kBackButton;
    case 'T':
      return kHistoryButton;
    case 'X':
      return kExitButton;
    default:
      return -1;
  }
}

}  // namespace

// The mask keeps the low four bits, so the link colour lies in 0 to 15 whatever else the setting
// holds: 23 would become 7.
HelpEngine::HelpEngine(forms::Application& app)
    : app_(app), linkColor_(app.DisplaySetting(forms::setting::kAccessKeyColour) & 15) {}

HelpEngine::~HelpEngine() = default;

// Null also when the object still exists but its form has been unloaded. Methods go through this
// instead of window_ where they need a live window.
frmHelpMain* HelpEngine::Window() const {
  return window_ && window_->Loaded() ? window_.get() : nullptr;
}

void HelpEngine::ShowMessage(const std::string& text) {
  forms::MessageBox(app_, text, forms::MsgButtons::kOk, kHelpMessageTitle);
}

// --- the five operations ---------------------------------------------------------

void HelpEngine::HelpRegister(const std::string& fileName, bool& registered) {
  // Stays false on each early return below, so the caller sees true only after the file is open
  // and the window exists.
  registered = false;
  // Registering puts back the design colours and the full button bar, so options set earlier have
  // to be set again afterwards, also when ReRegister got here.
  buttonBarHeight_ = kButtonBarRows;
  linkColor_ = app_.DisplaySetting(forms::setting::kAccessKeyColour) & 15;
  textBackColor_ = kDesignTextBack;
  textForeColor_ = kDesignTextFore;
  titleBackColor_ = kDesignTitleBack;
  titleForeColor_ = kDesignTitleFore;

  const std::string fullName = help::HelpFileName(fileName, CurrentDirectory());
  switch (file_.Open(fileName).status) {
    case OpenResult::Status::kOk:
      break;
    case OpenResult::Status::kNotFound:
      ShowMessage(HelpFileNotFoundMessage(fullName));
      HelpClose();
      return;
    case OpenResult::Status::kNotHelpFile:
      ShowMessage(NotHelpFileMessage(fileName));
      return;
    case OpenResult::Status::kInsufficientMemory:
      ShowMessage(kInsufficientMemoryMessage);
      HelpClose();
      return;
  }

  // The names in the history belong to the file that was open before, so they are dropped once the
  // new one has opened.
  history_.clear();
  history_.reserve(kHistorySize);
  frmHelpMain& window = EnsureWindow();
  window.cmdButtonBar[kContentsButton]->SetEnabled(true);
  window.cmdButtonBar[kSearchButton]->SetEnabled(true);
  registered = true;
  // Assigned last: ReRegister passes helpFileName_ itself as fileName, so the parameter may refer
  // to this very string. A failed registration keeps the earlier name.
  helpFileName_ = fullName;
}

void HelpEngine::HelpSetOptions(const HelpOptions& options) {
  if (!file_.IsOpen()) {
    ShowMessage(kSetOptionsUnregisteredMessage);
    return;
  }
  frmHelpMain& window = EnsureWindow();
  if (IsColour(options.TextBackColor)) {
    // The page background is a property of the text area, while the text, title and link colours
    // are also kept here for later use by DrawPage and TakeTitleColours.
    textBackColor_ = options.TextBackColor;
    window.pctBackground->SetBackColor(textBackColor_);
  }
  if (IsColour(options.TextForeColor)) {
    textForeColor_ = options.TextForeColor;
    window.pctBackground->SetForeColor(textForeColor_);
  }
  if (IsColour(options.TitleBackColor)) titleBackColor_ = options.TitleBackColor;
  if (IsColour(options.TitleForeColor)) titleForeColor_ = options.TitleForeColor;
  if (IsColour(options.ButtonBarColor)) {
    window.SetBackColor(options.ButtonBarColor);
    for (forms::CommandButton* button : window.cmdButtonBar) {
      button->SetBackColor(options.ButtonBarColor);
    }
  }
  if (IsColour(options.LinkColor)) linkColor_ = options.LinkColor;

  // The visible buttons close up from the left.
  int placed = 0;
  // placed counts the visible buttons so far. If button 1 of 0, 1 and 2 is hidden, button 2 moves
  // to kButtonPitch * 1, the place button 1 would have had.
  for (int i = 0; i < kButtonCount; ++i) {
    forms::CommandButton& button = *window.cmdButtonBar[i];
    if ((options.OptionFlags & HideButtonFlag(i)) != 0) {
      button.SetVisible(false);
    } else {
      button.SetVisible(true);
      button.SetLeft(kButtonPitch * placed);
      ++placed;
    }
  }
  // With no button left the bar takes no rows, and Resize then starts the text area at row 0.
  buttonBarHeight_ = placed > 0 ? kButtonBarRows : 0;
  escapeCloses_ = (options.OptionFlags & kEscapeClosesFlag) != 0;
  unloadOnClose_ = (options.OptionFlags & kUnloadOnCloseFlag) != 0;
}

bool HelpEngine::ReRegister() {
  // An open file is enough. Otherwise the last file that registered successfully is opened again
  // by its full name; without such a name the callers show their own message.
  if (file_.IsOpen()) return true;
  if (helpFileName_.empty()) return false;
  bool registered = false;
  HelpRegister(helpFileName_, registered);
  return registered;
}

void HelpEngine::HelpShowTopic(const std::string& topic) {
  if (topic.empty()) {
    ShowMessage(kTopicMissingMessage);
    return;
  }
  if (!ReRegister()) {
    ShowMessage(kShowTopicUnregisteredMessage);
    return;
  }
  const std::optional<int> index = file_.FindTopic(topic);
  if (!index) {
    ShowMessage(TopicNotFoundMessage(topic));
    return;
  }
  // Read into a local first, so topicLines_ is replaced only by a topic that was read completely.
  TopicText text;
  if (file_.ReadTopic(*index, text) != ReadResult::kOk) {
    ShowMessage(kInsufficientMemoryMessage);
    HelpClose();
    return;
  }
  topicLines_ = std::move(text);
  topicShown_ = true;

  frmHelpMain& window = EnsureWindow();
  const int width = TextWidth();
  const int height = TextHeight();
  // The width is capped before the cast, so that a very large size_t cannot turn into a negative
  // int.
  const int maxWidth = static_cast<int>(std::min<std::size_t>(topicLines_.maxLineWidth, 32767));
  window.hscHelp->SetValue(1);
  window.hscHelp->SetMin(1);
  // The highest value puts the end of the longest line in the last column: 120 columns in an area
  // 78 wide give 43, and 43 + 78 - 1 = 120. A text that fits gets 1, which leaves nothing to
  // scroll.
  window.hscHelp->SetMax(std::max(maxWidth - width + 1, 1));
  window.vscHelp->SetMax(std::max(LineCount() - height + 1, 1));
  window.vscHelp->SetValue(1);
  window.vscHelp->SetMin(1);

  window.SetCaption(kTitlePrefix + topic);
  if (window.ScaleHeight() > kButtonBarRows) window.vscHelp->SetLargeChange(height);

  // The history keeps the name as the file writes it.
  if (static_cast<int>(history_.size()) >= kHistorySize) history_.erase(history_.begin());
  history_.emplace_back(file_.TopicAt(*index).name);
  // Back needs a topic before the current one, so two entries. The history list opens up from
  // three.
  window.cmdButtonBar[kBackButton]->SetEnabled(HistoryCount() >= 2);
  window.cmdButtonBar[kHistoryButton]->SetEnabled(HistoryCount() >= 3);

  if (window.GetWindowState() == forms::WindowState::kMinimized) {
    window.SetWindowState(forms::WindowState::kNormal);
  }
  // The selection holds a line and column of the previous topic, which mean nothing in this one.
  // It is cleared before DrawPage, which would paint it.
  selection_ = LinkSelection{};
  DrawPage(1, 1);
}

void HelpEngine::HelpSearch() {
  if (!ReRegister()) {
    ShowMessage(kSearchUnregisteredMessage);
    return;
  }
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(file_.TopicCount()));
  for (int i = 0; i < file_.TopicCount(); ++i) names.emplace_back(file_.TopicAt(i).name);

  auto dialog = std::make_unique<frmHelpUtils>(app_, textBackColor_, textForeColor_);
  // The dialog takes the two title colours the other way round from the text area: the text area's
  // foreground is its title background.
  dialog->onActivate = [this] {
    TakeTitleColours(TitleHolder::kDialog, titleForeColor_, titleBackColor_);
  };
  dialog->onDeactivate = [this] { ReleaseTitleColours(TitleHolder::kDialog); };
  dialog->PrepareSearch(std::move(names));
  // The choice is copied out of the form's tag here, since the dialog is destroyed before the name
  // is used.
  const std::string chosen = dialog->Run();
  dialog->Unload();
  dialog.reset();
  // Gives the colours back even if no deactivation did so. If the dialog no longer holds them, the
  // call does nothing.
  ReleaseTitleColours(TitleHolder::kDialog);
  // A search can run while the help window is hidden or not there at all; then no focus is moved.
  if (frmHelpMain* window = Window(); window && window->Visible()) FocusTextArea();
  if (!chosen.empty()) HelpShowTopic(chosen);
}

void HelpEngine::HelpClose() {
  // Set before Unload, because Unloading looks at it: without it, and without unloadOnClose_, the
  // unload would be cancelled and the window merely hidden.
  closingForGood_ = true;
  if (frmHelpMain* window = Window()) window->Unload();
  // Unloading the window closes the file; without a window there is nothing
  // else that could keep it open.
  file_.Close();
}

// --- the window -----------------------------------------------------------------

frmHelpMain& HelpEngine::EnsureWindow() {
  if (frmHelpMain* window = Window()) return *window;
  // The old form object is kept in retired_ until the next replacement instead of being destroyed
  // here, so a handler of that form that is still running does not lose its object.
  retired_ = std::move(window_);
  window_ = std::make_unique<frmHelpMain>(app_);
  topLine_ = 1;
  leftColumn_ = 1;
  topicShown_ = false;
  // window_ is assigned and the handlers are connected before Load, so that events raised while
  // loading already find both.
  ConnectWindow(*window_);
  window_->Load();
  return *window_;
}

void HelpEngine::ConnectWindow(frmHelpMain& window) {
  window.onResize = [this] { Resize(); };
  window.onUnload = [this](bool& cancel) { Unloading(cancel); };
  // The text area holds the title colours only while its window is active and it has the focus.
  // Either can come last, so this handler checks the focus and onGotFocus checks the active form.
  window.onActivate = [this] {
    if (window_->ActiveControl() == window_->pctBackground) {
      TakeTitleColours(TitleHolder::kTextArea, titleBackColor_, titleForeColor_);
    }
  };
  window.onDeactivate = [this] { ReleaseTitleColours(TitleHolder::kTextArea); };
  window.hscHelp->onChange = [this](int) { ScrollBarChanged(true); };
  window.vscHelp->onChange = [this](int) { ScrollBarChanged(false); };
  for (forms::CommandButton* button : window.cmdButtonBar) {
    button->onClick = [this](int index) { ButtonClick(index); };
  }
  HelpTextArea& area = *window.pctBackground;
  area.onGotFocus = [this](int) {
    if (app_.ActiveForm() == window_.get()) {
      TakeTitleColours(TitleHolder::kTextArea, titleBackColor_, titleForeColor_);
    }
  };
  area.onLostFocus = [this](int) { ReleaseTitleColours(TitleHolder::kTextArea); };
  area.onCharacter = [this](uint8_t ch) { Character(ch); };
  area.onMoveKey = [this](int keyCode, int shiftState) { MoveKey(keyCode, shiftState); };
  area.onMouseUp = [this](int, int, int, int col, int row) { TextMouseUp(col, row); };
}

int HelpEngine::TextWidth() const { return window_ ? window_->pctBackground->Width() : 0; }
int HelpEngine::TextHeight() const { return window_ ? window_->pctBackground->Height() : 0; }

void HelpEngine::DrawPage(int top, int left) {
  frmHelpMain* window = Window();
  // Until the first topic is shown in this window there is nothing to paint, so a Resize during
  // loading draws nothing.
  if (!window || !topicShown_) return;
  const int n = LineCount();
  // A topic without lines shows an empty page.
  if (top > std::max(n, 1) || top < 1 || left < 1) return;
  HelpTextArea& area = *window->pctBackground;
  const int width = area.Width();
  const int height = area.Height();
  // Every row is written over its full width, so nothing of the page before
  // stays behind, also right of a short line.
  std::string row;
  for (int r = 0; r < height; ++r) {
    row.assign(static_cast<std::size_t>(std::max(width, 0)), ' ');
    const int k = top + r;
    if (k <= n) {
      const std::string& line = Line(k);
      if (static_cast<std::size_t>(left - 1) < line.size()) {
        // Takes what is left of the line from column left, cut to the page width: a line of 12
        // characters with left 5 has 8 remaining, and a width of 6 shows columns 5 to 10.
        const std::size_t count =
            std::min(line.size() - static_cast<std::size_t>(left - 1), row.size());
        row.replace(0, count, line, static_cast<std::size_t>(left - 1), count);
      }
    }
    area.Print(r, 0, row, textForeColor_);
  }
  // Stored before the scroll bars are set below: ScrollBarChanged compares the bar's value with
  // these and finds no difference, so it does not draw again.
  topLine_ = top;
  leftColumn_ = left;

  // The selected link is painted over the finished rows in its own colour, so this has to follow
  // the loop.
  const LinkSelection& s = selection_;
  if (s.line > 0 && s.line >= top && s.line <= top + height) {
    const int r = s.line - top;
    if (left <= s.column && s.column <= left + width) {
      area.Print(r, s.column - left, s.name, linkColor_);
    } else if (s.column < left && s.column + static_cast<int>(s.name.size()) >= left) {
      // A link that begins left of the page shows its tail from column 0. With the name "Contents"
      // at column 3 and left 6, three characters are skipped and "tents" is printed.
      area.Print(r, 0, s.name.substr(static_cast<std::size_t>(left - s.column)), linkColor_);
    }
  }
  window->vscHelp->SetValue(top);
  window->hscHelp->SetValue(left);
  // Drawing also shows the window, which is how a topic brings back a window that was hidden.
  window->Show();
}

void HelpEngine::Resize() {
  frmHelpMain* window = Window();
  if (!window) return;
  // A window no taller than the button bar keeps its former layout, since no rows would remain for
  // text.
  if (window->ScaleHeight() > kButtonBarRows) {
    const int height = window->ScaleHeight() - buttonBarHeight_;
    window->pctBackground->SetBounds(buttonBarHeight_, 0, height, window->ScaleWidth());
    window->vscHelp->SetLargeChange(height);
    const int maxWidth = static_cast<int>(std::min<std::size_t>(topicLines_.maxLineWidth, 32767));
    // Both limits read the text area's size, so they come after SetBounds.
    window->hscHelp->SetMax(std::max(maxWidth - TextWidth() + 1, 1));
    window->vscHelp->SetMax(std::max(LineCount() - TextHeight() + 1, 1));
  }
  DrawPage(topLine_, leftColumn_);
  FocusTextArea();
}

void HelpEngine::ScrollBarChanged(bool horizontal) {
  frmHelpMain* window = Window();
  if (!window) return;
  if (horizontal) {
    const int value = window->hscHelp->Value();
    // A value equal to the current position comes from DrawPage setting the bar itself; drawing on
    // it would repeat the work.
    if (value != leftColumn_) DrawPage(topLine_, value);
  } else {
    const int value = window->vscHelp->Value();
    if (value != topLine_) DrawPage(value, leftColumn_);
  }
  FocusTextArea();
}

// Character and MoveKey are connected to the text area alone, so the help keys work only while it
// has the focus. That is why scrolling, resizing and most buttons end up here.
void HelpEngine::FocusTextArea() {
  frmHelpMain* window = Window();
  if (window && window->pctBackground->CanFocus() && !window->pctBackground->HasFocus()) {
    window->pctBackground->SetFocus();
  }
}

bool HelpEngine::ButtonUsable(int button) const {
  const frmHelpMain* window = Window();
  // Also turns away the -1 that ButtonOfLetter returns for a letter without a button.
  if (!window || button < 0 || button >= kButtonCount) return false;
  const forms::CommandButton& b = *window->cmdButtonBar[button];
  return b.Visible() && b.Enabled();
}

void HelpEngine::Character(uint8_t ch) {
  if (ch == key::kEnter) {
    // Passes a copy, because HelpShowTopic resets selection_ while it works. With no link
    // selected, Enter does nothing.
    if (!selection_.name.empty()) HelpShowTopic(std::string(selection_.name));
    return;
  }
  if (ch == key::kEscape) {
    if (escapeCloses_) CloseWindow();
    return;
  }
  const int button = ButtonOfLetter(ch);
  // A letter acts like a click, so it is ignored when its button is hidden or disabled.
  if (ButtonUsable(button)) ButtonClick(button);
}

// Scroll keys change nothing but the bar values; the bars' onChange handlers lead to
// ScrollBarChanged, which draws the page. Each value is kept between 1 and the bar's maximum.
void HelpEngine::MoveKey(int keyCode, int shiftState) {
  frmHelpMain* window = Window();
  if (!window) return;
  forms::ScrollBar& h = *window->hscHelp;
  forms::ScrollBar& v = *window->vscHelp;
  const bool ctrl = (shiftState & shift::kCtrl) != 0;
  switch (keyCode) {
    case key::kTab:
      if ((shiftState & shift::kShift) != 0) {
        SelectPreviousLink();
      } else {
        SelectNextLink();
      }
      break;
    case key::kRight:
      if (h.Value() < h.Max()) h.SetValue(h.Value() + 1);
      break;
    case key::kLeft:
      if (h.Value() > 1) h.SetValue(h.Value() - 1);
      break;
    case key::kDown:
      if (v.Value() < v.Max()) v.SetValue(v.Value() + 1);
      break;
    case key::kUp:
      if (v.Value() > 1) v.SetValue(v.Value() - 1);
      break;
    case key::kHome:
      if (ctrl) {
        v.SetValue(1);
      } else {
        h.SetValue(1);
      }
      break;
    case key::kEnd:
      if (ctrl) {
        v.SetValue(v.Max());
      } else {
        h.SetValue(h.Max());
      }
      break;
    case key::kPageUp:
      v.SetValue(std::max(v.Value() - v.LargeChange(), 1));
      break;
    case key::kPageDown:
      v.SetValue(std::min(v.Value() + v.LargeChange(), v.Max()));
      break;
    default:
      break;
  }
}

void HelpEngine::SelectNextLink() {
  const int n = LineCount();
  if (selection_.line == 0) {
    for (int k = 1; k <= n; ++k) {
      if (const int p = FindLinkStart(Line(k), 1)) return TakeFoundLink(k, p);
    }
    return;
  }
  const int selected = selection_.line;
  // The column is that of the name's first character, one right of its start byte, so searching
  // from column + 1 cannot find the same link again.
  if (const int p = FindLinkStart(Line(selected), selection_.column + 1)) {
    return TakeFoundLink(selected, p);
  }
  for (int k = selected + 1; k <= n; ++k) {
    if (const int p = FindLinkStart(Line(k), 1)) return TakeFoundLink(k, p);
  }
  // Round once more from the top, the selected line included.
  for (int k = 1; k <= n; ++k) {
    if (const int p = FindLinkStart(Line(k), 1)) return TakeFoundLink(k, p);
  }
}

void HelpEngine::SelectPreviousLink() {
  const int n = LineCount();
  auto lastOf = [this](int k) {
    return FindLastLinkStart(Line(k), static_cast<int>(Line(k).size()));
  };
  if (selection_.line == 0) {
    for (int k = n; k >= 1; --k) {
      if (const int p = lastOf(k)) return TakeFoundLink(k, p);
    }
    return;
  }
  const int selected = selection_.line;
  // Left of the selected link's own start byte.
  if (const int p = FindLastLinkStart(Line(selected), selection_.column - 2)) {
    return TakeFoundLink(selected, p);
  }
  for (int k = selected - 1; k >= 1; --k) {
    if (const int p = lastOf(k)) return TakeFoundLink(k, p);
  }
  // Wraps round to the last link of the topic. The selected line is searched again too, so a lone
  // link is found once more.
  for (int k = n; k >= 1; --k) {
    if (const int p = lastOf(k)) return TakeFoundLink(k, p);
  }
}

void HelpEngine::TakeFoundLink(int line, int startColumn) {
  const std::string& text = Line(line);
  const int p = startColumn;
  // The end is two or more columns on, so the name has a character at least.
  const std::size_t end = text.find(kLinkEnd, static_cast<std::size_t>(p + 1));
  if (end == std::string::npos) {
    ShowMessage(kNoLinkEndMessage);
    return;
  }
  // For a start byte in column 3 and an end byte at position 7, the name has 7 - 3 = 4 characters
  // and begins in column 4.
  const int nameLength = static_cast<int>(end) - p;
  selection_ = LinkSelection{line, p + 1, text.substr(static_cast<std::size_t>(p), nameLength)};
  const int width = TextWidth();
  const int height = TextHeight();
  if (line < topLine_) {
    topLine_ = line;
  } else if (line > topLine_ + height - 1) {
    topLine_ = line - height + 1;
  }
  if (p + 1 < leftColumn_ || p + 1 >= leftColumn_ + width) {
    // Back to the first column when the whole link fits from there; else
    // its end byte goes to the last column. A link ending one column short
    // of the width computes column 0 there: that is column 1 too.
    leftColumn_ = nameLength + p + 2 < width ? 1 : std::max(p + 1 + nameLength + 1 - width, 1);
  }
  DrawPage(topLine_, leftColumn_);
}

void HelpEngine::TextMouseUp(int col, int row) {
  const int k = topLine_ + row;
  // Row and column count from 0 within the text area; a release below the last line of the topic
  // is ignored.
  if (row < 0 || col < 0 || k > LineCount()) return;
  const std::optional<std::string_view> name = LinkNameAtColumn(Line(k), leftColumn_ + col);
  if (!name) {
    // Only the name goes. Line and column stay, so the next Tab carries on from the former link
    // while Enter has nothing to open.
    selection_.name.clear();
    return;
  }
  selection_.name = std::string(*name);
  // The found name is a view into the topic text, which HelpShowTopic replaces, so it gets a
  // string of its own.
  HelpShowTopic(std::string(*name));
}

void HelpEngine::ButtonClick(int button) {
  switch (button) {
    case kContentsButton:
      FocusTextArea();
      HelpShowTopic(kContentsTopic);
      break;
    case kSearchButton:
      HelpSearch();
      break;
    case kBackButton: {
      if (HistoryCount() < 2) return;
      // The one before the current topic comes back as the newest entry.
      const std::string previous = history_[history_.size() - 2];
      // Drops the current topic and the one before it, as HelpShowTopic adds the latter again: A,
      // B, C becomes A and then A, B. The name is copied first because resize destroys it.
      history_.resize(history_.size() - 2);
      FocusTextArea();
      HelpShowTopic(previous);
      break;
    }
    case kHistoryButton: {
      // Reversed for the dialog, which expects the current topic first. Unlike Back, a choice here
      // removes nothing; the chosen topic is added as a new entry.
      std::vector<std::string> newestFirst(history_.rbegin(), history_.rend());
      auto dialog = std::make_unique<frmHelpUtils>(app_, textBackColor_, textForeColor_);
      dialog->onActivate = [this] {
        TakeTitleColours(TitleHolder::kDialog, titleForeColor_, titleBackColor_);
      };
      dialog->onDeactivate = [this] { ReleaseTitleColours(TitleHolder::kDialog); };
      dialog->PrepareHistory(newestFirst);
      const std::string chosen = dialog->Run();
      dialog->Unload();
      dialog.reset();
      ReleaseTitleColours(TitleHolder::kDialog);
      FocusTextArea();
      if (!chosen.empty()) HelpShowTopic(chosen);
      break;
    }
    case kExitButton:
      FocusTextArea();
      CloseWindow();
      break;
    default:
      break;
  }
}

void HelpEngine::CloseWindow() {
  // Closing has two meanings: unload the window and close the file, or hide the window and keep
  // the topic, history and file for later.
  if (unloadOnClose_ || closingForGood_) {
    HelpClose();
  } else if (frmHelpMain* window = Window()) {
    window->Hide();
  }
}

void HelpEngine::Unloading(bool& cancel) {
  if (!closingForGood_ && !unloadOnClose_) {
    // The window's own close command only hides it: the file stays open.
    cancel = true;
    if (window_) window_->Hide();
    return;
  }
  // The colours go back to the application here, before the window that borrowed them is gone.
  ReleaseTitleColours(TitleHolder::kTextArea);
  file_.Close();
}

void HelpEngine::TakeTitleColours(TitleHolder holder, int back, int fore) {
  // Saved only when nobody holds the colours. When the dialog takes over from the text area, the
  // setting already contains help colours, and saving those would lose the application's own.
  if (titleHolder_ == TitleHolder::kNone) {
    savedTitleBackColor_ = app_.DisplaySetting(forms::setting::kTitleBackColour);
    savedTitleForeColor_ = app_.DisplaySetting(forms::setting::kTitleForeColour);
  }
  titleHolder_ = holder;
  app_.SetDisplaySetting(forms::setting::kTitleBackColour, back);
  app_.SetDisplaySetting(forms::setting::kTitleForeColour, fore);
}

void HelpEngine::ReleaseTitleColours(TitleHolder holder) {
  // A release from a former holder is ignored. If the dialog has taken the colours before the text
  // area reports its loss of focus, that late call must not undo the dialog's colours.
  if (titleHolder_ != holder) return;
  titleHolder_ = TitleHolder::kNone;
  app_.SetDisplaySetting(forms::setting::kTitleBackColour, savedTitleBackColor_);
  app_.SetDisplaySetting(forms::setting::kTitleForeColour, savedTitleForeColor_);
}

}  // namespace kova::help
