// The layers depend on each other in one direction only. Every #include of
// ours under src/ and tools/ is read and checked against the map below, so a
// lower layer that reaches up fails the build's tests instead of growing a
// circle that one library would hide.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folders whose headers are ours, as the first part of an include path.
const std::set<std::string> kOurFolders = {"common", "forms", "base", "core", "link",
                                           "serve",  "help",  "ui",   "app"};

// What each place may include, by the include path's folder (forms/term for
// the terminal under the toolkit). A place not named here may include
// anything (the program's main).
struct Rule {
  std::string place;  // a folder under the source root, or a file
  std::set<std::string> allowed;
};

// common lies under everything and includes nothing of ours.
const std::vector<Rule> kMap = {
    {"src/common", {"common"}},
    {"src/forms/term", {"common", "forms", "forms/term"}},
    {"src/forms", {"common", "forms"}},
    {"src/base", {"common", "base"}},
    {"src/core", {"common", "base", "core"}},
    {"src/link", {"common", "base", "link"}},
    {"src/help", {"common", "forms", "base", "core", "help"}},
    {"src/ui", {"common", "forms", "base", "core", "link", "ui"}},
    {"src/serve", {"common", "base", "core", "link", "serve"}},
    {"tools/kova-send", {"common", "base", "core", "link", "serve"}},
    {"tools/kovad", {"common", "base", "core", "link", "serve"}},
    {"tools/remote-sim", {"common", "base", "link"}},
};

// The layer an include path belongs to: its first folder, or forms/term; empty
// for a header that is not ours (a system header written in quotes, a file
// next to the includer).
std::string LayerOf(const std::string& includePath) {
  if (includePath.rfind("forms/term/", 0) == 0) return "forms/term";
  const std::size_t slash = includePath.find('/');
  if (slash == std::string::npos) return {};
  const std::string folder = includePath.substr(0, slash);
  return kOurFolders.count(folder) ? folder : std::string();
}

// The quoted include paths of a source text.
std::vector<std::string> QuotedIncludes(const std::string& text) {
  std::vector<std::string> paths;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') continue;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) continue;
    const std::size_t open = line.find('"', at + 7);
    if (open == std::string::npos) continue;
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string::npos) continue;
    paths.push_back(line.substr(open + 1, close - open - 1));
  }
  return paths;
}

// The rule for a file given by its path from the source root; null when the
// file may include anything.
const Rule* RuleFor(const std::string& relativePath) {
  for (const Rule& rule : kMap) {  // the more specific places come first
    if (relativePath.rfind(rule.place + "/", 0) == 0) return &rule;
  }
  return nullptr;
}

// "file: include" for every include of `text` that the map forbids.
std::vector<std::string> Violations(const std::string& relativePath, const std::string& text) {
  std::vector<std::string> found;
  const Rule* rule = RuleFor(relativePath);
  if (rule == nullptr) return found;
  for (const std::string& path : QuotedIncludes(text)) {
    const std::string layer = LayerOf(path);
    if (!layer.empty() && !rule->allowed.count(layer)) found.push_back(relativePath + ": " + path);
  }
  return found;
}

bool IsSource(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".h" || ext == ".cpp";
}

TEST(IncludeMap, EveryIncludeUnderSrcAndToolsKeepsTheLayersOneWay) {
  const fs::path root = KOVA_SOURCE_DIR;
  std::vector<std::string> violations;
  int files = 0;
  for (const char* top : {"src", "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      ++files;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      for (std::string& v : Violations(fs::relative(entry.path(), root).string(), text.str())) {
        violations.push_back(std::move(v));
      }
    }
  }
  // The walk found the sources at all: an empty walk would pass anything.
  EXPECT_GT(files, 50);
  EXPECT_TRUE(violations.empty()) << [&] {
    std::string list;
    for (const std::string& v : violations) list += "\n  " + v;
    return "includes against the layer map:" + list;
  }();
}

TEST(IncludeMap, TheCheckerFindsIncludesAgainstTheMap) {
  struct Case {
    const char* file;
    const char* text;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"src/link/a.cpp",
       "#include \"core/settings_lines.h\"\n",
       {"src/link/a.cpp: core/settings_lines.h"}},
      {"src/link/a.cpp", "#include \"base/number_rule.h\"\n#include <string>\n", {}},
      {"src/forms/a.h",
       "#  include \"forms/term/vt_terminal.h\"\n",
       {"src/forms/a.h: forms/term/vt_terminal.h"}},
      {"src/forms/term/a.cpp", "#include \"forms/cell.h\"\n#include \"forms/term/x.h\"\n", {}},
      {"src/ui/a.cpp", "#include \"app/program.h\"\n", {"src/ui/a.cpp: app/program.h"}},
      {"src/ui/a.cpp", "// #include \"app/program.h\" in a comment\n", {}},
      {"src/core/a.cpp",
       "#include \"forms/form.h\"\n#include \"core/b.h\"\n",
       {"src/core/a.cpp: forms/form.h"}},
      {"tools/remote-sim/a.cpp",
       "#include \"ui/key_table.h\"\n",
       {"tools/remote-sim/a.cpp: ui/key_table.h"}},
      {"tools/kova-send/a.cpp", "#include \"core/settings_lines.h\"\n#include \"link/x.h\"\n", {}},
      {"src/app/a.cpp", "#include \"ui/keypad.h\"\n#include \"help/x.h\"\n", {}},
      {"src/main.cpp", "#include \"app/program.h\"\n", {}},
      {"src/help/a.cpp", "#include \"link/x.h\"\n", {"src/help/a.cpp: link/x.h"}},
      {"src/serve/a.cpp",
       "#include \"link/remote_link.h\"\n#include \"ui/keypad.h\"\n",
       {"src/serve/a.cpp: ui/keypad.h"}},
      {"src/link/a.cpp", "#include \"serve/request.h\"\n", {"src/link/a.cpp: serve/request.h"}},
      {"tools/kovad/a.cpp",
       "#include \"serve/protocol.h\"\n#include \"forms/cell.h\"\n",
       {"tools/kovad/a.cpp: forms/cell.h"}},
      {"src/forms/a.cpp", "#include \"common/cp437.h\"\n", {}},
      {"src/link/a.cpp", "#include \"common/x.h\"\n", {}},
      {"src/common/a.cpp",
       "#include \"common/b.h\"\n#include \"forms/cp437.h\"\n#include \"base/cp437_text.h\"\n",
       {"src/common/a.cpp: forms/cp437.h", "src/common/a.cpp: base/cp437_text.h"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Violations(c.file, c.text), c.expected) << c.file << " with " << c.text;
  }
}

}  // namespace
