// The provisioning station end to end: tovra-rf provision as a child process, simulated
// modules appearing and disappearing in a virtual port directory of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "fleet/hex.h"
#include "fleet/ledger.h"
#include "protocol/frame.h"
#include "protocol/units.h"
#include "serial/port_list.h"
#include "sim/simulated_module.h"
#include "tool_process.h"

namespace tovra::cli {
namespace {

using namespace std::chrono_literals;

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The line the station printed for a port's latest attempt.
std::string LastLineOf(const std::string& out, const std::string& port) {
    const std::size_t at = out.rfind(port + "  ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

unsigned NodeIdOf(const sim::SimulatedModule& m) {
    const ModuleSettings s = m.Settings();
    return s.CustID_H * 256u + s.CustID_L;
}

class Provision : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        ports_ = VirtualPortDirectory();
        std::filesystem::create_directories(ports_);
        std::ofstream(profile_) << R"({"frequency_mhz": 868.0, "power": 5, "node_id": 100})";
    }
    void TearDown() override {
        modules_.clear();
        std::filesystem::remove_all(runtime_);
        std::remove(profile_.c_str());
        std::remove(ledger_.c_str());
    }

    std::unique_ptr<ToolProcess> StartStation(const std::vector<std::string>& extra = {},
                                              const std::string& timeout = "1") {
        std::vector<std::string> args{"provision", "--profile", profile_,    "--node-id-step", "10",
                                      "--ledger",  ledger_,     "--timeout", timeout};
        args.insert(args.end(), extra.begin(), extra.end());
        auto tool = std::make_unique<ToolProcess>(args);
        EXPECT_TRUE(tool->Spawned());
        EXPECT_TRUE(WaitUntil([&] {
            return tool->Output().find("Waiting for") != std::string::npos;
        })) << tool->Errors();
        return tool;
    }

    // A module plugged in as ports_/name.
    sim::SimulatedModule& Plug(const std::string& name, const sim::Faults& faults = {},
                               const ModuleSettings& settings = InitialWindowSettings()) {
        modules_.push_back(std::make_unique<sim::SimulatedModule>(settings, faults));
        EXPECT_TRUE(modules_.back()->Start(Port(name))) << modules_.back()->LastError();
        return *modules_.back();
    }

    std::string Port(const std::string& name) const { return ports_ + "/" + name; }

    static bool WaitForLines(const ToolProcess& tool, std::size_t lines) {
        return WaitUntil([&] { return Count(tool.Output(), "  node id ") >= lines; }, 20s);
    }

    std::vector<nlohmann::json> Records() const {
        std::vector<nlohmann::json> records;
        for (const LedgerEntry& e : ReadLedger(ledger_).entries) {
            records.push_back(e.record);
        }
        return records;
    }

    const std::string runtime_ = UniqueTempPath("runtime");
    const std::string profile_ = UniqueTempPath("profile.json");
    const std::string ledger_ = UniqueTempPath("fleet.jsonl");
    std::string ports_;
    std::vector<std::unique_ptr<sim::SimulatedModule>> modules_;
};

TEST_F(Provision, ModulesPluggedTogetherOneFailingOnePluggedTwice) {
    auto tool = StartStation();
    sim::SimulatedModule& a = Plug("a");
    sim::SimulatedModule& b = Plug("b");
    sim::SimulatedModule& c = Plug("c");
    Plug("silent", {.no_reply = true});
    ASSERT_TRUE(WaitForLines(*tool, 4)) << tool->Output() << tool->Errors();

    std::set<unsigned> ids;
    for (sim::SimulatedModule* m : {&a, &b, &c}) {
        const std::string line = LastLineOf(tool->Output(), m->LinkPath());
        EXPECT_EQ(line.substr(line.size() - 4), "  ok") << line;
        EXPECT_EQ(m->Settings().Power, 5);
        ids.insert(NodeIdOf(*m));
        EXPECT_NE(line.find("node id " + std::to_string(NodeIdOf(*m))), std::string::npos) << line;
    }
    EXPECT_EQ(ids, (std::set<unsigned>{100, 110, 120}));
    EXPECT_EQ(LastLineOf(tool->Output(), Port("silent")),
              Port("silent") + "  virtual:silent  node id -  failed: reading: no reply within 1 s");

    // Still plugged: not written again, however long it stays.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(a.RequestsSeen(), 3u) << "read, write, read back";

    // b is pulled and plugged in again: a new module to the station, seen before.
    b.Stop();
    sim::SimulatedModule& again = Plug("b");
    ASSERT_TRUE(WaitForLines(*tool, 5)) << tool->Output();
    EXPECT_EQ(LastLineOf(tool->Output(), Port("b")),
              Port("b") + "  virtual:b  node id 130  ok (seen before)");
    EXPECT_EQ(NodeIdOf(again), 130u);

    EXPECT_EQ(tool->Stop(SIGINT), 128 + SIGINT);
    EXPECT_NE(tool->Output().find("Stopped. 4 ok, 1 failed. Node ids given: 100, 110, 120, 130.\n"),
              std::string::npos)
        << tool->Output();

    const auto records = Records();
    ASSERT_EQ(records.size(), 5u);
    for (const nlohmann::json& r : records) {
        EXPECT_EQ(r["command"], "provision");
        EXPECT_EQ(r["stable_id"],
                  "virtual:" + std::filesystem::path(r["port"]).filename().string());
        if (r["port"] == Port("silent")) {
            EXPECT_EQ(r["result"], "failed");
            EXPECT_EQ(r["write_sent"], false);
            EXPECT_TRUE(r["node_id"].is_null()) << "no module got it";
            EXPECT_TRUE(r["before"].is_null());
        } else {
            EXPECT_EQ(r["result"], "ok");
            EXPECT_EQ(r["before"]["raw"], FormatHex(EncodeSettingsBlock(InitialWindowSettings())));
            EXPECT_EQ(r["after"]["node_id"], r["node_id"]);
            EXPECT_EQ(r["after"]["power"], 5);
        }
    }
    const nlohmann::json& replugged = records.back();
    EXPECT_EQ(replugged["port"], Port("b"));
    EXPECT_EQ(replugged["seen_before"], true);
    EXPECT_EQ(replugged["node_id"], 130);
    EXPECT_EQ(records.front()["seen_before"], false);
}

TEST_F(Provision, ARestartContinuesTheNodeIdsOfTheLedger) {
    {
        auto tool = StartStation();
        Plug("first");
        ASSERT_TRUE(WaitForLines(*tool, 1)) << tool->Output() << tool->Errors();
        EXPECT_EQ(tool->Stop(SIGTERM), 128 + SIGTERM);
    }
    auto tool = StartStation();
    EXPECT_NE(tool->Output().find("Next node id: 110."), std::string::npos) << tool->Output();
    sim::SimulatedModule& second = Plug("second");
    ASSERT_TRUE(WaitForLines(*tool, 1)) << tool->Output();
    EXPECT_EQ(NodeIdOf(second), 110u);
    EXPECT_EQ(tool->Stop(SIGINT), 128 + SIGINT);
}

TEST_F(Provision, PortsThereBeforeItStartsAreLeftAlone) {
    sim::SimulatedModule& early = Plug("early");
    auto tool = StartStation();
    Plug("late");
    ASSERT_TRUE(WaitForLines(*tool, 1)) << tool->Output();
    EXPECT_EQ(tool->Stop(SIGINT), 128 + SIGINT);
    EXPECT_EQ(early.ReceivedCount(), 0u);
    EXPECT_EQ(Count(tool->Output(), "  node id "), 1u) << tool->Output();
}

TEST_F(Provision, DetectFindsEachModulesOwnSpeed) {
    auto tool = StartStation({"--detect"});
    ModuleSettings at19200 = InitialWindowSettings();
    at19200.McuBaudCode = 5;
    sim::SimulatedModule& m = Plug("fast", {.match_line = true}, at19200);
    ASSERT_TRUE(WaitForLines(*tool, 1)) << tool->Output() << tool->Errors();
    EXPECT_EQ(LastLineOf(tool->Output(), Port("fast")),
              Port("fast") + "  virtual:fast  node id 100  ok");
    EXPECT_EQ(m.Settings().Power, 5);
    EXPECT_EQ(m.Settings().McuBaudCode, 5) << "the module keeps its speed";
    EXPECT_EQ(tool->Stop(SIGINT), 128 + SIGINT);
}

TEST_F(Provision, CtrlCDuringAModuleEndsItAsInterruptedAndKeepsItsNodeIdFree) {
    auto tool = StartStation({}, "60");
    sim::SimulatedModule& silent = Plug("silent", {.no_reply = true});
    ASSERT_TRUE(silent.WaitForReceived(kSettingsFrameSize, 10s)) << tool->Errors();
    EXPECT_EQ(tool->Stop(SIGINT), 128 + SIGINT);
    EXPECT_EQ(LastLineOf(tool->Output(), Port("silent")),
              Port("silent") +
                  "  virtual:silent  node id -  interrupted before writing; nothing was written");
    EXPECT_NE(tool->Output().find("Stopped. 0 ok, 0 failed, 1 interrupted. Node ids given: none."),
              std::string::npos)
        << tool->Output();
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "interrupted");
    EXPECT_EQ(records[0]["write_sent"], false);
}

}  // namespace
}  // namespace tovra::cli
