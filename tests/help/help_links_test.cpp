// Links inside one text line, and the full path kept for the help file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "help/help_file.h"

namespace kova::help {

// Found by the test messages through the argument's namespace.
void PrintTo(const Link& link, std::ostream* out) {
  *out << "{" << link.column << ", " << testing::PrintToString(std::string(link.name)) << "}";
}

namespace {

struct FindCase {
  std::string line;
  std::vector<Link> links;
};

void PrintTo(const FindCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.line) << " -> " << testing::PrintToString(c.links);
}

class FindLinksTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindLinksTest, FindsEachLinkWithItsNameColumn) {
  EXPECT_EQ(FindLinks(GetParam().line), GetParam().links);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindLinksTest,
    testing::Values(FindCase{"", {}}, FindCase{"plain text", {}},
                    FindCase{"\x11Keys\x10", {{2, "Keys"}}},
                    FindCase{"See \x11"
                             "A\x10 and \x11"
                             "Bee\x10.",
                             {{6, "A"}, {14, "Bee"}}},
                    FindCase{"\x11"
                             "A\x10\x11"
                             "B\x10",
                             {{2, "A"}, {5, "B"}}},
                    // One character is a name.
                    FindCase{"\x11K\x10", {{2, "K"}}},
                    // Without its end there is no link, and nothing after it.
                    FindCase{"\x11Keys", {}},
                    FindCase{"\x11"
                             "A\x10 \x11"
                             "B",
                             {{2, "A"}}},
                    FindCase{"x\x11", {}},
                    FindCase{"a\x10"
                             "b",
                             {}},
                    // A name is never empty: an end right after the start is
                    // part of the name.
                    FindCase{"\x11\x10", {}}, FindCase{"\x11\x10x\x10", {{2, "\x10x"}}},
                    FindCase{"\x11\x10\x10", {{2, "\x10"}}},
                    // The first end closes the link, whatever starts before it.
                    FindCase{"\x11"
                             "a\x11"
                             "b\x10",
                             {{2,
                               "a\x11"
                               "b"}}}));

TEST(LinkStartingAtTest, TakesTheLinkOfOneStartByte) {
  const std::string_view line =
      "\x11"
      "a\x11"
      "b\x10 \x11\x10";
  struct At {
    int column;
    std::optional<Link> link;
  };
  for (const At& at : {At{1, Link{2,
                                  "a\x11"
                                  "b"}},
                       At{3, Link{4, "b"}},
                       // No start byte there.
                       At{2, std::nullopt}, At{5, std::nullopt}, At{0, std::nullopt},
                       At{-1, std::nullopt}, At{9, std::nullopt},
                       // A start with its end right after it and nothing more.
                       At{7, std::nullopt}}) {
    SCOPED_TRACE(at.column);
    EXPECT_EQ(LinkStartingAt(line, at.column), at.link);
  }
}

TEST(LinkNameAtColumnTest, FindsTheLinkUnderTheMouse) {
  // Columns: a1 b2 start3 K4 e5 y6 end7 blank8 start9 X10 end11.
  const std::string_view line = "ab\x11Key\x10 \x11X\x10";
  struct At {
    int column;
    std::optional<std::string_view> name;
  };
  for (const At& at : {At{3, "Key"}, At{4, "Key"}, At{6, "Key"}, At{7, "Key"}, At{9, "X"},
                       At{10, "X"}, At{11, "X"},
                       // Text before, between and after the links.
                       At{1, std::nullopt}, At{2, std::nullopt}, At{8, std::nullopt},
                       At{12, std::nullopt}, At{0, std::nullopt}}) {
    SCOPED_TRACE(at.column);
    EXPECT_EQ(LinkNameAtColumn(line, at.column), at.name);
  }
  EXPECT_EQ(LinkNameAtColumn("\x11Key", 2), std::nullopt);
  EXPECT_EQ(LinkNameAtColumn("Key\x10", 2), std::nullopt);
  EXPECT_EQ(LinkNameAtColumn("\x11\x10", 1), "");
  EXPECT_EQ(LinkNameAtColumn("\x11\x10", 2), "");
}

TEST(HelpFileNameTest, PutsTheCurrentDirectoryBeforeABareName) {
  struct Case {
    std::string name, folder, path;
  };
  for (const Case& c :
       {Case{"KOVA.HLP", "/home/u", "/home/u/KOVA.HLP"},
        Case{"KOVA.HLP", "/home/u/", "/home/u/KOVA.HLP"}, Case{"KOVA.HLP", "/", "/KOVA.HLP"},
        Case{"/usr/share/kova/KOVA.HLP", "/home/u", "/usr/share/kova/KOVA.HLP"},
        Case{"help/KOVA.HLP", "/home/u", "help/KOVA.HLP"},
        Case{"./KOVA.HLP", "/home/u", "./KOVA.HLP"}, Case{"KOVA.HLP", "", "KOVA.HLP"}}) {
    SCOPED_TRACE(c.name + " in " + c.folder);
    EXPECT_EQ(HelpFileName(c.name, c.folder), c.path);
  }
  EXPECT_EQ(CurrentDirectory(), std::filesystem::current_path().string());
}

}  // namespace
}  // namespace kova::help
