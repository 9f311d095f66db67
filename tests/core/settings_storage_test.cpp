#include "core/settings_storage.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "as_user.h"
#include "base/extended_code_item.h"
#include "base/settings_record.h"
#include "core/settings_lines.h"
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

// What is there but is no settings file to read, and the reason the user is
// given for each.
struct UnreadableCase {
  const char* name;
  void (*make)(const std::string& path);
  const char* reason;
};

void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }

class UnreadableSettingsTest : public TempFolder,
                               public testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableSettingsTest, FailsWithTheReason) {
  const std::string path = PathOf("KOVA.INI");
  GetParam().make(path);
  const LoadedText loaded = LoadSettingsText(path);
  EXPECT_EQ(loaded.status, LoadedText::Status::kFailed);
  EXPECT_EQ(loaded.reason, GetParam().reason);
  EXPECT_EQ(loaded.text, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableSettingsTest,
    testing::Values(
        UnreadableCase{"folder", [](const std::string& p) { fs::create_directory(p); },
                       "Is a directory"},
        // A pipe without a writer would block a reader for ever.
        UnreadableCase{"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
                       "not a regular file"},
        // A device never ends.
        UnreadableCase{"device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
                       "not a regular file"},
        UnreadableCase{"link loop", [](const std::string& p) { fs::create_symlink(p, p); },
                       "Too many levels of symbolic links"},
        // A regular file by its look that fails on the first read (EIO at
        // offset 0).
        UnreadableCase{"read fails",
                       [](const std::string& p) { fs::create_symlink("/proc/self/mem", p); },
                       "Input/output error"},
        UnreadableCase{"too large",
                       [](const std::string& p) {
                         std::ofstream(p, std::ios::binary)
                             << std::string(kMaxSettingsFileBytes + 1, ';');
                       },
                       "larger than 1 MiB"}));

TEST_F(LoadSettingsTextTest, ReadsAFileOfTheLargestSize) {
  Put("fits", std::string(kMaxSettingsFileBytes, ';'));
  EXPECT_EQ(LoadSettingsText(PathOf("fits")).status, LoadedText::Status::kLoaded);
}

// A file, and a folder, that the user may not read: the system's reason.
TEST_F(LoadSettingsTextTest, AFileTheUserMayNotReadFailsAsPermissionDenied) {
  Put("KOVA.INI", "BW=YES\r\n");
  ASSERT_EQ(chmod(PathOf("KOVA.INI").c_str(), 0), 0);
  ASSERT_EQ(fs::create_directory(PathOf("shut")), true);
  Put("shut/KOVA.INI", "BW=YES\r\n");
  ASSERT_EQ(chmod(PathOf("shut").c_str(), 0), 0);
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  const int status = RunAsSavingUser([&] {
    const LoadedText file = LoadSettingsText(PathOf("KOVA.INI"));
    const LoadedText inShut = LoadSettingsText(PathOf("shut/KOVA.INI"));
    return (file.status == LoadedText::Status::kFailed && file.reason == "Permission denied" ? 0
                                                                                             : 1) +
           (inShut.status == LoadedText::Status::kFailed && inShut.reason == "Permission denied"
                ? 0
                : 2);
  });
  chmod(PathOf("shut").c_str(), 0700);
  EXPECT_EQ(status, 0) << "1: the file, 2: the file in the shut folder";
}

class SaveSettingsTextTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    oldMask_ = umask(022);
  }
  void TearDown() override {
    umask(oldMask_);
    // A test may have taken the user's right to empty the folder.
    chmod(folder_.c_str(), 0700);
    TempFolder::TearDown();
  }
  struct stat StatOf(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(stat(PathOf(name).c_str(), &st), 0) << name;
    return st;
  }
  mode_t ModeOf(const std::string& name) const { return StatOf(name).st_mode & 07777; }
  ino_t InodeOf(const std::string& name) const { return StatOf(name).st_ino; }
  // Makes `name` a file of the user the saves run as, and lets that user
  // into the folder with `folderMode`.
  void GiveToSavingUser(const std::string& name, mode_t fileMode, mode_t folderMode) const {
    ASSERT_EQ(chown(PathOf(name).c_str(), SavingUser(), SavingGroup()), 0);
    ASSERT_EQ(chmod(PathOf(name).c_str(), fileMode), 0);
    ASSERT_EQ(chmod(folder_.c_str(), folderMode), 0);
  }
  // Saves in a child whose files may grow to `limitBytes` at most; its exit
  // status, the save's result. A save that let the limit's SIGXFSZ through
  // kills the child: that fails the test and gives -1.
  int SaveWithSizeLimit(const std::string& name, rlim_t limitBytes,
                        const std::string& content) const {
    const pid_t child = fork();
    if (child < 0) {
      ADD_FAILURE() << "fork failed";
      return -1;
    }
    if (child == 0) {
      const rlimit limit{limitBytes, limitBytes};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
      _exit(SaveSettingsText(PathOf(name), content));
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
      ADD_FAILURE() << "killed by signal " << WTERMSIG(status);
      return -1;
    }
    return WEXITSTATUS(status);
  }
  int SaveAsUser(const std::string& name, const std::string& content) const {
    return RunAsSavingUser([&] { return SaveSettingsText(PathOf(name), content); });
  }
  mode_t oldMask_ = 0;
};

TEST_F(SaveSettingsTextTest, WritesANewFile) {
  EXPECT_EQ(SaveSettingsText(PathOf("KOVA.INI"), "A\r\nB\r\n"), 0);
  EXPECT_EQ(Get("KOVA.INI"), "A\r\nB\r\n");
  EXPECT_EQ(ModeOf("KOVA.INI"), 0644u);
  EXPECT_EQ(Names(), std::vector<std::string>{"KOVA.INI"});
}

// A plain file of the user's own in a folder they may write: a new file
// takes its place whole (a new inode), with the old permissions.
TEST_F(SaveSettingsTextTest, ReplacesAnOldFileKeepingItsPermissions) {
  Put("KOVA.INI", "a much longer old content that must not survive at the end");
  ASSERT_EQ(chmod(PathOf("KOVA.INI").c_str(), 0600), 0);
  const ino_t old = InodeOf("KOVA.INI");
  EXPECT_EQ(SaveSettingsText(PathOf("KOVA.INI"), "NEW\r\n"), 0);
  EXPECT_EQ(Get("KOVA.INI"), "NEW\r\n");
  EXPECT_EQ(ModeOf("KOVA.INI"), 0600u);
  EXPECT_NE(InodeOf("KOVA.INI"), old) << "written in place, not replaced";
  EXPECT_EQ(Names(), std::vector<std::string>{"KOVA.INI"});
}

// A file the user may not write is not replaced behind its permissions, even
// in a folder where a replacement would succeed: a plain write would fail.
TEST_F(SaveSettingsTextTest, RefusesAFileTheUserMayNotWrite) {
  Put("KOVA.INI", "OLD\r\n");
  GiveToSavingUser("KOVA.INI", 0444, 0777);
  EXPECT_EQ(SaveAsUser("KOVA.INI", "NEW\r\n"), EACCES);
  EXPECT_EQ(Get("KOVA.INI"), "OLD\r\n");
  EXPECT_EQ(ModeOf("KOVA.INI"), 0444u);
  EXPECT_EQ(Names(), std::vector<std::string>{"KOVA.INI"});
}

// Another name of the same file would keep the old text if the file were
// replaced: both names see the new text, in the same file.
TEST_F(SaveSettingsTextTest, WritesAHardLinkedFileInPlace) {
  Put("KOVA.INI", "a much longer old content that must not survive at the end");
  ASSERT_EQ(chmod(PathOf("KOVA.INI").c_str(), 0640), 0);
  ASSERT_EQ(link(PathOf("KOVA.INI").c_str(), PathOf("other").c_str()), 0);
  const ino_t old = InodeOf("KOVA.INI");
  EXPECT_EQ(SaveSettingsText(PathOf("KOVA.INI"), "NEW\r\n"), 0);
  EXPECT_EQ(Get("KOVA.INI"), "NEW\r\n");
  EXPECT_EQ(Get("other"), "NEW\r\n");
  EXPECT_EQ(InodeOf("KOVA.INI"), old);
  EXPECT_EQ(StatOf("KOVA.INI").st_nlink, 2u);
  EXPECT_EQ(ModeOf("KOVA.INI"), 0640u);
  EXPECT_EQ(Names().size(), 2u);
}

// A file the user may write in a folder they may not: a replacement cannot
// be made there, a plain write can.
TEST_F(SaveSettingsTextTest, WritesInPlaceInAFolderTheUserCannotWrite) {
  Put("KOVA.INI", "a much longer old content that must not survive at the end");
  GiveToSavingUser("KOVA.INI", 0644, 0555);
  const ino_t old = InodeOf("KOVA.INI");
  EXPECT_EQ(SaveAsUser("KOVA.INI", "NEW\r\n"), 0);
  EXPECT_EQ(Get("KOVA.INI"), "NEW\r\n");
  EXPECT_EQ(InodeOf("KOVA.INI"), old);
  EXPECT_EQ(Names(), std::vector<std::string>{"KOVA.INI"});
}

// A write in place that would pass a file size limit part way (as a full
// disk would stop it) is refused before anything is written: the old file is
// whole, not the new text's head over the old one's tail. The file stays
// linked.
TEST_F(SaveSettingsTextTest, AWriteInPlaceThatCannotFitLeavesTheOldFile) {
  const std::string old = "OLD SETTINGS THAT ARE FORTY BYTES LONG\r\n";
  Put("KOVA.INI", old);
  ASSERT_EQ(link(PathOf("KOVA.INI").c_str(), PathOf("other").c_str()), 0);
  EXPECT_EQ(SaveWithSizeLimit("KOVA.INI", 16, std::string(5000, 'X')), EFBIG);
  EXPECT_EQ(Get("other"), old);
  EXPECT_EQ(Names().size(), 2u);
}

// A longer text written in place takes the file past its old end.
TEST_F(SaveSettingsTextTest, WritesALongerTextInPlace) {
  Put("KOVA.INI", "OLD\r\n");
  ASSERT_EQ(link(PathOf("KOVA.INI").c_str(), PathOf("other").c_str()), 0);
  const std::string longer(70000, ';');
  EXPECT_EQ(SaveSettingsText(PathOf("KOVA.INI"), longer), 0);
  EXPECT_EQ(Get("other"), longer);
}

// A file its owner has made read-only is refused to every saver, root
// included (who passes the system's own checks), whichever way it would
// have been saved; nothing is written.
TEST_F(SaveSettingsTextTest, AFileWithoutItsOwnersWriteBitIsRefusedToEveryone) {
  for (const mode_t mode : {0444, 0400, 0464, 0466, 0000}) {
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::oct << "mode 0" << mode << (linked ? ", linked" : ""));
      Put("KOVA.INI", "OLD\r\n");
      if (linked) {
        ASSERT_EQ(link(PathOf("KOVA.INI").c_str(), PathOf("other").c_str()), 0);
      }
      ASSERT_EQ(chmod(PathOf("KOVA.INI").c_str(), mode), 0);
      const ino_t inode = InodeOf("KOVA.INI");
      EXPECT_EQ(SaveSettingsText(PathOf("KOVA.INI"), "NEW\r\n"), EACCES);
      EXPECT_EQ(InodeOf("KOVA.INI"), inode);
      EXPECT_EQ(ModeOf("KOVA.INI"), mode);
      EXPECT_EQ(Names().size(), linked ? 2u : 1u);
      // Readable again for a user who is not root.
      ASSERT_EQ(chmod(PathOf("KOVA.INI").c_str(), 0600), 0);
      EXPECT_EQ(Get("KOVA.INI"), "OLD\r\n");
      fs::remove(PathOf("KOVA.INI"));
      fs::remove(PathOf("other"));
    }
  }
}

// Kills the calling process at its first call of the system call `number`.
bool DieAtSystemCall(long number) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(number), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

struct StopCase {
  const char* name;
  long systemCall;  // where the save is stopped
  bool shorter;     // the new text is shorter than the old
  bool oldLeft;     // the stop leaves the old file, else the new text
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class InPlaceStopTest : public SaveSettingsTextTest,
                        public testing::WithParamInterface<StopCase> {};

// A save written in place and stopped at each step: the file holds the old
// settings or the complete new ones (with empty lines after them that the
// reader passes over), never the new text followed by the old one's tail.
// Whether this system lets a process stop itself at a system call (a
// container may forbid seccomp filters).
bool CanStopAtSystemCalls() {
  const pid_t probe = fork();
  if (probe == 0) _exit(DieAtSystemCall(SYS_acct) ? 0 : 1);
  int status = 0;
  return probe > 0 && waitpid(probe, &status, 0) == probe && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST_P(InPlaceStopTest, LeavesTheOldFileOrTheCompleteNewOne) {
  if (!CanStopAtSystemCalls()) GTEST_SKIP() << "no seccomp filters on this system";
  std::string old = "MODEL=6\r\n";
  for (int i = 0; i < 40; ++i) old += "CODE=VCR,1" + std::to_string(i % 10) + ",OLD CODE LINE\r\n";
  const std::string shortText = "MODEL=12\r\nCODE=TV,12,NEW\r\n";
  const std::string longText = shortText + std::string(2 * old.size(), ';') + "\r\n";
  const std::string& text = GetParam().shorter ? shortText : longText;
  Put("KOVA.INI", old);
  // A second name keeps the file from being replaced.
  ASSERT_EQ(link(PathOf("KOVA.INI").c_str(), PathOf("other").c_str()), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!DieAtSystemCall(GetParam().systemCall)) _exit(100);
    _exit(SaveSettingsText(PathOf("KOVA.INI"), text));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
      << "the save was not stopped there; exit status "
      << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);

  const std::string left = Get("KOVA.INI");
  if (GetParam().oldLeft) {
    EXPECT_EQ(left, old);
    return;
  }
  ASSERT_EQ(left.substr(0, text.size()), text);
  EXPECT_EQ(left.find_first_not_of("\r\n", text.size()), std::string::npos)
      << "after the new text: " << testing::PrintToString(left.substr(text.size(), 60));
  SettingsRecord settings;
  ResetSettings(settings);
  std::vector<std::string> items;
  EXPECT_EQ(ParseSettingsLines(SplitLines(left), settings, items), 0);
  EXPECT_EQ(settings.Model, 12);
  EXPECT_EQ(items, std::vector<std::string>{ExtendedCodeItem::Make("TV", "12", "NEW")});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InPlaceStopTest,
    testing::Values(StopCase{"ShorterAtTheWrite", SYS_write, true, true},
                    StopCase{"ShorterAtTheFlush", SYS_fsync, true, false},
                    StopCase{"ShorterAtTheCut", SYS_ftruncate, true, false},
                    StopCase{"LongerAtTheWrite", SYS_write, false, true},
                    StopCase{"LongerAtTheFlush", SYS_fsync, false, false}),
    [](const testing::TestParamInfo<StopCase>& stop) { return std::string(stop.param.name); });

struct WayCase {
  const char* name;
  SaveFacts facts;
  SaveWay way;
};

void PrintTo(const WayCase& c, std::ostream* out) { *out << c.name; }

class ChooseSaveWayTest : public testing::TestWithParam<WayCase> {};

TEST_P(ChooseSaveWayTest, PicksTheWay) {
  EXPECT_EQ(ChooseSaveWay(GetParam().facts), GetParam().way);
}

// Each case but the first changes facts of a plain file that is replaced.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseSaveWayTest,
    testing::Values(
        WayCase{"plain file", {.exists = true}, SaveWay::kReplace},
        WayCase{"no file", {.exists = false}, SaveWay::kReplace},
        // Nothing there to keep: a folder that takes no file fails the save.
        WayCase{"no file, folder takes none",
                {.exists = false, .folderTakesNewFile = false},
                SaveWay::kReplace},
        WayCase{"may not write", {.exists = true, .mayWrite = false}, SaveWay::kRefuse},
        WayCase{"may not write, folder takes none",
                {.exists = true, .mayWrite = false, .folderTakesNewFile = false},
                SaveWay::kRefuse},
        WayCase{"may not write, two links",
                {.exists = true, .mayWrite = false, .links = 2},
                SaveWay::kRefuse},
        WayCase{"folder takes none",
                {.exists = true, .folderTakesNewFile = false},
                SaveWay::kWriteInPlace},
        WayCase{"owner not kept", {.exists = true, .ownerKept = false}, SaveWay::kWriteInPlace},
        WayCase{"two links", {.exists = true, .links = 2}, SaveWay::kWriteInPlace},
        WayCase{"many links", {.exists = true, .links = 70000}, SaveWay::kWriteInPlace},
        // A device or a pipe is never opened for writing.
        WayCase{"not a plain file, folder takes none, owner not kept",
                {.exists = true, .regular = false, .folderTakesNewFile = false, .ownerKept = false},
                SaveWay::kReplace},
        WayCase{"not a plain file, may not write",
                {.exists = true, .regular = false, .mayWrite = false},
                SaveWay::kRefuse}));

TEST_F(SaveSettingsTextTest, WritesThroughASymbolicLink) {
  fs::create_directory(PathOf("kept"));
  Put("kept/settings", "OLD\r\n");
  fs::create_symlink("kept/settings", PathOf("KOVA.INI"));
  EXPECT_EQ(SaveSettingsText(PathOf("KOVA.INI"), "NEW\r\n"), 0);
  EXPECT_TRUE(fs::is_symlink(PathOf("KOVA.INI")));
  EXPECT_EQ(Get("kept/settings"), "NEW\r\n");
}

// KOVA.INI -> a file of someone else's, planted in a folder anyone may write
// to: saving must not replace that file.
TEST_F(SaveSettingsTextTest, FollowsOnlyALinkOfTheUserOrOfRoot) {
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
  EXPECT_EQ(SaveSettingsText(PathOf("KOVA.INI"), "NEW\r\n"), EACCES);
  EXPECT_EQ(Get("secret/file"), "SECRET\r\n");
  // Root's own link on the way to it does not make it root's.
  fs::create_symlink("KOVA.INI", PathOf("via"));
  EXPECT_EQ(SaveSettingsText(PathOf("via"), "NEW\r\n"), EACCES);
  EXPECT_EQ(Get("secret/file"), "SECRET\r\n");
  EXPECT_TRUE(fs::is_symlink(PathOf("KOVA.INI")));
  EXPECT_EQ(Names().size(), 3u);  // nothing written beside them

  // A user saving: their own link and root's are followed, another's not.
  ASSERT_EQ(chmod(PathOf("secret").c_str(), 0777), 0);
  ASSERT_EQ(chmod(PathOf("secret/file").c_str(), 0666), 0);
  auto userSave = [&] {
    return RunAsUser([&] { return SaveSettingsText(PathOf("KOVA.INI"), "U\r\n"); });
  };
  ASSERT_TRUE(ownLink(kOtherUser));
  EXPECT_EQ(userSave(), EACCES);
  EXPECT_EQ(Get("secret/file"), "SECRET\r\n");
  ASSERT_TRUE(ownLink(kUser));
  EXPECT_EQ(userSave(), 0);
  EXPECT_EQ(Get("secret/file"), "U\r\n");
  ASSERT_TRUE(ownLink(0));
  EXPECT_EQ(SaveSettingsText(PathOf("KOVA.INI"), "ROOT\r\n"), 0);
  EXPECT_EQ(Get("secret/file"), "ROOT\r\n");
  EXPECT_TRUE(fs::is_symlink(PathOf("KOVA.INI")));
}

// A save watched from outside while it writes (through the saving process's
// descriptors): the file being written has no name until its content is
// complete, so a save killed then leaves nothing behind.
TEST_F(SaveSettingsTextTest, AFileBeingWrittenHasNoNameAndAKilledSaveLeavesNothing) {
  Put("KOVA.INI", "OLD\r\n");
  const std::string large(32 << 20, ';');
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) SaveSettingsText(PathOf("KOVA.INI"), large);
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

class KeptModeTest : public SaveSettingsTextTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(KeptModeTest, KeepsThePermissionBitsWithoutTheSpecialOnes) {
  Put("KOVA.INI", "OLD\r\n");
  ASSERT_EQ(chmod(PathOf("KOVA.INI").c_str(), GetParam().old), 0);
  ASSERT_EQ(ModeOf("KOVA.INI"), GetParam().old);
  EXPECT_EQ(SaveSettingsText(PathOf("KOVA.INI"), "NEW\r\n"), 0);
  EXPECT_EQ(ModeOf("KOVA.INI"), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Table, KeptModeTest,
                         testing::Values(ModeCase{0640, 0640}, ModeCase{04755, 0755},
                                         ModeCase{02775, 0775}, ModeCase{01644, 0644},
                                         ModeCase{07777, 0777}, ModeCase{06200, 0200}));

TEST_F(SaveSettingsTextTest, RootKeepsTheOwnerAndGroupOfAReplacedFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to hand files to other users";
  Put("KOVA.INI", "OLD\r\n");
  ASSERT_EQ(chown(PathOf("KOVA.INI").c_str(), kOtherUser, kSharedGroup), 0);
  const ino_t old = InodeOf("KOVA.INI");
  EXPECT_EQ(SaveSettingsText(PathOf("KOVA.INI"), "NEW\r\n"), 0);
  const struct stat st = StatOf("KOVA.INI");
  EXPECT_NE(st.st_ino, old);
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_EQ(st.st_gid, kSharedGroup);
}

struct OwnerCase {
  uid_t owner;
  gid_t group;
  bool replaced;  // else written in place
};

void PrintTo(const OwnerCase& c, std::ostream* out) {
  *out << c.owner << ":" << c.group << (c.replaced ? " replaced" : " in place");
}

class UserSaveOwnerTest : public SaveSettingsTextTest,
                          public testing::WithParamInterface<OwnerCase> {};

// A user saving a file they may write, in a folder they may write: the file
// keeps its owner and group either way, replaced where the user may give the
// new file those, else written in place (never handed to the saver).
TEST_P(UserSaveOwnerTest, KeepsTheOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to hand files to other users";
  const OwnerCase& c = GetParam();
  Put("KOVA.INI", "OLD\r\n");
  ASSERT_EQ(chown(PathOf("KOVA.INI").c_str(), c.owner, c.group), 0);
  ASSERT_EQ(chmod(PathOf("KOVA.INI").c_str(), 0666), 0);
  ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
  const ino_t old = InodeOf("KOVA.INI");
  EXPECT_EQ(RunAsUser([&] { return SaveSettingsText(PathOf("KOVA.INI"), "USER\r\n"); }), 0);
  const struct stat st = StatOf("KOVA.INI");
  EXPECT_EQ(Get("KOVA.INI"), "USER\r\n");
  EXPECT_EQ(st.st_uid, c.owner);
  EXPECT_EQ(st.st_gid, c.group);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(st.st_ino != old, c.replaced);
  EXPECT_EQ(Names(), std::vector<std::string>{"KOVA.INI"});
}

INSTANTIATE_TEST_SUITE_P(Table, UserSaveOwnerTest,
                         testing::Values(
                             // The user's own file in their own group.
                             OwnerCase{kUser, kUserGroup, true},
                             // A group of theirs, which they may give the new file.
                             OwnerCase{kUser, kSharedGroup, true},
                             // A group they are not in.
                             OwnerCase{kUser, kOtherGroup, false},
                             // Another's file, shared with them.
                             OwnerCase{kOtherUser, kSharedGroup, false},
                             OwnerCase{kOtherUser, kOtherGroup, false}));

// Places nothing can be written to, not even by root.
TEST_F(SaveSettingsTextTest, ReportsAFolderThatCannotBeWritten) {
  Put("file", "");
  fs::create_directory(PathOf("KOVA.INI"));
  EXPECT_EQ(SaveSettingsText(PathOf("gone/KOVA.INI"), "X"), ENOENT);
  EXPECT_EQ(SaveSettingsText(PathOf("file/KOVA.INI"), "X"), ENOTDIR);
  EXPECT_EQ(SaveSettingsText(PathOf("KOVA.INI"), "X"), EISDIR);
  EXPECT_TRUE(fs::is_directory(PathOf("KOVA.INI")));
  EXPECT_EQ(Names().size(), 2u);
  if (fs::is_directory("/sys/kernel")) {
    EXPECT_NE(SaveSettingsText("/sys/kernel/KOVA.INI", "X"), 0);
    EXPECT_FALSE(fs::exists("/sys/kernel/KOVA.INI"));
  }
}

// A full disk, as a file size limit: the write fails part way, the old file
// stays whole and the half-written one is gone. SIGXFSZ keeps its default
// action in the child, so a save that let it through would kill the child.
TEST_F(SaveSettingsTextTest, LeavesTheOldFileWhenTheDiskIsFull) {
  const std::string old = "OLD SETTINGS\r\n";
  Put("KOVA.INI", old);
  EXPECT_EQ(SaveWithSizeLimit("KOVA.INI", 100, std::string(5000, 'X')), EFBIG);
  EXPECT_EQ(Get("KOVA.INI"), old);
  EXPECT_EQ(Names(), std::vector<std::string>{"KOVA.INI"});
}

}  // namespace
}  // namespace kova
