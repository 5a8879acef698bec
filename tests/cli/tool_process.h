#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/spawn.h"

namespace tovra::cli {

inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The built tovra-rf as a child process, its standard output and error in files of a
// directory of its own, so that tests can send it signals as a user would.
class ToolProcess {
  public:
    explicit ToolProcess(std::vector<std::string> args) {
        static std::atomic<unsigned> counter{0};
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("tovra-proc-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir_);
        args.insert(args.begin(), TOVRA_RF_BINARY);
        pid_ = testing::SpawnWithOutput(std::move(args), File("out.txt"), File("err.txt"));
        spawned_ = pid_ > 0;
    }
    ~ToolProcess() {
        if (spawned_ && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool Spawned() const { return spawned_; }
    // A path in the process's own directory, for files it should create.
    std::string File(const std::string& name) const { return (dir_ / name).string(); }
    std::string Output() const { return Read("out.txt"); }
    std::string Errors() const { return Read("err.txt"); }

    // Sends sig and waits for the exit; the exit status, or -1.
    int Stop(int sig) {
        kill(pid_, sig);
        return Wait();
    }
    // Waits (10 s at most) for the exit; the exit status, or -1.
    int Wait() {
        int status = 0;
        const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
        reaped_ = ended;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    bool spawned_ = false;
    bool reaped_ = false;
};

}  // namespace tovra::cli
