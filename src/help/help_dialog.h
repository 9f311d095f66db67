// The topic-list dialog frmHelpUtils: pick one topic name from a list, in its
// search use (every topic, sorted) or its history use (the topics shown so
// far, newest first). The caller fills it, runs it modally, reads the chosen
// name from the form's tag and destroys it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "forms/application.h"
#include "forms/controls.h"
#include "forms/form.h"

namespace kova::help {

inline constexpr const char* kSearchTitle = "Search";
inline constexpr const char* kHistoryTitle = "History";

class frmHelpUtils : public forms::Form {
 public:
  // `backColour` and `foreColour` are the text area's colours of the help
  // window.
  frmHelpUtils(forms::Application& app, int backColour, int foreColour);

  // Fills the dialog for its search use: every topic name, sorted, the first
  // in sorted order selected.
  void PrepareSearch(std::vector<std::string> names);
  // Fills it for its history use: `newestFirst` as given, the topic before
  // the current one selected.
  void PrepareHistory(const std::vector<std::string>& newestFirst);
  // Shows the dialog modally; returns the chosen name, empty for none.
  std::string Run();

  forms::Label* lblSelectTopic = nullptr;
  forms::ListBox* lstSearch = nullptr;
  forms::ListBox* lstHistory = nullptr;
  forms::CommandButton* cmdOK = nullptr;
  forms::CommandButton* cmdCancel = nullptr;

 private:
  void ChooseSelected();
};

}  // namespace kova::help
