// KOVA's own help file, as it ships: it fits the help window, and every link
// leads somewhere, and every topic can be reached from Contents.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/help_service.h"
#include "help/help_file.h"

namespace kova::help {
namespace {

constexpr std::size_t kTextAreaWidth = 64;
const std::string kShippedHelp = KOVA_SOURCE_DIR "/data/KOVA.HLP";

TEST(ShippedHelp, FitsTheWindowAndEveryTopicIsReachableByLinks) {
  HelpFile file;
  ASSERT_EQ(file.Open(kShippedHelp).status, OpenResult::Status::kOk) << kShippedHelp;
  ASSERT_TRUE(file.FindTopic(kContentsTopic).has_value());
  ASSERT_TRUE(file.FindTopic("WARNING").has_value());

  std::map<int, std::vector<int>> linksOf;
  for (int i = 0; i < file.TopicCount(); ++i) {
    TopicText text;
    ASSERT_EQ(file.ReadTopic(i, text), ReadResult::kOk);
    const std::string name(file.TopicAt(i).name);
    for (std::size_t k = 0; k < text.lines.size(); ++k) {
      const std::string& line = text.lines[k];
      EXPECT_LE(line.size(), kTextAreaWidth) << name << " line " << k + 1;
      // Every link start has its end: no Tab stops at a broken one.
      std::size_t starts = 0;
      for (char c : line) starts += c == kLinkStart;
      const std::vector<Link> links = FindLinks(line);
      EXPECT_EQ(links.size(), starts) << name << " line " << k + 1;
      for (const Link& link : links) {
        const std::optional<int> target = file.FindTopic(link.name);
        EXPECT_TRUE(target.has_value()) << name << " links to " << std::string(link.name);
        if (target) linksOf[i].push_back(*target);
      }
    }
  }

  std::set<int> reached = {*file.FindTopic(kContentsTopic)};
  std::vector<int> todo(reached.begin(), reached.end());
  while (!todo.empty()) {
    const int topic = todo.back();
    todo.pop_back();
    for (int next : linksOf[topic]) {
      if (reached.insert(next).second) todo.push_back(next);
    }
  }
  for (int i = 0; i < file.TopicCount(); ++i) {
    EXPECT_TRUE(reached.count(i)) << std::string(file.TopicAt(i).name) << " is not reachable";
  }
}

}  // namespace
}  // namespace kova::help
