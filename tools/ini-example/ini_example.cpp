// Writes the example settings file shipped as KOVA.INI.example, with KOVA's
// own writer: what the user copies is exactly what Save would write for the
// defaults, plus one commented CODE line to show the form.
//   kova-ini-example OUTPUT
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/settings_record.h"
#include "core/settings_lines.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kova-ini-example OUTPUT\n";
    return 2;
  }
  kova::SettingsRecord settings;
  kova::ResetSettings(settings);
  // A fixed stamp keeps the build reproducible.
  std::tm stamp{};
  stamp.tm_year = 2000 - 1900;
  stamp.tm_mon = 0;
  stamp.tm_mday = 1;
  std::vector<std::string> lines = kova::SettingsFileLines(settings, {}, stamp);
  // Before the file's last comment block: "; End of KOVA.INI (...)" and the
  // ";" above it.
  lines.insert(lines.end() - 2,
               {";", "; CODE=device,code,description  e.g.", ";CODE=TV,12,Teletext"});
  std::ofstream out(argv[1], std::ios::binary);
  for (const std::string& line : lines) out << line << "\r\n";
  return out.good() ? 0 : 1;
}
