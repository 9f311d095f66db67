// A fresh folder for each test that works with files, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kova {

// Gives each test its own directory under the system's temporary path, created in SetUp and
// deleted with all its content in TearDown. The helpers between them resolve plain names against
// folder_.
class TempFolder : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the template must be a writable string, which
    // afterwards holds the real name.
    std::string name = (std::filesystem::temp_directory_path() / "kova-core-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  void Put(const std::string& name, const std::string& content) const {
    // The temporary stream closes at the end of the statement, so a Get that follows sees the
    // content.
    std::ofstream(PathOf(name), std::ios::binary) << content;
  }

  std::string Get(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The names of everything in the folder.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::filesystem::path folder_;
};

}  // namespace kova
