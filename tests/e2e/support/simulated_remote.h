// The remote simulator on a pseudo-terminal and a scratch folder, for tests
// that run kova against a remote.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace e2e {

inline const std::string kRemoteSim = KOVA_BUILD_DIR "/kova-remote-sim";

// A folder of its own, removed with everything in it.
struct ScratchFolder {
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kova-e2e.XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string path;
};

// The remote simulator on a pseudo-terminal, for as long as the test runs.
class SimulatedRemote {
 public:
  SimulatedRemote(const std::string& link, const std::string& log) : link_(link), log_(log) {
    pid_ = kova::testing_process::StartChild({kRemoteSim, "--link", link, "--log", log});
  }
  ~SimulatedRemote() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  SimulatedRemote(const SimulatedRemote&) = delete;
  SimulatedRemote& operator=(const SimulatedRemote&) = delete;

  // Waits until `done` holds, polling; false when the time ran out.
  static bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return true;
  }

  bool Ready() const {
    return pid_ > 0 && Eventually([this] { return std::filesystem::exists(link_); });
  }
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string link_;
  std::string log_;
  pid_t pid_ = -1;
};

// A simulated remote on a link in a scratch folder of its own, for kova's
// COM1: the link's path goes into KOVA_COM1 (KovaOptions), the folder may
// hold the test's other files.
struct RemoteOnCom1 {
  ScratchFolder folder;
  std::string link = folder.path + "/com1";
  SimulatedRemote remote{link, folder.path + "/remote.log"};
};

}  // namespace e2e
