// The page built into kovad: every file of web/ is there as it is on disk,
// and the whole first load stays small enough for a phone on a slow LAN.
#include "web_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kova::kovad {
namespace {

TEST(WebAssets, AreTheFilesOfWebAsTheyStand) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KOVA_SOURCE_DIR "/web")) {
    ++files;
    const std::string path = "/" + entry.path().filename().string();
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string disk(std::istreambuf_iterator<char>(in), {});
    bool found = false;
    for (const WebAsset& asset : WebAssets()) {
      if (asset.path != path) continue;
      found = true;
      EXPECT_EQ(asset.body, disk) << path;
    }
    EXPECT_TRUE(found) << path;
  }
  EXPECT_EQ(WebAssets().size(), files);
}

TEST(WebAssets, TheFirstLoadIsAtMostOneHundredKilobytes) {
  std::size_t total = 0;
  for (const WebAsset& asset : WebAssets()) total += asset.body.size();
  EXPECT_LE(total, 100u * 1024u);
}

}  // namespace
}  // namespace kova::kovad
