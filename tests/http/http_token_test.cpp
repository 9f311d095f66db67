// The token file: made once with 256 random bits and mode 0600, refused when
// others may read it or it is no token.
#include "http_token.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace kova::kovad {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

class TokenFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "kova-token-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder_ = name;
  }
  void TearDown() override { fs::remove_all(folder_); }
  // The mode is set by chmod because the umask would limit the one given at creation. The unnamed
  // stream is closed at the end of its statement, so the text is on file before the mode changes.
  // Each call overwrites the same file, which works while the mode leaves the owner the right to
  // write.
  std::string Put(const std::string& text, unsigned mode) {
    const std::string path = folder_ + "/token";
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
  }
  std::string folder_;
};

TEST_F(TokenFile, IsCreatedOnceWithModeSixHundredInAPrivateFolder) {
  // Neither \"state\" nor \"kova\" exists yet, so the call has to make the folders as well as the
  // file.
  const std::string path = folder_ + "/state/kova/token";
  std::string token;
  bool created = false;
  ASSERT_EQ(LoadOrCreateToken(path, token, created), "");
  EXPECT_TRUE(created);
  // 64 hex digits of 4 bits each make the 256 bits.
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so none of those
  // may be set either.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(stat((folder_ + "/state/kova").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  std::string again;
  // `created` is still true from the first call, so the check below proves that the function
  // clears it.
  ASSERT_EQ(LoadOrCreateToken(path, again, created), "");
  EXPECT_FALSE(created);
  EXPECT_EQ(again, token);
}

TEST_F(TokenFile, NewTokensDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(NewToken());
  // A set keeps equal texts once, so a size of 100 means no two tokens were the same.
  EXPECT_EQ(seen.size(), 100u);
}

TEST_F(TokenFile, IsRefusedWhenOthersMayUseIt) {
  // Each mode gives the group or others one right too many; 0602 shows that write permission alone
  // is enough for a refusal. The text is a valid token, so only the mode can be the cause.
  for (unsigned mode : {0644u, 0640u, 0604u, 0660u, 0602u}) {
    const std::string path = Put(std::string(64, 'a') + "\n", mode);
    std::string token;
    bool created = false;
    EXPECT_THAT(LoadOrCreateToken(path, token, created), HasSubstr("may be read by others"))
        << std::oct << mode;
    EXPECT_EQ(token, "");
  }
}

TEST_F(TokenFile, IsRefusedWhenItHoldsNoToken) {
  // In turn: empty, too short, with blanks inside, and too long at 300 characters. The mode is
  // 0600 throughout, so the refusal is about the text.
  for (const std::string& text : {std::string(""), std::string("short\n"),
                                 std::string("with a blank in it 0123456789\n"),
                                 std::string(300, 'x')}) {
    const std::string path = Put(text, 0600);
    std::string token;
    bool created = false;
    EXPECT_THAT(LoadOrCreateToken(path, token, created), HasSubstr("holds no token")) << text;
  }
  // A token of the user's own choosing, with a CR LF end, is fine.
  const std::string path = Put("my-own-token-of-32-characters-ok\r\n", 0600);
  std::string token;
  bool created = false;
  EXPECT_EQ(LoadOrCreateToken(path, token, created), "");
  EXPECT_EQ(token, "my-own-token-of-32-characters-ok");
}

TEST_F(TokenFile, IsNeverReadThroughASymbolicLink) {
  // The target would be accepted under its own path, with its 64 characters and mode 0600, so the
  // link alone causes the refusal.
  const std::string target = Put(std::string(64, 'a'), 0600);
  const std::string link = folder_ + "/link";
  fs::create_symlink(target, link);
  std::string token;
  bool created = false;
  EXPECT_THAT(LoadOrCreateToken(link, token, created), HasSubstr("cannot read the token file"));
}

TEST_F(TokenFile, DefaultPathFollowsTheEnvironment) {
  const char* saved[] = {getenv("STATE_DIRECTORY"), getenv("XDG_STATE_HOME"), getenv("HOME")};
  // setenv and unsetenv may invalidate what getenv returned, so the values are copied first. Later
  // the old pointers are only compared with null, to tell an unset variable from an empty one.
  const std::string copies[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "",
                                saved[2] ? saved[2] : ""};
  // STATE_DIRECTORY takes precedence over the other two, so it has to be out of the way until its
  // own check.
  unsetenv("STATE_DIRECTORY");
  setenv("XDG_STATE_HOME", "/x/state", 1);
  EXPECT_EQ(DefaultTokenPath(), "/x/state/kova/token");
  // A relative XDG_STATE_HOME is ignored, and the path falls back to HOME.
  setenv("XDG_STATE_HOME", "relative", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(DefaultTokenPath(), "/home/u/.local/state/kova/token");
  // The variable may list several folders separated by colons; the first one is used.
  setenv("STATE_DIRECTORY", "/var/lib/kova:/var/lib/other", 1);
  EXPECT_EQ(DefaultTokenPath(), "/var/lib/kova/token");
  const char* names[] = {"STATE_DIRECTORY", "XDG_STATE_HOME", "HOME"};
  for (int i = 0; i < 3; ++i) {
    if (saved[i] != nullptr) {
      setenv(names[i], copies[i].c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

TEST(Secrets, CompareWholeTexts) {
  EXPECT_TRUE(SameSecret("abc", "abc"));
  EXPECT_FALSE(SameSecret("abc", "abd"));
  EXPECT_FALSE(SameSecret("abc", "abcd"));
  EXPECT_FALSE(SameSecret("", "a"));
  // Two empty texts do not match, so a secret that was never set cannot be met by sending nothing.
  EXPECT_FALSE(SameSecret("", ""));
  // The cookie's value depends on the token alone: the same token gives the same 64 characters
  // each time, and another token gives others.
  EXPECT_NE(SessionCookieValue("a"), SessionCookieValue("b"));
  EXPECT_EQ(SessionCookieValue("a").size(), 64u);
  EXPECT_EQ(SessionCookieValue("a"), SessionCookieValue("a"));
}

}  // namespace
}  // namespace kova::kovad
