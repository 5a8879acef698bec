// Stations sharing a ledger on PostgreSQL, end to end: tovra-rf as child processes,
// simulated modules in port directories of their own, the cluster of with_postgres.sh
// stopped and started under them.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "ledger/ledger_store.h"
#include "protocol/units.h"
#include "serial/port_list.h"
#include "sim/simulated_module.h"
#include "test_database.h"
#include "tool_process.h"

namespace tovra::cli {
namespace {

using namespace std::chrono_literals;
using tovra::testing::TestDatabase;

unsigned NodeIdOf(const sim::SimulatedModule& m) {
    const ModuleSettings s = m.Settings();
    return s.CustID_H * 256u + s.CustID_L;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

class Stations : public ::testing::Test {
  protected:
    void SetUp() override {
        TOVRA_NEEDS_POSTGRES();
        std::ofstream(profile_) << R"({"frequency_mhz": 868.0, "power": 5, "node_id": 100})";
    }
    void TearDown() override {
        modules_.clear();
        for (const std::string& dir : runtimes_) {
            std::filesystem::remove_all(dir);
        }
        std::remove(profile_.c_str());
    }

    // A station with a port directory of its own (its XDG_RUNTIME_DIR); the directory.
    // It is ready once it says `ready`, on either stream.
    std::unique_ptr<ToolProcess> StartStation(std::string& ports,
                                              const std::vector<std::string>& extra = {},
                                              const std::string& ready = "Waiting for") {
        runtimes_.push_back(UniqueTempPath("runtime"));
        ::setenv("XDG_RUNTIME_DIR", runtimes_.back().c_str(), 1);
        ports = VirtualPortDirectory();
        std::filesystem::create_directories(ports);
        std::vector<std::string> args{"provision", "--profile", profile_,    "--ledger", db_.Uri(),
                                      "--fleet",   "hall-2",    "--timeout", "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto tool = std::make_unique<ToolProcess>(args);
        EXPECT_TRUE(WaitUntil([&] {
            return (tool->Output() + tool->Errors()).find(ready) != std::string::npos;
        })) << tool->Errors();
        return tool;
    }

    sim::SimulatedModule& Plug(const std::string& path, const sim::Faults& faults = {}) {
        modules_.push_back(std::make_unique<sim::SimulatedModule>(InitialWindowSettings(), faults));
        EXPECT_TRUE(modules_.back()->Start(path)) << modules_.back()->LastError();
        return *modules_.back();
    }

    // The database started again: the waiting station writes the module, the fleet's first.
    static void BackAndWritten(ToolProcess& station, const sim::SimulatedModule& m) {
        testing::StartCluster();
        ASSERT_TRUE(WaitUntil([&] { return Count(station.Output(), "  ok\n") == 1; }, 20s))
            << station.Output() << station.Errors();
        EXPECT_NE(station.Errors().find("ledger: back"), std::string::npos) << station.Errors();
        EXPECT_EQ(NodeIdOf(m), 100u);
        EXPECT_EQ(station.Stop(SIGINT), 128 + SIGINT);
    }

    // The fleet's records, as `ledger export` prints them.
    std::vector<nlohmann::json> Exported(const std::string& fleet = "hall-2") {
        const CliResult r = RunTool({"ledger", "export", "--ledger", db_.Uri(), "--fleet", fleet});
        EXPECT_EQ(r.code, 0) << r.err;
        return JsonLines(r.out);
    }

    // How often a station started with --trace has tried its ledger again so far.
    static std::size_t Retries(const ToolProcess& station) {
        return Count(station.Errors(), " ledger: trying again\n");
    }
    // Waits until the station has tried its ledger again `more` times from now: the module
    // plugged in before has waited that long.
    static void WaitForRetries(const ToolProcess& station, std::size_t more) {
        const std::size_t from = Retries(station);
        ASSERT_TRUE(WaitUntil([&] { return Retries(station) >= from + more; }, 20s))
            << station.Errors();
    }

    TestDatabase db_;
    const std::string profile_ = UniqueTempPath("profile.json");
    std::vector<std::string> runtimes_;
    std::vector<std::unique_ptr<sim::SimulatedModule>> modules_;
};

TEST_F(Stations, TwoStationsProvisioningAtOnceNeverShareANodeId) {
    std::string ports_a;
    std::string ports_b;
    auto a = StartStation(ports_a);
    auto b = StartStation(ports_b);
    std::vector<sim::SimulatedModule*> modules;
    for (int i = 0; i < 3; ++i) {
        modules.push_back(&Plug(ports_a + "/a" + std::to_string(i)));
        modules.push_back(&Plug(ports_b + "/b" + std::to_string(i)));
    }
    for (const ToolProcess* station : {a.get(), b.get()}) {
        ASSERT_TRUE(WaitUntil([&] { return Count(station->Output(), "  ok\n") >= 3; }, 20s))
            << a->Output() << b->Output() << a->Errors() << b->Errors();
    }
    EXPECT_EQ(a->Stop(SIGINT), 128 + SIGINT);
    EXPECT_EQ(b->Stop(SIGINT), 128 + SIGINT);

    std::set<unsigned> ids;
    for (const sim::SimulatedModule* m : modules) {
        EXPECT_EQ(m->Settings().Power, 5);
        ids.insert(NodeIdOf(*m));
    }
    EXPECT_EQ(ids, (std::set<unsigned>{100, 101, 102, 103, 104, 105}));
    std::set<unsigned> recorded;
    for (const nlohmann::json& r : Exported()) {
        if (r["stage"] == "outcome") {
            EXPECT_EQ(r["result"], "ok") << r;
            recorded.insert(r["node_id"].get<unsigned>());
        }
    }
    EXPECT_EQ(recorded, ids);
    EXPECT_TRUE(Exported("default").empty()) << "another fleet";
}

// Ports reach their Write All one after another (each module answers 1 s later than the one
// before); the database stops after the second is written: no further module is written,
// and the batch says why and exits 1.
TEST_F(Stations, ABatchWritesNoFurtherModuleOnceTheDatabaseIsGone) {
    std::vector<std::string> args{"write", "--power", "3", "--timeout", "6", "--ledger", db_.Uri()};
    const std::string dir = UniqueTempPath("batch");
    std::filesystem::create_directories(dir);
    std::vector<sim::SimulatedModule*> modules;
    for (int i = 0; i < 6; ++i) {
        modules.push_back(&Plug(dir + "/m" + std::to_string(i), {.delay_ms = 1000 * i}));
        args.insert(args.end(), {"--port", modules.back()->LinkPath()});
    }
    ToolProcess batch(args);
    ASSERT_TRUE(WaitUntil([&] { return modules[1]->Settings().Power == 3; }, 10s))
        << batch.Errors();
    testing::StopCluster();
    const int code = batch.Wait();
    testing::StartCluster();
    EXPECT_EQ(code, 1) << batch.Output() << batch.Errors();
    EXPECT_EQ(modules[0]->Settings().Power, 3);
    for (int i = 3; i < 6; ++i) {
        EXPECT_NE(modules[i]->Settings().Power, 3) << "m" << i << " written without a record";
    }
    const std::string said = batch.Output() + batch.Errors();
    EXPECT_NE(said.find("the ledger cannot keep the settings from before"), std::string::npos)
        << said;
    // Every module written has its settings from before in the ledger.
    std::set<std::string> recorded;
    for (const nlohmann::json& r : Exported("default")) {
        if (r["stage"] == "before") {
            recorded.insert(r["port"].get<std::string>());
        }
    }
    for (const sim::SimulatedModule* m : modules) {
        if (m->Settings().Power == 3) {
            EXPECT_EQ(recorded.count(m->LinkPath()), 1u) << m->LinkPath();
        }
    }
    std::filesystem::remove_all(dir);
}

TEST_F(Stations, AStationWaitsForTheDatabaseAndWritesWhenItIsBack) {
    std::string ports;
    auto station = StartStation(ports, {"--trace"});
    testing::StopCluster();
    sim::SimulatedModule& m = Plug(ports + "/late");
    ASSERT_TRUE(WaitUntil([&] {
        return station->Errors().find("no module is written until it is back") != std::string::npos;
    })) << station->Errors();
    WaitForRetries(*station, 1);
    EXPECT_EQ(m.ReceivedCount(), 0u) << "the port was opened without a ledger";
    BackAndWritten(*station, m);
}

// Started while its database is down: the station says so, opens no port, and writes the
// module plugged in meanwhile once the database is back. One stopped while it waits ends
// as it does otherwise. A database that answers and refuses is no reason to wait.
TEST_F(Stations, AStationStartedWithoutItsDatabaseWaitsForIt) {
    const std::string unknown = "postgresql://" + TestDatabase::Env("PGUSER") +
                                "@127.0.0.1:" + TestDatabase::Env("PGPORT") + "/no_such_database";
    const CliResult refused =
        RunTool({"provision", "--profile", profile_, "--ledger", unknown, "--timeout", "2"});
    EXPECT_EQ(refused.code, 2) << refused.err;
    EXPECT_NE(refused.err.find("no_such_database"), std::string::npos) << refused.err;

    testing::StopCluster();
    const std::string waiting = "no module is written until it is back: waiting for it";
    std::string ports;
    auto station = StartStation(ports, {"--trace"}, waiting);
    std::string idle_ports;
    auto idle = StartStation(idle_ports, {}, waiting);
    sim::SimulatedModule& m = Plug(ports + "/early");
    // The try under way when the module came may have begun before it: one more after it.
    WaitForRetries(*station, 2);
    EXPECT_EQ(m.ReceivedCount(), 0u) << "the port was opened without a ledger";
    EXPECT_EQ(idle->Stop(SIGINT), 128 + SIGINT);
    EXPECT_NE(idle->Output().find("Stopped. 0 ok, 0 failed. Node ids given: none."),
              std::string::npos)
        << idle->Output() << idle->Errors();

    BackAndWritten(*station, m);
    std::size_t before = 0;
    for (const nlohmann::json& r : Exported()) {
        before += r["stage"] == "before" && r["port"] == m.LinkPath() ? 1 : 0;
    }
    EXPECT_EQ(before, 1u);
}

// One module reached through two port names by two stations (as through ser2net from two
// computers): the station that claims it second leaves it alone and says who writes it.
TEST_F(Stations, AModuleTwoStationsSeeAtOnceIsWrittenByOne) {
    std::string ports_a;
    std::string ports_b;
    auto a = StartStation(ports_a);
    auto b = StartStation(ports_b);
    // Slow replies keep the first station's write going while the second sees the module.
    sim::SimulatedModule& m = Plug(ports_a + "/shared", {.delay_ms = 1200});
    ASSERT_TRUE(WaitUntil([&] {
        for (const nlohmann::json& r : Exported()) {
            if (r["stage"] == "claim") {
                return true;
            }
        }
        return false;
    })) << a->Errors();
    std::filesystem::create_symlink(std::filesystem::read_symlink(m.LinkPath()),
                                    ports_b + "/shared");
    ASSERT_TRUE(WaitUntil([&] { return Count(a->Output(), "  ok\n") == 1; }, 20s))
        << a->Output() << a->Errors();
    ASSERT_TRUE(WaitUntil([&] { return b->Output().find("left alone") != std::string::npos; }))
        << b->Output() << b->Errors();
    EXPECT_NE(b->Output().find("virtual:shared  node id -  left alone: being written by station "),
              std::string::npos)
        << b->Output();
    EXPECT_EQ(a->Stop(SIGINT), 128 + SIGINT);
    EXPECT_EQ(b->Stop(SIGINT), 128 + SIGINT);
    EXPECT_NE(b->Output().find("0 ok, 0 failed, 1 left to other stations"), std::string::npos)
        << b->Output();
    EXPECT_EQ(NodeIdOf(m), 100u);
    std::size_t claims = 0;
    for (const nlohmann::json& r : Exported()) {
        claims += r["stage"] == "claim" ? 1 : 0;
    }
    EXPECT_EQ(claims, 1u) << "the second station recorded a claim";
}

// A station that started alone joins the fleet: its file goes into the database once,
// comes back out the same, and any station restores or compares a module from it.
TEST_F(Stations, AFileGoesIntoTheDatabaseOnceAndComesBackTheSame) {
    const std::string dir = UniqueTempPath("alone");
    std::filesystem::create_directories(dir);
    sim::SimulatedModule& m = Plug(dir + "/m");
    const unsigned power = m.Settings().Power;
    const std::string file = UniqueTempPath("alone.jsonl");
    ASSERT_EQ(RunTool({"write", "--port", m.LinkPath(), "--power", "3", "--ledger", file}).code, 0);
    ASSERT_EQ(RunTool({"write", "--port", m.LinkPath(), "--power", "4", "--ledger", file}).code, 0);
    std::ifstream in(file, std::ios::binary);
    const std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const CliResult from_file = RunTool({"ledger", "export", "--ledger", file});
    EXPECT_EQ(from_file.code, 0) << from_file.err;
    EXPECT_EQ(JsonLines(from_file.out), JsonLines(lines));

    const CliResult first = RunTool({"ledger", "import", file, "--ledger", db_.UriWithPassword()});
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out,
              "Loaded 4 records of " + file + " into " + db_.Uri() + " (fleet default).\n");
    const CliResult again = RunTool({"ledger", "import", file, "--ledger", db_.Uri()});
    EXPECT_EQ(again.out, "Loaded 0 records of " + file + " into " + db_.Uri() +
                             " (fleet default); 4 were there already.\n");
    const CliResult back = RunTool({"ledger", "export", "--ledger", db_.Uri()});
    EXPECT_EQ(back.code, 0) << back.err;
    EXPECT_EQ(JsonLines(back.out), JsonLines(lines));

    // Record 3 is the second write's "before": the module as the first write left it.
    ::setenv("TOVRA_RF_LEDGER", db_.Uri().c_str(), 1);
    EXPECT_EQ(RunTool({"diff", "#4", m.LinkPath()}).code, 0) << "the last write's outcome";
    EXPECT_EQ(RunTool({"diff", db_.Uri() + "#3:before", m.LinkPath()}).code, 1);
    const CliResult restored = RunTool({"restore", "--port", m.LinkPath(), "--record", "#1"});
    ::unsetenv("TOVRA_RF_LEDGER");
    EXPECT_EQ(restored.code, 0) << restored.out << restored.err;
    EXPECT_NE(restored.out.find(db_.Uri() + "#1"), std::string::npos) << restored.out;
    EXPECT_EQ(m.Settings().Power, power);
    EXPECT_EQ(Exported("default").size(), 6u) << "the restore is recorded in the database";

    const CliResult into_file = RunTool({"ledger", "import", file, "--ledger", file});
    EXPECT_EQ(into_file.code, 2);
    EXPECT_NE(into_file.err.find("loads records into a database ledger"), std::string::npos)
        << into_file.err;
    std::remove(file.c_str());
    std::filesystem::remove_all(dir);
}

// Import ends at a stop, whether it comes between two records or while a record's
// statement waits for the database (here, for a lock another session holds): what went
// in stays, the count it prints is what the database holds, and the exit code says it
// was stopped. Lines that are no records make it exit 1.
TEST_F(Stations, ImportStopsBetweenRecordsAndCountsExactly) {
    const std::string file = UniqueTempPath("big.jsonl");
    {
        std::ofstream out(file);
        for (int i = 0; i < 20000; ++i) {
            out << R"({"time":"2025-03-01T10:00:00.000Z","command":"write","stable_id":"usb:a","node_id":)"
                << i << "}\n";
        }
    }
    PgConnection db = db_.Connect();
    for (const bool in_a_statement : {false, true}) {
        const std::string fleet = in_a_statement ? "big-locked" : "big";
        SCOPED_TRACE(fleet);
        OpenLedger(db_.Uri(), true, fleet);  // the tables, before they are counted
        ToolProcess import({"ledger", "import", file, "--ledger", db_.Uri(), "--fleet", fleet});
        ASSERT_TRUE(import.Spawned());
        auto held = [&] {
            const PgResult r = db.Run(
                "SELECT count(*) FROM tovra_records r JOIN tovra_fleets f ON f.id = "
                "r.fleet_id WHERE f.name = $1",
                {{fleet}});
            return std::stoul(PQgetvalue(r.get(), 0, 0));
        };
        ASSERT_TRUE(WaitUntil([&] { return held() >= 50; }, 20s)) << import.Errors();
        std::optional<PgTransaction> lock;
        if (in_a_statement) {
            // Each record's statement locks its fleet's row first: it waits here.
            lock.emplace(db);
            db.Run("SELECT 1 FROM tovra_fleets WHERE name = $1 FOR UPDATE", {{fleet}});
            std::this_thread::sleep_for(300ms);
        }
        EXPECT_EQ(import.Stop(SIGINT), 128 + SIGINT) << import.Errors();
        lock.reset();
        EXPECT_EQ(import.Output(), "Stopped: loaded " + std::to_string(held()) + " records of " +
                                       file + " into " + db_.Uri() + " (fleet " + fleet +
                                       "); the rest was not read.\n")
            << import.Errors();
    }

    std::ofstream(file)
        << "not a record\n"
        << R"({"time":"2025-03-01T10:00:00.000Z","command":"write","stable_id":"usb:b"})"
        << "\n{\"time\":3}\n";
    const CliResult skipped = RunTool({"ledger", "import", file, "--ledger", db_.Uri()});
    EXPECT_EQ(skipped.code, 1) << skipped.err;
    EXPECT_NE(skipped.out.find("Loaded 1 records"), std::string::npos) << skipped.out;
    EXPECT_NE(skipped.out.find("2 lines were passed over"), std::string::npos) << skipped.out;
    std::remove(file.c_str());
}

}  // namespace
}  // namespace tovra::cli
