/*
 * Builds a dialog with two list boxes in the same place, of which one is visible at a time: a
 * sorted list for search and an unsorted one for history. The constructor leaves it ready for
 * search, and PrepareHistory switches it over. The caption doubles as the mode, since
 * ChooseSelected compares it to decide which list to read. The result travels in the form's tag,
 * which Run returns once the modal show ends.
 */
#include "help/help_dialog.h"

#include <algorithm>
#include <utility>

namespace kova::help {
namespace {

constexpr int kDialogHeight = 18;
constexpr int kDialogWidth = 55;
constexpr int kListTop = 2;
constexpr int kListLeft = 1;
constexpr int kListHeight = 14;
constexpr int kListWidth = 37;
// The list covers columns 1 to 37, so two columns stay free before the buttons. These end at
// column 51, inside the width of 55.
constexpr int kButtonLeft = 40;
constexpr int kButtonHeight = 3;
constexpr int kButtonWidth = 12;

}  // namespace

frmHelpUtils::frmHelpUtils(forms::Application& app, int backColour, int foreColour)
    : Form(app, "frmHelpUtils") {
  SetBorderStyle(forms::BorderStyle::kFixed);
  SetMinButton(false);
  SetMaxButton(false);
  SetCaption(kSearchTitle);
  // Centres the dialog on the screen: with 25 rows and 80 columns it starts at row (25 - 18) / 2 =
  // 3 and column (80 - 55) / 2 = 12.
  SetBounds((app.ScreenHeight() - kDialogHeight) / 2, (app.ScreenWidth() - kDialogWidth) / 2,
            kDialogHeight, kDialogWidth);

  lblSelectTopic = &Add<forms::Label>("lblSelectTopic", nullptr, 1, 1, 1, 26);
  lblSelectTopic->SetCaption("Select topic to display:");
  lstSearch =
      &Add<forms::ListBox>("lstSearch", nullptr, kListTop, kListLeft, kListHeight, kListWidth);
  lstSearch->SetSorted(true);
  lstSearch->SetTabIndex(0);
  lstHistory =
      &Add<forms::ListBox>("lstHistory", nullptr, kListTop, kListLeft, kListHeight, kListWidth);
  // Shares its rectangle with lstSearch, so one of the two has to be hidden. It is not set to
  // sort, because the order of its entries carries meaning.
  lstHistory->SetVisible(false);
  lstHistory->SetTabIndex(1);
  cmdOK = &Add<forms::CommandButton>("cmdOK", nullptr, 2, kButtonLeft, kButtonHeight, kButtonWidth);
  cmdOK->SetCaption("&OK");
  cmdOK->SetDefault(true);
  cmdOK->SetTabIndex(2);
  cmdCancel =
      &Add<forms::CommandButton>("cmdCancel", nullptr, 5, kButtonLeft, kButtonHeight, kButtonWidth);
  cmdCancel->SetCaption("&Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetTabIndex(3);

  // The text area's colours throughout; the buttons keep their text colour.
  SetBackColor(backColour);
  SetForeColor(foreColour);
  for (forms::Control* control :
       {static_cast<forms::Control*>(lblSelectTopic), static_cast<forms::Control*>(lstSearch),
        static_cast<forms::Control*>(lstHistory)}) {
    control->SetBackColor(backColour);
    control->SetForeColor(foreColour);
  }
  cmdOK->SetBackColor(backColour);
  cmdCancel->SetBackColor(backColour);

  cmdOK->onClick = [this](int) { ChooseSelected(); };
  lstSearch->onDblClick = [this](int) { ChooseSelected(); };
  lstHistory->onDblClick = [this](int) { ChooseSelected(); };
  // Clears the tag before hiding, so that Run returns an empty name and the caller shows no topic.
  cmdCancel->onClick = [this](int) {
    SetTag("");
    Hide();
  };
}

void frmHelpUtils::PrepareSearch(std::vector<std::string> names) {
  lstSearch->AddItems(std::move(names));
  // Selected after the items are in, so index 0 is the first name in sorted order. An empty list
  // gets no selection.
  if (lstSearch->ListCount() > 0) lstSearch->SetListIndex(0);
}

void frmHelpUtils::PrepareHistory(const std::vector<std::string>& newestFirst) {
  for (const std::string& name : newestFirst) lstHistory->AddItem(name);
  SetCaption(kHistoryTitle);
  // With three entries this selects index 1, the topic before the current one; with a single entry
  // the minimum gives 0, and an empty list is left without a selection.
  if (lstHistory->ListCount() > 0)
    lstHistory->SetListIndex(std::min(1, lstHistory->ListCount() - 1));
  lstHistory->SetVisible(true);
  lstSearch->SetVisible(false);
}

std::string frmHelpUtils::Run() {
  Show(true);
  return Tag();
}

// Changing the caption elsewhere would break this choice: with any other caption the tag keeps its
// old value. Hiding the form is what ends the modal Show in Run.
void frmHelpUtils::ChooseSelected() {
  if (Caption() == kSearchTitle) {
    SetTag(lstSearch->Text());
  } else if (Caption() == kHistoryTitle) {
    SetTag(lstHistory->Text());
  }
  Hide();
}

}  // namespace kova::help
