// Where start-up finds KOVA.HLP: the current directory first, then the copy
// installed beside the program, then the one in the sources of a build tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "temp_folder.h"

namespace kova {
namespace {

class HelpLookupTest : public TempFolder {};

TEST_F(HelpLookupTest, ShippedCopiesComeFromBesideTheProgramThenTheSources) {
  const std::vector<std::string> files = ShippedHelpFiles(nullptr, "/opt/kova/bin/kova");
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files[0], "/opt/kova/share/kova/KOVA.HLP");
  // A build-tree run ends with the sources' own file.
  EXPECT_NE(files.back().find("data/KOVA.HLP"), std::string::npos);
  // KOVA_DATADIR names the only folder looked at; empty, there is none.
  EXPECT_EQ(ShippedHelpFiles("/usr/share/kova", "/opt/kova/bin/kova"),
            std::vector<std::string>{"/usr/share/kova/KOVA.HLP"});
  EXPECT_TRUE(ShippedHelpFiles("", "/opt/kova/bin/kova").empty());
}

TEST_F(HelpLookupTest, TheFirstCandidateThatExistsWins) {
  Put("second.hlp", "x");
  Put("third.hlp", "x");
  EXPECT_EQ(FindHelpFile({PathOf("first.hlp"), PathOf("second.hlp"), PathOf("third.hlp")}),
            PathOf("second.hlp"));
  EXPECT_EQ(FindHelpFile({PathOf("first.hlp")}), "");
  EXPECT_EQ(FindHelpFile({}), "");
}

}  // namespace
}  // namespace kova
