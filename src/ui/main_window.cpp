/*
 * Builds the two windows in code: the main window with its left column, configuration panel, busy
 * marker and keypad, and the small splash window. Add creates each control under its parent, or
 * directly on the form when the parent is null; helpers then set its colours and, in the main
 * window, its tab index, and a member keeps the pointer. Parents must therefore be created before
 * their children, and frmButtons before AddKeypad runs. The constructors attach no event handlers,
 * and the selections made at the end are only first values.
 */
#include "ui/main_window.h"

#include "ui/keypad.h"

namespace kova {

namespace {

using forms::Alignment;
using forms::CheckBox;
using forms::CommandButton;
using forms::Frame;
using forms::Label;
using forms::ListBox;
using forms::OptionButton;

constexpr const char* kMainDesignCaption = "KOVAMAIN";
constexpr const char* kProgramTitle = "KOVA";
constexpr const char* kProgramName = "Lumarel";
constexpr const char* kCopyRight = "(c) 2026 KOVA developers";
constexpr const char* kStatusTitle = "Status";
// A single "&" makes the next letter the access key and "&&" prints one, so "&B && W" reads "B &
// W" with B as its key.
constexpr const char* kConfigureCaption = "&Configure";
constexpr const char* kHelpCaption = "&Help";
constexpr const char* kExitCaption = "E&xit";
constexpr const char* kDeviceHeading = "&Device  Cd Command";
constexpr const char* kConfigurationTitle = "Configuration";
constexpr const char* kModelTitle = "&Model";
constexpr const char* kSixDeviceOption = "6-DEV";
constexpr const char* kTwelveDeviceOption = "12-DEV";
constexpr const char* kDisplayTitle = "&Display";
constexpr const char* kColourOption = "&COLOR";
constexpr const char* kBlackWhiteOption = "&B && W";
constexpr const char* kCommPortTitle = "Comm&Port";
constexpr const char* kUserDefinedOption = "User Defined";
constexpr const char* kWarningCaption = "Display &WARNING";
constexpr const char* kOkCaption = "&OK";
constexpr const char* kSaveCaption = "&Save";
constexpr const char* kCancelCaption = "C&ancel";
// A blank, the same text the key sender uses to put the marker out.
constexpr const char* kFlasherIdle = " ";

constexpr const char* kSplashDesignCaption = "Startup";
// The blank after \xF9 also ends the escape: a hex digit in its place would be read as part of the
// number.
constexpr const char* kLoadingText = "KOVA \xF9 Lumarel: Loading...";

// The form itself shows dark grey until the colour scheme is first applied;
// the scheme then makes it light grey.
constexpr int kMainDesignBack = 8;

// Takes the reference Add returns and gives back a pointer, so that creating, colouring and
// numbering a control fit into one assignment.
template <class T>
T* Colour(T& control, int back, int fore) {
  control.SetBackColor(back);
  control.SetForeColor(fore);
  return &control;
}

// Keeps the concrete control type, so the result goes into its member without a cast.
template <class T>
T* Tab(T* control, int tabIndex) {
  control->SetTabIndex(tabIndex);
  return control;
}

}  // namespace

// The tab indexes run from 0 to 79 with no gap or repeat, though not in the order of creation: the
// panel has 1 to 17, the header and status frames with the header's labels 18 to 22, the keypad 23
// to 71, and the remaining controls 72 to 79. A control added in between means renumbering those
// after it.
Kovamain::Kovamain(forms::Application& app) : Form(app, "Kovamain") {
  SetBorderStyle(forms::BorderStyle::kNone);
  SetCaption(kMainDesignCaption);
  // Designed two rows down; start-up moves it to the top-left corner.
  SetBounds(2, 0, 25, 80);
  SetBackColor(kMainDesignBack);
  SetForeColor(0);

  // The left column: header, status, buttons, command list.
  frmControls = Tab(Colour(Add<Frame>("frmControls", nullptr, 0, 0, 25, 33), 7, 0), 0);
  frmControls->SetCaption(kProgramTitle);

  // Add takes top, left, height and width. Each frame's border costs two columns: frmControls is
  // 33 wide, the frames in it 31 and the labels in those 29.
  frmHeader = Tab(Colour(Add<Frame>("frmHeader", frmControls, 0, 0, 5, 31), 7, 0), 22);
  lblProgramName = Tab(Colour(Add<Label>("lblProgramName", frmHeader, 0, 0, 1, 29), 7, 0), 20);
  lblProgramName->SetCaption(kProgramName);
  // Start-up writes the version.
  lblVersion = Tab(Colour(Add<Label>("lblVersion", frmHeader, 1, 0, 1, 29), 7, 0), 19);
  lblCopyRight = Tab(Colour(Add<Label>("lblCopyRight", frmHeader, 2, 0, 1, 29), 7, 0), 18);
  lblCopyRight->SetCaption(kCopyRight);
  for (Label* label : {lblProgramName, lblVersion, lblCopyRight}) {
    label->SetAlignment(Alignment::kCenter);
  }

  frmStatus = Tab(Colour(Add<Frame>("frmStatus", frmControls, 5, 0, 4, 31), 0, 15), 21);
  frmStatus->SetCaption(kStatusTitle);
  lblStatus1 = Tab(Colour(Add<Label>("lblStatus1", frmStatus, 0, 0, 1, 29), 0, 12), 76);
  lblStatus2 = Tab(Colour(Add<Label>("lblStatus2", frmStatus, 1, 0, 1, 29), 0, 15), 79);

  // Command buttons draw their text in the toolkit's button-text colour; only
  // their background is theirs.
  cmdConfigure =
      Tab(Colour(Add<CommandButton>("cmdConfigure", frmControls, 9, 0, 3, 11), 7, 0), 72);
  cmdConfigure->SetCaption(kConfigureCaption);
  // The three buttons fill the 31 columns: Configure takes 0 to 10, Help 11 to 20 and Exit 21 to
  // 30.
  cmdHelp = Tab(Colour(Add<CommandButton>("cmdHelp", frmControls, 9, 11, 3, 10), 7, 0), 73);
  cmdHelp->SetCaption(kHelpCaption);
  cmdExit = Tab(Colour(Add<CommandButton>("cmdExit", frmControls, 9, 21, 3, 10), 7, 0), 75);
  cmdExit->SetCaption(kExitCaption);

  // The heading's access key reaches the list, the next control in tab order.
  lblDevice = Tab(Colour(Add<Label>("lblDevice", frmControls, 12, 0, 1, 31), 9, 7), 77);
  lblDevice->SetCaption(kDeviceHeading);
  lstCommand = Tab(Colour(Add<ListBox>("lstCommand", frmControls, 13, 0, 7, 31), 7, 0), 78);
  // Unsorted, the list keeps its items in the order they are added.
  lstCommand->SetSorted(false);

  // The configuration panel lies over the status frame and the buttons; it is
  // hidden until Configure is clicked.
  frmConfiguration =
      Tab(Colour(Add<Frame>("frmConfiguration", frmControls, 5, 0, 15, 31), 7, 0), 1);
  // Top 5 and height 15 cover rows 5 to 19, from the status frame down to the last row of the
  // command list.
  frmConfiguration->SetCaption(kConfigurationTitle);
  frmConfiguration->SetVisible(false);

  frmModel = Tab(Colour(Add<Frame>("frmModel", frmConfiguration, 0, 1, 4, 14), 7, 0), 2);
  frmModel->SetCaption(kModelTitle);
  // The last argument of Add is the element number: both buttons are named optModel and differ by
  // 0 and 1, which match their places in the array.
  optModel[0] = Tab(Colour(Add<OptionButton>("optModel", frmModel, 0, 1, 1, 9, 0), 7, 0), 3);
  optModel[0]->SetCaption(kSixDeviceOption);
  optModel[1] = Tab(Colour(Add<OptionButton>("optModel", frmModel, 1, 1, 1, 10, 1), 7, 0), 4);
  optModel[1]->SetCaption(kTwelveDeviceOption);

  // Model takes columns 1 to 14 and Display 15 to 27, so together they are as wide as the port
  // frame below, which starts at 1 and is 27 wide.
  frmDisplay = Tab(Colour(Add<Frame>("frmDisplay", frmConfiguration, 0, 15, 4, 13), 7, 0), 5);
  frmDisplay->SetCaption(kDisplayTitle);
  optDisplay[0] = Tab(Colour(Add<OptionButton>("optDisplay", frmDisplay, 0, 1, 1, 11, 0), 7, 0), 6);
  optDisplay[0]->SetCaption(kColourOption);
  optDisplay[1] = Tab(Colour(Add<OptionButton>("optDisplay", frmDisplay, 1, 1, 1, 11, 1), 7, 0), 7);
  optDisplay[1]->SetCaption(kBlackWhiteOption);

  frmCommPort = Tab(Colour(Add<Frame>("frmCommPort", frmConfiguration, 4, 1, 4, 27), 7, 0), 8);
  frmCommPort->SetCaption(kCommPortTitle);
  struct PortOption {
    int top, left, width;
    const char* caption;
  };
  // The frame has 25 columns inside its border. The fourth option starts at 20 because 20 + 5 just
  // fills them; the 16 columns of the last one need a second row.
  static constexpr PortOption kPortOptions[] = {
      {0, 0, 5, "1"},
      {0, 7, 5, "2"},
      {0, 14, 5, "3"},
      {0, 20, 5, "4"},
      {1, 5, 16, kUserDefinedOption},
  };
  // The element number is one less than the port shown: the caption "1" belongs to element 0, and
  // element 4 is the user-defined port. The tab indexes 9 to 13 end just before the check box at
  // 14. The count must match both the table and the array optCommPort.
  for (int k = 0; k < 5; ++k) {
    const PortOption& o = kPortOptions[k];
    optCommPort[k] = Tab(
        Colour(Add<OptionButton>("optCommPort", frmCommPort, o.top, o.left, 1, o.width, k), 7, 0),
        9 + k);
    optCommPort[k]->SetCaption(o.caption);
  }

  chkWARNING = Tab(Colour(Add<CheckBox>("chkWARNING", frmConfiguration, 8, 4, 1, 21), 7, 0), 14);
  chkWARNING->SetCaption(kWarningCaption);

  cmdOK = Tab(Colour(Add<CommandButton>("cmdOK", frmConfiguration, 10, 2, 3, 8), 7, 0), 15);
  cmdOK->SetCaption(kOkCaption);
  // The default button answers Enter, as the cancel button below answers Esc, without having the
  // focus.
  cmdOK->SetDefault(true);
  cmdSave = Tab(Colour(Add<CommandButton>("cmdSave", frmConfiguration, 10, 11, 3, 8), 7, 0), 16);
  cmdSave->SetCaption(kSaveCaption);
  cmdCancel =
      Tab(Colour(Add<CommandButton>("cmdCancel", frmConfiguration, 10, 20, 3, 8), 7, 0), 17);
  cmdCancel->SetCaption(kCancelCaption);
  cmdCancel->SetCancel(true);

  // Between the two columns: the busy marker while a key is sent.
  lblFlasher = Tab(Colour(Add<Label>("lblFlasher", nullptr, 1, 33, 1, 1), 8, 12), 74);
  lblFlasher->SetCaption(kFlasherIdle);

  // The right column: the keypad.
  frmButtons = Tab(Colour(Add<Frame>("frmButtons", nullptr, 0, 34, 25, 45), 8, 0), 23);
  // The title fits the 6-device layout that AddKeypad creates. Of the 45 columns 43 lie inside the
  // border, just enough for four keys of 10 with three blank columns between them.
  frmButtons->SetCaption(kSixDeviceTitle);
  // Reads frmButtons as the keys' parent and fills Button. Its keys 2 to 49 take the tab indexes
  // 24 to 71, between the frame's 23 and Configure's 72.
  AddKeypad(*this);

  // The panel's first selections; start-up then selects what the settings say.
  optModel[0]->SetValue(true);
  optDisplay[0]->SetValue(true);
  optCommPort[0]->SetValue(true);
  // A check box takes a number where the option buttons take a bool; 1 is checked.
  chkWARNING->SetValue(1);
}

Startup::Startup(forms::Application& app) : Form(app, "Startup") {
  SetBorderStyle(forms::BorderStyle::kNone);
  SetCaption(kSplashDesignCaption);
  SetBounds(7, 15, 3, 52);
  SetBackColor(7);
  SetForeColor(0);
  // The frame covers the whole 3 x 52 window, which leaves one row of 50 columns inside its border
  // for the label.
  Frame1 = Colour(Add<Frame>("Frame1", nullptr, 0, 0, 3, 52), 7, 0);
  Label1 = Colour(Add<Label>("Label1", Frame1, 0, 0, 1, 50), 7, 0);
  Label1->SetCaption(kLoadingText);
}

}  // namespace kova
