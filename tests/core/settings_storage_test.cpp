#include "core/settings_storage.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

struct SplitCase {
  std::string text;
  std::vector<std::string> lines;
};

class SplitLinesTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinesTest, SplitsAtLineEnds) {
  EXPECT_EQ(SplitLines(GetParam().text), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitLinesTest,
    testing::Values(SplitCase{"", {}}, SplitCase{"A", {"A"}}, SplitCase{"A\n", {"A"}},
                    SplitCase{"A\r\nB\r\n", {"A", "B"}}, SplitCase{"A\nB", {"A", "B"}},
                    SplitCase{"A\r\nB", {"A", "B"}}, SplitCase{"A\r", {"A"}},
                    SplitCase{"\n\r\n", {"", ""}},
                    // CR alone ends a line too; CR LF stays one line end.
                    SplitCase{"A\rB\rC", {"A", "B", "C"}}, SplitCase{"A\r\r\n", {"A", ""}},
                    SplitCase{"A\rB\n", {"A", "B"}}, SplitCase{"A\n\rB", {"A", "", "B"}},
                    SplitCase{"\r\r", {"", ""}}, SplitCase{"A\r\n\r\nB", {"A", "", "B"}},
                    SplitCase{std::string("A\0B\nC", 5), {std::string("A\0B", 3), "C"}}));

using LoadSettingsTextTest = TempFolder;

TEST_F(LoadSettingsTextTest, ReadsEveryByteOfARegularFile) {
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  Put("KOVA.INI", bytes + bytes);
  const LoadedText loaded = LoadSettingsText(PathOf("KOVA.INI"));
  EXPECT_EQ(loaded.status, LoadedText::Status::kLoaded);
  EXPECT_EQ(loaded.text, bytes + bytes);
}

TEST_F(LoadSettingsTextTest, NamesAreExact) {
  Put("kova.ini", "BW=YES\r\n");
  EXPECT_EQ(LoadSettingsText(PathOf("KOVA.INI")).status, LoadedText::Status::kMissing);
}

TEST_F(LoadSettingsTextTest, NoFileIsMissing) {
  Put("file", "");
  EXPECT_EQ(LoadSettingsText(PathOf("KOVA.INI")).status, LoadedText::Status::kMissing);
  EXPECT_EQ(LoadSettingsText(PathOf("gone/KOVA.INI")).status, LoadedText::Status::kMissing);
  EXPECT_EQ(LoadSettingsText(PathOf("file/KOVA.INI")).status, LoadedText::Status::kMissing);
}

TEST_F(LoadSettingsTextTest, RefusesWhatIsNotARegularFile) {
  fs::create_directory(PathOf("KOVA.INI"));
  EXPECT_EQ(LoadSettingsText(PathOf("KOVA.INI")).status, LoadedText::Status::kFailed);

  // A pipe without a writer would block a reader for ever.
  ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0644), 0);
  EXPECT_EQ(LoadSettingsText(PathOf("fifo")).status, LoadedText::Status::kFailed);

  // A device never ends.
  fs::create_symlink("/dev/zero", PathOf("zero"));
  EXPECT_EQ(LoadSettingsText(PathOf("zero")).status, LoadedText::Status::kFailed);

  fs::create_symlink("loop", PathOf("loop"));
  EXPECT_EQ(LoadSettingsText(PathOf("loop")).status, LoadedText::Status::kFailed);
}

TEST_F(LoadSettingsTextTest, FailsWhenReadingFails) {
  // A regular file by its look that fails on the first read (EIO at offset 0).
  fs::create_symlink("/proc/self/mem", PathOf("KOVA.INI"));
  EXPECT_EQ(LoadSettingsText(PathOf("KOVA.INI")).status, LoadedText::Status::kFailed);
}

TEST_F(LoadSettingsTextTest, RefusesAFileTooLargeToBeSettings) {
  Put("fits", std::string(kMaxSettingsFileBytes, ';'));
  Put("large", std::string(kMaxSettingsFileBytes + 1, ';'));
  EXPECT_EQ(LoadSettingsText(PathOf("fits")).status, LoadedText::Status::kLoaded);
  EXPECT_EQ(LoadSettingsText(PathOf("large")).status, LoadedText::Status::kFailed);
}

class ReplaceFileTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    oldMask_ = umask(022);
  }
  void TearDown() override {
    umask(oldMask_);
    TempFolder::TearDown();
  }
  mode_t ModeOf(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(stat(PathOf(name).c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  mode_t oldMask_ = 0;
};

TEST_F(ReplaceFileTest, WritesANewFile) {
  EXPECT_EQ(ReplaceFile(PathOf("KOVA.INI"), "A\r\nB\r\n"), 0);
  EXPECT_EQ(Get("KOVA.INI"), "A\r\nB\r\n");
  EXPECT_EQ(ModeOf("KOVA.INI"), 0644u);
  EXPECT_EQ(Names(), std::vector<std::string>{"KOVA.INI"});
}

TEST_F(ReplaceFileTest, ReplacesAnOldFileKeepingItsPermissions) {
  Put("KOVA.INI", "a much longer old content that must not survive at the end");
  ASSERT_EQ(chmod(PathOf("KOVA.INI").c_str(), 0600), 0);
  EXPECT_EQ(ReplaceFile(PathOf("KOVA.INI"), "NEW\r\n"), 0);
  EXPECT_EQ(Get("KOVA.INI"), "NEW\r\n");
  EXPECT_EQ(ModeOf("KOVA.INI"), 0600u);
  EXPECT_EQ(Names(), std::vector<std::string>{"KOVA.INI"});
}

TEST_F(ReplaceFileTest, WritesThroughASymbolicLink) {
  fs::create_directory(PathOf("kept"));
  Put("kept/settings", "OLD\r\n");
  fs::create_symlink("kept/settings", PathOf("KOVA.INI"));
  EXPECT_EQ(ReplaceFile(PathOf("KOVA.INI"), "NEW\r\n"), 0);
  EXPECT_TRUE(fs::is_symlink(PathOf("KOVA.INI")));
  EXPECT_EQ(Get("kept/settings"), "NEW\r\n");
}

// Places nothing can be written to, not even by root.
TEST_F(ReplaceFileTest, ReportsAFolderThatCannotBeWritten) {
  Put("file", "");
  fs::create_directory(PathOf("KOVA.INI"));
  EXPECT_EQ(ReplaceFile(PathOf("gone/KOVA.INI"), "X"), ENOENT);
  EXPECT_EQ(ReplaceFile(PathOf("file/KOVA.INI"), "X"), ENOTDIR);
  EXPECT_EQ(ReplaceFile(PathOf("KOVA.INI"), "X"), EISDIR);
  EXPECT_TRUE(fs::is_directory(PathOf("KOVA.INI")));
  EXPECT_EQ(Names().size(), 2u);
  if (fs::is_directory("/sys/kernel")) {
    EXPECT_NE(ReplaceFile("/sys/kernel/KOVA.INI", "X"), 0);
    EXPECT_FALSE(fs::exists("/sys/kernel/KOVA.INI"));
  }
}

// A full disk, as a file size limit: the write fails part way, the old file
// stays whole and the half-written one is gone. SIGXFSZ keeps its default
// action in the child, so a save that let it through would kill the child.
TEST_F(ReplaceFileTest, LeavesTheOldFileWhenTheDiskIsFull) {
  const std::string old = "OLD SETTINGS\r\n";
  Put("KOVA.INI", old);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{100, 100};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
    _exit(ReplaceFile(PathOf("KOVA.INI"), std::string(5000, 'X')));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), EFBIG);
  EXPECT_EQ(Get("KOVA.INI"), old);
  EXPECT_EQ(Names(), std::vector<std::string>{"KOVA.INI"});
}

}  // namespace
}  // namespace kova
