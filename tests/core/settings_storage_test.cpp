#include "core/settings_storage.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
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

void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.text) << " -> " << testing::PrintToString(c.lines);
}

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

// The owners the tests below hand files to; no such users need to exist.
constexpr uid_t kUser = 12345;
constexpr uid_t kOtherUser = 34567;
constexpr gid_t kUserGroup = 12345;
constexpr gid_t kSharedGroup = 23456;

// Runs `work` in a child that has become user kUser (in its own group and in
// kSharedGroup) and gives back what it returned, or -1.
int RunAsUser(const std::function<int()>& work) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const gid_t groups[] = {kUserGroup, kSharedGroup};
    if (setgroups(2, groups) != 0 || setgid(kUserGroup) != 0 || setuid(kUser) != 0) _exit(200);
    _exit(work());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// KOVA.INI -> a file of someone else's, planted in a folder anyone may write
// to: saving must not replace that file.
TEST_F(ReplaceFileTest, FollowsOnlyALinkOfTheUserOrOfRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make links that belong to other users";
  ASSERT_EQ(chmod(folder_.c_str(), 01777), 0);
  fs::create_directory(PathOf("secret"));
  Put("secret/file", "SECRET\r\n");
  fs::create_symlink("secret/file", PathOf("KOVA.INI"));
  auto ownLink = [&](uid_t owner) {
    return lchown(PathOf("KOVA.INI").c_str(), owner, static_cast<gid_t>(owner)) == 0;
  };

  // Root saving through a user's link.
  ASSERT_TRUE(ownLink(kUser));
  EXPECT_EQ(ReplaceFile(PathOf("KOVA.INI"), "NEW\r\n"), EACCES);
  EXPECT_EQ(Get("secret/file"), "SECRET\r\n");
  // Root's own link on the way to it does not make it root's.
  fs::create_symlink("KOVA.INI", PathOf("via"));
  EXPECT_EQ(ReplaceFile(PathOf("via"), "NEW\r\n"), EACCES);
  EXPECT_EQ(Get("secret/file"), "SECRET\r\n");
  EXPECT_TRUE(fs::is_symlink(PathOf("KOVA.INI")));
  EXPECT_EQ(Names().size(), 3u);  // nothing written beside them

  // A user saving: their own link and root's are followed, another's not.
  ASSERT_EQ(chmod(PathOf("secret").c_str(), 0777), 0);
  ASSERT_EQ(chmod(PathOf("secret/file").c_str(), 0666), 0);
  auto userSave = [&] {
    return RunAsUser([&] { return ReplaceFile(PathOf("KOVA.INI"), "U\r\n"); });
  };
  ASSERT_TRUE(ownLink(kOtherUser));
  EXPECT_EQ(userSave(), EACCES);
  EXPECT_EQ(Get("secret/file"), "SECRET\r\n");
  ASSERT_TRUE(ownLink(kUser));
  EXPECT_EQ(userSave(), 0);
  EXPECT_EQ(Get("secret/file"), "U\r\n");
  ASSERT_TRUE(ownLink(0));
  EXPECT_EQ(ReplaceFile(PathOf("KOVA.INI"), "ROOT\r\n"), 0);
  EXPECT_EQ(Get("secret/file"), "ROOT\r\n");
  EXPECT_TRUE(fs::is_symlink(PathOf("KOVA.INI")));
}

// A save watched from outside while it writes (through the saving process's
// descriptors): the file being written has no name until its content is
// complete, so a save killed then leaves nothing behind.
TEST_F(ReplaceFileTest, AFileBeingWrittenHasNoNameAndAKilledSaveLeavesNothing) {
  Put("KOVA.INI", "OLD\r\n");
  const std::string large(32 << 20, ';');
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) ReplaceFile(PathOf("KOVA.INI"), large);
  }
  const std::string descriptors = "/proc/" + std::to_string(child) + "/fd";
  bool caught = false;
  nlink_t links = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!caught && std::chrono::steady_clock::now() < deadline) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(descriptors, ignored)) {
      const std::string to = fs::read_symlink(entry.path(), ignored).string();
      struct stat st {};
      if (to.rfind(folder_.string() + "/", 0) != 0 || stat(entry.path().c_str(), &st) != 0 ||
          !S_ISREG(st.st_mode) || st.st_size == 0 ||
          st.st_size >= static_cast<off_t>(large.size())) {
        continue;
      }
      // Half written: kill the save right there.
      links = st.st_nlink;
      kill(child, SIGKILL);
      caught = true;
      break;
    }
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(caught) << "the save was never seen writing";
  EXPECT_EQ(links, 0u) << "the half-written file has a name in the folder";
  EXPECT_EQ(Names(), std::vector<std::string>{"KOVA.INI"});
}

struct ModeCase {
  mode_t old;
  mode_t kept;
};

void PrintTo(const ModeCase& c, std::ostream* out) {
  *out << std::oct << "0" << c.old << " -> 0" << c.kept << std::dec;
}

class KeptModeTest : public ReplaceFileTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(KeptModeTest, KeepsThePermissionBitsWithoutTheSpecialOnes) {
  Put("KOVA.INI", "OLD\r\n");
  ASSERT_EQ(chmod(PathOf("KOVA.INI").c_str(), GetParam().old), 0);
  ASSERT_EQ(ModeOf("KOVA.INI"), GetParam().old);
  EXPECT_EQ(ReplaceFile(PathOf("KOVA.INI"), "NEW\r\n"), 0);
  EXPECT_EQ(ModeOf("KOVA.INI"), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Table, KeptModeTest,
                         testing::Values(ModeCase{0640, 0640}, ModeCase{04755, 0755},
                                         ModeCase{02775, 0775}, ModeCase{01644, 0644},
                                         ModeCase{07777, 0777}, ModeCase{06000, 0}));

TEST_F(ReplaceFileTest, KeepsTheOwnerAndGroupWhereTheUserMaySetThem) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to hand files to other users";
  // Root saving someone else's file leaves it theirs.
  Put("KOVA.INI", "OLD\r\n");
  ASSERT_EQ(chown(PathOf("KOVA.INI").c_str(), kOtherUser, kSharedGroup), 0);
  EXPECT_EQ(ReplaceFile(PathOf("KOVA.INI"), "NEW\r\n"), 0);
  struct stat st {};
  ASSERT_EQ(stat(PathOf("KOVA.INI").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_EQ(st.st_gid, kSharedGroup);

  // A user saving a file shared in a group of theirs: they cannot give the
  // file away, but the group stays.
  ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
  ASSERT_EQ(chmod(PathOf("KOVA.INI").c_str(), 0664), 0);
  EXPECT_EQ(RunAsUser([&] { return ReplaceFile(PathOf("KOVA.INI"), "USER\r\n"); }), 0);
  ASSERT_EQ(stat(PathOf("KOVA.INI").c_str(), &st), 0);
  EXPECT_EQ(Get("KOVA.INI"), "USER\r\n");
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(st.st_gid, kSharedGroup);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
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
