// Running a piece of a test as a user who is not root. Root passes every
// permission check, so a test of what a user may not do runs that part in a
// child that has given up root; a test run by a user runs it as it is.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kova {

// The owners that tests hand files to; no such users need to exist.
inline constexpr uid_t kUser = 12345;
inline constexpr uid_t kOtherUser = 34567;
inline constexpr gid_t kUserGroup = 12345;
inline constexpr gid_t kSharedGroup = 23456;
inline constexpr gid_t kOtherGroup = 45678;

// Runs `work` in a child that has become user kUser (in its own group and in
// kSharedGroup) and gives back its exit status, or -1. Needs root.
inline int RunAsUser(const std::function<int()>& work) {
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

// The user a test's saves run as: kUser under root, else the user running it.
inline uid_t SavingUser() { return geteuid() == 0 ? kUser : geteuid(); }
inline gid_t SavingGroup() { return geteuid() == 0 ? kUserGroup : getegid(); }

// Runs `work` as SavingUser(): in a child under root, else right here.
inline int RunAsSavingUser(const std::function<int()>& work) {
  return geteuid() == 0 ? RunAsUser(work) : work();
}

}  // namespace kova
