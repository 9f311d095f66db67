// Where KOVA.INI is looked for, and how its name is shown.
#include "core/settings_location.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/settings_record.h"
#include "temp_folder.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

// Checks the settings search in the order a program run would use it: building the candidate
// paths, picking one of them, reading it, and shortening its path for display. The candidate cases
// pass plain strings and need no files, while the search and read tests create real files in a
// temporary folder. The location the search returns, a path with a found flag, is what the reader
// takes, so one test passes it straight on. The read tests also build such locations by hand to
// set the flag themselves.
struct CandidatesCase {
  const char* name;
  const char* workDir;
  const char* xdg;   // nullptr: unset
  const char* home;  // nullptr: unset
  std::vector<std::string> want;
};

class SettingsCandidatesTest : public testing::TestWithParam<CandidatesCase> {};

TEST_P(SettingsCandidatesTest, FolderThenUserThenMachine) {
  const CandidatesCase& c = GetParam();
  EXPECT_EQ(SettingsFileCandidates(c.workDir, c.xdg, c.home), c.want);
}

// A work folder of "." gives the bare name, while "/w" is joined in front. Trailing slashes must
// not double: "/home/u/" still gives "/home/u/.config/kova/KOVA.INI". With neither folder set, the
// user entry is left out, so two paths remain instead of three.
INSTANTIATE_TEST_SUITE_P(
    Each, SettingsCandidatesTest,
    testing::Values(
        CandidatesCase{"XdgConfigHome", ".", "/cfg", "/home/u",
                       {"KOVA.INI", "/cfg/kova/KOVA.INI", "/etc/kova/KOVA.INI"}},
        CandidatesCase{"XdgUnset", ".", nullptr, "/home/u",
                       {"KOVA.INI", "/home/u/.config/kova/KOVA.INI", "/etc/kova/KOVA.INI"}},
        CandidatesCase{"XdgEmpty", ".", "", "/home/u/",
                       {"KOVA.INI", "/home/u/.config/kova/KOVA.INI", "/etc/kova/KOVA.INI"}},
        // The XDG rules: a relative path is no configuration folder.
        CandidatesCase{"XdgRelative", ".", "cfg", "/home/u",
                       {"KOVA.INI", "/home/u/.config/kova/KOVA.INI", "/etc/kova/KOVA.INI"}},
        CandidatesCase{"NoHome", ".", nullptr, nullptr, {"KOVA.INI", "/etc/kova/KOVA.INI"}},
        CandidatesCase{"WorkFolder", "/w", "/cfg/", nullptr,
                       {"/w/KOVA.INI", "/cfg/kova/KOVA.INI", "/etc/kova/KOVA.INI"}}),
    [](const testing::TestParamInfo<CandidatesCase>& p) { return std::string(p.param.name); });

using FindSettingsFileTest = TempFolder;

// The steps run from the last candidate to the first, so each new file must win over those already
// there. Creating them in the other order would prove nothing about precedence.
TEST_F(FindSettingsFileTest, TheFirstThatIsThereElseTheFirst) {
  const std::vector<std::string> candidates = {PathOf("here/KOVA.INI"), PathOf("user/KOVA.INI"),
                                               PathOf("machine/KOVA.INI")};
  // With no file anywhere, the first path still comes back, but marked as not found.
  SettingsLocation none = FindSettingsFileAmong(candidates);
  EXPECT_EQ(none.path, candidates[0]);
  EXPECT_FALSE(none.found);

  fs::create_directories(PathOf("machine"));
  Put("machine/KOVA.INI", "MODEL=12\r\n");
  EXPECT_EQ(FindSettingsFileAmong(candidates).path, candidates[2]);

  // A file where a folder should be hides nothing: it holds no KOVA.INI.
  Put("user", "not a folder");
  EXPECT_EQ(FindSettingsFileAmong(candidates).path, candidates[2]);
  // The plain file has to go first, as a folder of the same name cannot be created over it.
  fs::remove(PathOf("user"));

  fs::create_directories(PathOf("user"));
  // An empty file counts as present and still hides the machine's file.
  Put("user/KOVA.INI", "");
  EXPECT_EQ(FindSettingsFileAmong(candidates).path, candidates[1]);

  // Something by the name that is no file is the file meant, and is
  // reported when read rather than passed over.
  fs::create_directories(PathOf("here/KOVA.INI"));
  const SettingsLocation folder = FindSettingsFileAmong(candidates);
  EXPECT_EQ(folder.path, candidates[0]);
  EXPECT_TRUE(folder.found);
  SettingsRecord settings;
  ResetSettings(settings);
  const SettingsRead read = ReadSettingsFrom(folder, settings);
  EXPECT_EQ(read.code, 16);
  EXPECT_NE(read.errorLine.find("Is a directory"), std::string::npos) << read.errorLine;
}

TEST_F(FindSettingsFileTest, ReadsEachEncodingAndNamesTheFileInItsErrors) {
  SettingsRecord settings;
  ResetSettings(settings);
  Put("utf8.ini", "CODE=TV,12,T\xC3\xA9l\xC3\xA9texte\r\nMODEL=12\r\n");
  SettingsRead read = ReadSettingsFrom({PathOf("utf8.ini"), true}, settings);
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(read.encoding, TextEncoding::kUtf8);
  // The two UTF-8 bytes C3 A9 become the single CP437 byte 82. Upper-casing changes the plain
  // letters and leaves that byte alone, and the description is padded with spaces to 16
  // characters.
  EXPECT_EQ(read.items, std::vector<std::string>{"TV    12 T\x82L\x82TEXTE       "});
  EXPECT_EQ(settings.Model, 12);

  Put("cp437.ini", "CODE=TV,12,T\x82l\x82texte\r\nMODEL=7\r\n");
  // A lone byte 82 is not valid UTF-8, which marks this text as CP437. The same record is reused,
  // yet the items hold just this file's code.
  read = ReadSettingsFrom({PathOf("cp437.ini"), true, false}, settings);
  EXPECT_EQ(read.encoding, TextEncoding::kCp437);
  EXPECT_EQ(read.items, std::vector<std::string>{"TV    12 T\x82L\x82TEXTE       "});
  EXPECT_EQ(read.code, 14);
  EXPECT_EQ(read.errorLine, "ERROR: Invalid Model specified in KOVA.INI (" + PathOf("cp437.ini") +
                                ", line 2: MODEL=7)");

  // The line at fault shows its characters as the screen does.
  Put("bad.ini", "CODE=TV,1\xC3\xA9\r\n");
  read = ReadSettingsFrom({PathOf("bad.ini"), true}, settings);
  EXPECT_EQ(read.code, 17);
  EXPECT_NE(read.errorLine.find("line 1: CODE=TV,1\xC3\xA9)"), std::string::npos) << read.errorLine;

  // A location marked as not found reads without an error.
  read = ReadSettingsFrom({PathOf("none.ini"), false}, settings);
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(read.encoding, TextEncoding::kUtf8) << "a new file is UTF-8";
}

TEST(ShownSettingsPath, TheHomeFolderIsATilde) {
  EXPECT_EQ(ShownSettingsPath("/home/u/.config/kova/KOVA.INI", "/home/u"),
            "~/.config/kova/KOVA.INI");
  EXPECT_EQ(ShownSettingsPath("/home/u/.config/kova/KOVA.INI", "/home/u/"),
            "~/.config/kova/KOVA.INI");
  // "/home/u" is a prefix of "/home/user2" as text, but not as a folder, so the match must end at
  // a slash.
  EXPECT_EQ(ShownSettingsPath("/home/user2/KOVA.INI", "/home/u"), "/home/user2/KOVA.INI");
  // A home of "/" would match every absolute path, so it shortens nothing.
  EXPECT_EQ(ShownSettingsPath("/etc/kova/KOVA.INI", "/"), "/etc/kova/KOVA.INI");
  EXPECT_EQ(ShownSettingsPath("KOVA.INI", "/home/u"), "KOVA.INI");
  EXPECT_EQ(ShownSettingsPath("/x/KOVA.INI", nullptr), "/x/KOVA.INI");
  EXPECT_EQ(ShownSettingsPath("/x\x1b[2J/KOVA.INI", nullptr), "/x\\e[2J/KOVA.INI")
      << "no control byte reaches the terminal";
}

}  // namespace
}  // namespace kova
