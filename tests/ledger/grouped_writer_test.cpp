// Lines appended by threads at about the same time go in together: one write, one flush,
// and one outcome for all of them.
#include "ledger/grouped_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovra {
namespace {

// The file behind the writer: keeps each write's text, gives the outcomes it was told (then
// success), and holds the first write until released, so that lines queue up behind it.
class HeldFile {
  public:
    explicit HeldFile(std::vector<bool> outcomes) : outcomes_(std::move(outcomes)) {}

    bool Write(const std::string& text) {
        std::unique_lock lock(mutex_);
        writes_.push_back(text);
        const std::size_t index = writes_.size() - 1;
        changed_.notify_all();
        if (index == 0) {
            changed_.wait(lock, [&] { return released_; });
        }
        return index < outcomes_.size() ? outcomes_[index] : true;
    }
    void WaitForWrites(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return writes_.size() >= count; });
    }
    void Release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> Writes() {
        const std::lock_guard lock(mutex_);
        return writes_;
    }

  private:
    const std::vector<bool> outcomes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> writes_;
    bool released_ = false;
};

// Waits (without a clock) until `count` lines are queued behind the write going on.
void WaitUntilQueued(const GroupedWriter& writer, std::size_t count) {
    while (writer.Waiting() < count) {
        std::this_thread::yield();
    }
}

TEST(GroupedWriter, LinesThatComeDuringAWriteGoInTheNextOneInOrderAndFailTogether) {
    HeldFile file({true, false});  // the first write succeeds, the group after it fails
    GroupedWriter writer([&](const std::string& text) { return file.Write(text); });
    std::vector<std::thread> threads;
    std::vector<int> ok(4, -1);
    const std::vector<std::string> lines = {"a\n", "b\n", "c\n", "d\n"};
    threads.emplace_back([&] { ok[0] = writer.Write(lines[0]); });
    file.WaitForWrites(1);  // "a" is being written, alone
    for (int i = 1; i < 4; ++i) {
        threads.emplace_back([&, i] { ok[i] = writer.Write(lines[i]); });
        WaitUntilQueued(writer, i);  // one at a time, so that their order is known
    }
    file.Release();
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(file.Writes(), (std::vector<std::string>{"a\n", "b\nc\nd\n"}));
    EXPECT_EQ(ok, (std::vector<int>{1, 0, 0, 0})) << "every line of the failed write fails";

    // The writer is not stuck on the failure: the next line goes in by itself.
    EXPECT_TRUE(writer.Write("e\n"));
    EXPECT_EQ(file.Writes().back(), "e\n");
    EXPECT_EQ(writer.Waiting(), 0u);
}

// Many threads at once: every line goes in exactly once, whole, and each returns only once
// its own line was written.
TEST(GroupedWriter, ManyThreadsAtOnceEachLineOnceAndWhole) {
    std::mutex mutex;
    std::string file;
    GroupedWriter writer([&](const std::string& text) {
        const std::lock_guard lock(mutex);
        file += text;
        return true;
    });
    constexpr int kThreads = 64;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            const std::string line = "line " + std::to_string(i) + "\n";
            if (!writer.Write(line)) {
                ++failures;
            }
            const std::lock_guard lock(mutex);
            if (file.find(line) == std::string::npos) {
                ++failures;  // returned before its line was written
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures, 0);
    for (int i = 0; i < kThreads; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        const auto at = file.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(file.find(line, at + 1), std::string::npos) << line << " twice";
    }
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), kThreads);
}

}  // namespace
}  // namespace tovra
