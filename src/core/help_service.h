// What the main flow needs of the online help: register the help file at
// start-up, open it at a topic with the window's colours, close it at exit.
//
// The program talks to help only through this interface, so the main flow
// does not depend on the help engine's files, and tests can put a recording
// stand-in in place. Program::help starts as NoHelp until a real engine is
// plugged in where the Program is built.
#pragma once

#include <cstdint>
#include <string>

namespace kova {

// The topic the Help button and F1 open.
inline constexpr const char* kContentsTopic = "Contents";

// The colours and flags the help window is opened with.
struct HelpOptions {
  int16_t TextBackColor = 7;
  int16_t TextForeColor = 0;
  int16_t TitleBackColor = 5;
  int16_t TitleForeColor = 15;
  int16_t ButtonBarColor = 7;
  int16_t LinkColor = 15;
  int16_t OptionFlags = 0;

  friend bool operator==(const HelpOptions&, const HelpOptions&) = default;
};

class HelpService {
 public:
  virtual ~HelpService() = default;
  // Opens and indexes `fileName`; `registered` becomes true when the file is
  // a usable help file, and stays false otherwise.
  virtual void HelpRegister(const std::string& fileName, bool& registered) = 0;
  virtual void HelpSetOptions(const HelpOptions& options) = 0;
  // Shows topic `name` in the help window.
  virtual void HelpShowTopic(const std::string& name) = 0;
  // Closes the help window for good and releases the file.
  virtual void HelpClose() = 0;
};

// No help engine: no file is ever accepted, so the Help button is disabled,
// F1 does nothing and the start-up warning is not shown.
class NoHelp : public HelpService {
 public:
  void HelpRegister(const std::string&, bool& registered) override { registered = false; }
  void HelpSetOptions(const HelpOptions&) override {}
  void HelpShowTopic(const std::string&) override {}
  void HelpClose() override {}
};

}  // namespace kova
