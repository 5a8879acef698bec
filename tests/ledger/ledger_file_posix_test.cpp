// The ledger where the file system works against it: what is no file, and a disk that
// takes no more.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ledger/ledger_stop.h"
#include "ledger/ledger_store.h"
#include "settings/input_error.h"
#include "support/temp_path.h"

namespace tovra {
namespace {

// Only a regular file, or a path where one can be made, is a ledger: anything else is
// refused before it is opened (a FIFO would block, /dev/zero never ends).
TEST(LedgerFile, WhatIsNoFileIsRefusedBeforeItIsOpened) {
    const std::string dir = testing::UniqueTempPath("dir");
    std::filesystem::create_directories(dir);
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir + "/to-zero";
    std::filesystem::create_symlink("/dev/zero", link);
    for (const std::string& path : {fifo, dir, std::string("/dev/null"), link}) {
        for (const bool writing : {false, true}) {
            EXPECT_THROW(OpenLedger(path, writing), InputError) << path;
        }
    }
    EXPECT_NO_THROW(OpenLedger(dir + "/new/ledger.jsonl", true));
    std::filesystem::remove_all(dir);
}

// A disk that takes no more: the file may not grow past its size (RLIMIT_FSIZE), and
// writing past it fails with EFBIG instead of a signal.
TEST(LedgerFile, AnAppendTheDiskRefusesThrowsWithTheReason) {
    const std::string path = testing::UniqueTempPath("full.jsonl");
    std::ofstream(path) << "{}\n";
    const auto ledger = OpenLedger(path, true);
    LedgerRecord r;
    r.time = "2025-03-01T10:00:00.000Z";
    r.command = "write";
    r.stable_id = "usb:a";
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    full.rlim_cur = 3;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    std::string error;
    try {
        ledger->Append(r);
    } catch (const LedgerError& e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_NE(error.find("cannot append to " + path), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::file_size(path), 3u);
    std::filesystem::remove(path);
}

// Another station holds the file's lock: waiting for it ends on a stop.
TEST(LedgerFile, AWaitForTheLockEndsOnAStop) {
    const std::string path = testing::UniqueTempPath("locked.jsonl");
    const auto ledger = OpenLedger(path, true);
    const int held = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::atomic<bool> stop{false};
    const LedgerStopScope scope([&] { return stop.load(); }, LedgerStopScope::Reach::Thread);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    bool acted = false;
    try {
        ledger->Exclusive([](const LedgerRecord&) {}, {}, [&] { acted = true; });
        ADD_FAILURE() << "took a lock another station holds";
    } catch (const LedgerError& e) {
        EXPECT_NE(std::string(e.what()).find("stopped while waiting"), std::string::npos)
            << e.what();
    }
    stopper.join();
    EXPECT_FALSE(acted);
    ::close(held);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace tovra
