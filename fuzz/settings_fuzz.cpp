// Feeds arbitrary bytes to the settings file reader and the command-line
// parser. Beyond "no crash, no leak, no undefined behaviour" it checks what
// must hold for any input: only the reader's or the parser's own codes come
// out, every accepted setting is in its range, every command-list item has
// its 25 characters, and what the writer makes of accepted settings reads
// back to the same settings and items.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/extended_code_item.h"
#include "base/number_rule.h"
#include "base/settings_record.h"
#include "core/command_options.h"
#include "core/settings_lines.h"
#include "core/settings_storage.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "settings_fuzz: %s\n", what);
  std::abort();
}

void CheckRanges(const kova::SettingsRecord& s) {
  if (s.CommPort < 1 || s.CommPort > 5) Fail("CommPort out of range");
  if (s.IRQ < 1 || s.IRQ > 15) Fail("IRQ out of range");
  if (s.BaseIOAddress < 1) Fail("BaseIOAddress out of range");
  if (s.Model != 6 && s.Model != 12) Fail("Model out of range");
  for (int16_t flag : {s.BlackWhite, s.ShowWarning, s.DebugMode}) {
    if (flag != kova::kTrue && flag != kova::kFalse) Fail("a flag is neither -1 nor 0");
  }
}

kova::SettingsRecord Defaults() {
  kova::SettingsRecord settings;
  kova::ResetSettings(settings);
  return settings;
}

void ReadSettings(const std::string& text) {
  kova::SettingsRecord settings = Defaults();
  std::vector<std::string> items;
  std::size_t badLine = 0;
  const int code = kova::ParseSettingsLines(kova::SplitLines(text), settings, items, &badLine);
  // The reader of a whole file's text (start-up's) agrees with the reader of
  // its lines.
  kova::SettingsRecord fromText = Defaults();
  std::vector<std::string> textItems;
  std::size_t textBadLine = 0;
  if (kova::ParseSettingsText(text, fromText, textItems, &textBadLine) != code ||
      textItems != items || (code != 0 && textBadLine != badLine) ||
      fromText.CommPort != settings.CommPort || fromText.Model != settings.Model ||
      fromText.IRQ != settings.IRQ || fromText.BaseIOAddress != settings.BaseIOAddress ||
      fromText.BlackWhite != settings.BlackWhite || fromText.ShowWarning != settings.ShowWarning ||
      fromText.DebugMode != settings.DebugMode) {
    Fail("the text reader and the line reader disagree");
  }
  for (const std::string& item : items) {
    if (item.size() != 25) Fail("an item is not 25 characters");
  }
  if (code != 0) {
    if (code < 11 || code > 18) Fail("the reader gave a code not its own");
    return;
  }
  CheckRanges(settings);

  // Write the accepted settings as a file would hold them and read them back.
  std::tm now{};
  now.tm_year = 124;
  std::string file;
  for (const std::string& line : kova::SettingsFileLines(settings, items, now)) {
    file += line + "\r\n";
  }
  kova::SettingsRecord reread = Defaults();
  std::vector<std::string> rereadItems;
  if (kova::ParseSettingsLines(kova::SplitLines(file), reread, rereadItems) != 0) {
    Fail("the reader refused what the writer wrote");
  }
  if (rereadItems != items) Fail("the command-list items did not read back");
  const bool userPort = settings.CommPort == 5;
  if (reread.CommPort != settings.CommPort || reread.Model != settings.Model ||
      reread.BlackWhite != settings.BlackWhite || reread.ShowWarning != settings.ShowWarning ||
      (userPort &&
       (reread.IRQ != settings.IRQ || reread.BaseIOAddress != settings.BaseIOAddress))) {
    Fail("the settings did not read back");
  }
}

void ParseArguments(const std::string& text) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    arguments.push_back(text.substr(start, end - start));
  }
  arguments.push_back(text.substr(start));

  std::string commandLine = kova::PrepareCommandLine(arguments);
  if (!commandLine.empty()) {
    // Trimmed, then exactly one blank appended, and upper case throughout.
    if (commandLine.back() != ' ') Fail("no blank after the command line");
    if (commandLine.front() == ' ') Fail("a blank before the command line");
    if (commandLine.size() > 1 && commandLine[commandLine.size() - 2] == ' ') {
      Fail("more than one blank after the command line");
    }
    for (char c : commandLine) {
      if (c >= 'a' && c <= 'z') Fail("a lower-case letter left in the command line");
    }
  }
  kova::SettingsRecord settings = Defaults();
  const int code = kova::ParseOptions(commandLine, settings);
  if (code != 0) {
    if (code < 1 || code > 7) Fail("the parser gave a code not its own");
    return;
  }
  if (!commandLine.empty()) Fail("a clean parse left text behind");
  CheckRanges(settings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ReadSettings(text);
  ParseArguments(text);
  return 0;
}
