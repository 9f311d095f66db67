// The main window Kovamain and the splash window Startup.
#pragma once

#include <array>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/form.h"

namespace kova {

// 80 x 25, no border; designed at row 2, moved to row 0 by start-up.
class Kovamain : public forms::Form {
 public:
  explicit Kovamain(forms::Application& app);

  forms::Frame* frmControls = nullptr;
  forms::Frame* frmHeader = nullptr;
  forms::Label* lblProgramName = nullptr;
  forms::Label* lblVersion = nullptr;
  forms::Label* lblCopyRight = nullptr;
  forms::Frame* frmStatus = nullptr;
  forms::Label* lblStatus1 = nullptr;
  forms::Label* lblStatus2 = nullptr;
  forms::CommandButton* cmdConfigure = nullptr;
  forms::CommandButton* cmdHelp = nullptr;
  forms::CommandButton* cmdExit = nullptr;
  forms::Label* lblDevice = nullptr;
  forms::ListBox* lstCommand = nullptr;

  forms::Frame* frmConfiguration = nullptr;
  forms::Frame* frmModel = nullptr;
  std::array<forms::OptionButton*, 2> optModel{};
  forms::Frame* frmDisplay = nullptr;
  std::array<forms::OptionButton*, 2> optDisplay{};
  forms::Frame* frmCommPort = nullptr;
  std::array<forms::OptionButton*, 5> optCommPort{};
  forms::CheckBox* chkWARNING = nullptr;
  forms::CommandButton* cmdOK = nullptr;
  forms::CommandButton* cmdSave = nullptr;
  forms::CommandButton* cmdCancel = nullptr;

  forms::Label* lblFlasher = nullptr;
  forms::Frame* frmButtons = nullptr;
  // The keypad keys, elements 2 to 49 (0 and 1 stay null).
  std::array<forms::KeyButton*, 50> Button{};
};

// The splash window: "KOVA ∙ Lumarel: Loading..." in a borderless 52 x 3 box.
class Startup : public forms::Form {
 public:
  explicit Startup(forms::Application& app);

  forms::Frame* Frame1 = nullptr;
  forms::Label* Label1 = nullptr;
};

}  // namespace kova
