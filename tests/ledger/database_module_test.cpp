// The PostgreSQL store as a module the programs load when a database's URI is opened: what
// the user is told when it cannot be loaded, and the store it makes, whose errors must reach
// the program as the ledger's own (a station waits out LedgerUnreachable, nothing else).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ledger/database_module.h"
#include "ledger/ledger_stop.h"
#include "support/silent_server.h"
#include "support/temp_path.h"

#ifndef TOVRA_TEST_MODULE_DIR
#error "TOVRA_TEST_MODULE_DIR must name the built module's directory"
#endif

namespace tovra {
namespace {

constexpr const char* kUri = "postgresql://tovra:s3cret@127.0.0.1:1/fleet?connect_timeout=2";

std::string LoadError(const std::vector<std::string>& dirs) {
    try {
        LoadDatabaseModule(kUri, dirs);
    } catch (const LedgerError& e) {
        return e.what();
    }
    return "loaded";
}

TEST(DatabaseModule, OneThatCannotBeLoadedIsNamedWithoutThePassword) {
    const std::string empty = testing::UniqueTempPath("no-module");
    const std::string broken = testing::UniqueTempPath("broken-module");
    std::filesystem::create_directories(empty);
    std::filesystem::create_directories(broken);
    std::ofstream(broken + "/" + kDatabaseModuleFile) << "not a shared object\n";

    const std::string missing = LoadError({empty});
    EXPECT_NE(missing.find("not installed"), std::string::npos) << missing;
    EXPECT_NE(missing.find(empty), std::string::npos) << missing;
    EXPECT_NE(missing.find("--ledger FILE"), std::string::npos) << missing;

    // The first directory holding the file is the one loaded: a broken module is reported,
    // not passed over for an older one further on.
    const std::string bad = LoadError({empty, broken, TOVRA_TEST_MODULE_DIR});
    EXPECT_NE(bad.find("cannot load"), std::string::npos) << bad;

    for (const auto& what : {missing, bad}) {
        EXPECT_EQ(what.find("s3cret"), std::string::npos) << what;
        EXPECT_EQ(what.rfind("postgresql://tovra@127.0.0.1:1/fleet", 0), 0u) << what;
    }
    std::filesystem::remove_all(empty);
    std::filesystem::remove_all(broken);
}

TEST(DatabaseModule, TheBuiltModuleMakesAStoreWhoseErrorsAreTheLedgers) {
    const DatabaseModuleEntry open = LoadDatabaseModule(kUri, {TOVRA_TEST_MODULE_DIR});
    ASSERT_NE(open, nullptr);
    // Nothing listens on port 1: the server is out of reach, which a station waits out.
    EXPECT_THROW(open(TOVRA_VERSION, kUri, "default", &LedgerStopScope::Requested),
                 LedgerUnreachable);
    // A program of another version is refused before anything is made.
    try {
        open("0.0.0-other", kUri, "default", &LedgerStopScope::Requested);
        FAIL() << "a module of another version made a store";
    } catch (const LedgerUnreachable&) {
        FAIL() << "the version was not checked first";
    } catch (const LedgerError& e) {
        EXPECT_NE(std::string(e.what()).find("0.0.0-other"), std::string::npos) << e.what();
    }
}

// The module holds its own copy of the ledger's code: the program's stop reaches its waits
// all the same (a server that takes the connection and never answers).
TEST(DatabaseModule, TheProgramsStopEndsTheModulesWaits) {
    const tovra::testing::SilentServer server;
    ASSERT_TRUE(server.Listening());
    const std::string silent = server.Uri("connect_timeout=0");
    const DatabaseModuleEntry open = LoadDatabaseModule(silent, {TOVRA_TEST_MODULE_DIR});
    ASSERT_NE(open, nullptr);
    std::atomic<bool> stop{false};
    const LedgerStopScope scope([&] { return stop.load(); }, LedgerStopScope::Reach::Process);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    try {
        delete open(TOVRA_VERSION, silent, "default", &LedgerStopScope::Requested);
        ADD_FAILURE() << "connected to a server that never answers";
    } catch (const LedgerError& e) {
        EXPECT_NE(std::string(e.what()).find("stopped while connecting"), std::string::npos)
            << e.what();
    }
    stopper.join();
}

}  // namespace
}  // namespace tovra
