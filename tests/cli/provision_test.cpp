// The provisioning station end to end: tovra-rf provision as a child process, simulated
// modules appearing and disappearing in a virtual port directory of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "protocol/frame.h"
#include "protocol/units.h"
#include "serial/port_list.h"
#include "settings/hex.h"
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
            const std::string out = tool->Output();
            return out.find("Waiting for") != std::string::npos ||
                   out.find("\"event\":\"waiting\"") != std::string::npos;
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

    // The ledger's records of one stage: "claim", "before" or "outcome".
    std::vector<nlohmann::json> Records(const std::string& stage = "outcome") const {
        std::vector<nlohmann::json> records;
        for (const nlohmann::json& r : LedgerLines(ledger_)) {
            if (r["stage"] == stage) {
                records.push_back(r);
            }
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

    // Which of the four took which node id first is up to the threads; the silent one's
    // goes out again, so that no node id is left unused.
    std::set<unsigned> ids;
    for (sim::SimulatedModule* m : {&a, &b, &c}) {
        const std::string line = LastLineOf(tool->Output(), m->LinkPath());
        EXPECT_EQ(line.substr(line.size() - 4), "  ok") << line;
        EXPECT_EQ(m->Settings().Power, 5);
        ids.insert(NodeIdOf(*m));
        EXPECT_NE(line.find("node id " + std::to_string(NodeIdOf(*m))), std::string::npos) << line;
    }
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(LastLineOf(tool->Output(), Port("silent")),
              Port("silent") + "  virtual:silent  node id -  failed: reading: no reply within 1 s");

    // Still plugged: not written again, however long it stays.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(a.RequestsSeen(), 3u) << "read, write, read back";

    // b is pulled and plugged in again: a new module to the station, seen before.
    b.Stop();
    sim::SimulatedModule& again = Plug("b");
    ASSERT_TRUE(WaitForLines(*tool, 5)) << tool->Output();
    const unsigned id = NodeIdOf(again);
    EXPECT_EQ(LastLineOf(tool->Output(), Port("b")),
              Port("b") + "  virtual:b  node id " + std::to_string(id) + "  ok (seen before)");
    ids.insert(id);
    EXPECT_EQ(ids, (std::set<unsigned>{100, 110, 120, 130}));

    EXPECT_EQ(tool->Stop(SIGINT), 128 + SIGINT);
    EXPECT_NE(tool->Output().find("Stopped. 4 ok, 1 failed. Node ids given: 100, 110, 120, 130.\n"),
              std::string::npos)
        << tool->Output();

    // Each module claimed with its node id before its port was opened; the claims and
    // outcomes of one module share its attempt.
    const auto claims = Records("claim");
    const auto records = Records();
    ASSERT_EQ(claims.size(), 5u);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(Records("before").size(), 4u) << "one before each Write All";
    std::set<std::string> claimed;
    for (const nlohmann::json& c : claims) {
        claimed.insert(c["attempt"].get<std::string>());
        EXPECT_TRUE(c["node_id"].is_number()) << c;
    }
    for (const nlohmann::json& r : records) {
        EXPECT_EQ(claimed.count(r["attempt"].get<std::string>()), 1u) << r;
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
            EXPECT_EQ(r["after"]["node_id"], r["node_id"]);
            EXPECT_EQ(r["after"]["power"], 5);
        }
    }
    for (const nlohmann::json& b : Records("before")) {
        EXPECT_EQ(b["before"]["raw"], FormatHex(EncodeSettingsBlock(InitialWindowSettings())));
    }
    const nlohmann::json& replugged = records.back();
    EXPECT_EQ(replugged["port"], Port("b"));
    EXPECT_EQ(replugged["seen_before"], true);
    EXPECT_EQ(replugged["node_id"], id);
    EXPECT_EQ(records.front()["seen_before"], false);
}

// Started again, the station does not pass silently over the node id asked for: one a
// module has already is refused, naming the module and the next free one.
TEST_F(Provision, ARestartRefusesANodeIdGivenBeforeAndStartsWhereTold) {
    {
        auto tool = StartStation();
        Plug("first");
        ASSERT_TRUE(WaitForLines(*tool, 1)) << tool->Output() << tool->Errors();
        EXPECT_EQ(tool->Stop(SIGTERM), 128 + SIGTERM);
    }
    const CliResult refused =
        RunTool({"provision", "--profile", profile_, "--node-id-step", "10", "--ledger", ledger_});
    EXPECT_EQ(refused.code, kExitUsage);
    EXPECT_NE(
        refused.err.find("node id 100 was given before, to virtual:first (" + ledger_ + "#3, "),
        std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("the next free one is 110: start there with --node-id 110, or "
                               "give --reuse"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "");

    struct Case {
        std::vector<std::string> options;
        std::string next;
    };
    for (const Case& c : std::vector<Case>{{{"--node-id", "110"}, "110"}, {{"--reuse"}, "100"}}) {
        auto tool = StartStation(c.options);
        EXPECT_NE(tool->Output().find("Next node id: " + c.next + "."), std::string::npos)
            << tool->Output();
        EXPECT_EQ(tool->Stop(SIGINT), 128 + SIGINT);
    }
    auto tool = StartStation({"--node-id", "110"});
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

// A module that took the Write All but was never read back may hold its node id: the
// summary says which, beside those given.
TEST_F(Provision, TheSummaryNamesNodeIdsSentButNotVerified) {
    auto tool = StartStation();
    sim::SimulatedModule& m = Plug("deaf", {.no_write_reply = true});
    ASSERT_TRUE(WaitForLines(*tool, 1)) << tool->Output() << tool->Errors();
    EXPECT_EQ(NodeIdOf(m), 100u);
    EXPECT_EQ(tool->Stop(SIGINT), 128 + SIGINT);
    EXPECT_NE(tool->Output().find("Stopped. 0 ok, 1 failed. Node ids given: none; sent but not "
                                  "verified (the module may hold it): 100.\n"),
              std::string::npos)
        << tool->Output();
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

// Two stations on one ledger and one port directory: each module is written by one of
// them, and no node id is given twice.
TEST_F(Provision, TwoStationsShareTheModulesAndTheNodeIds) {
    auto one = StartStation();
    auto two = StartStation();
    std::vector<sim::SimulatedModule*> modules;
    for (int i = 0; i < 6; ++i) {
        modules.push_back(&Plug("m" + std::to_string(i)));
    }
    for (const ToolProcess* station : {one.get(), two.get()}) {
        ASSERT_TRUE(WaitForLines(*station, 6))
            << one->Output() << two->Output() << one->Errors() << two->Errors();
    }
    std::set<unsigned> ids;
    for (sim::SimulatedModule* m : modules) {
        EXPECT_EQ(m->RequestsSeen(), 3u) << m->LinkPath() << ": read, write, read back, once";
        ids.insert(NodeIdOf(*m));
    }
    EXPECT_EQ(ids, (std::set<unsigned>{100, 110, 120, 130, 140, 150}));
    const std::string both = one->Output() + two->Output();
    EXPECT_EQ(Count(both, "  ok\n"), 6u) << both;
    EXPECT_EQ(Count(both, "  left to another station\n"), 6u) << both;
    EXPECT_EQ(one->Stop(SIGTERM), 128 + SIGTERM);
    EXPECT_EQ(two->Stop(SIGTERM), 128 + SIGTERM);
    EXPECT_EQ(Records("claim").size(), 6u);
}

TEST_F(Provision, NamesWithControlCharactersAreShownEscaped) {
    auto tool = StartStation();
    Plug("two\nlines\x1b[2J");
    ASSERT_TRUE(WaitForLines(*tool, 1)) << tool->Output();
    EXPECT_NE(tool->Output().find(Port("two\\x0alines\\x1b[2J") +
                                  "  virtual:two\\x0alines\\x1b[2J  node id 100  ok\n"),
              std::string::npos)
        << tool->Output();
    EXPECT_EQ(tool->Stop(SIGTERM), 128 + SIGTERM);
}

// A ledger the disk takes no more of (here: a file that may not grow, RLIMIT_FSIZE): the
// node id cannot be reserved, so the module is not touched, and the next run hands out
// the same node id, which no module got.
TEST_F(Provision, ALedgerTheDiskRefusesLeavesTheModuleUntouched) {
    std::ofstream(ledger_) << std::string(4096, '\n');
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit full = saved;
    full.rlim_cur = 4096;
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);  // inherited: EFBIG, not a signal
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    auto tool = StartStation();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);
    sim::SimulatedModule& m = Plug("unit");
    ASSERT_TRUE(WaitForLines(*tool, 1)) << tool->Output() << tool->Errors();
    const std::string line = LastLineOf(tool->Output(), Port("unit"));
    EXPECT_NE(line.find("node id -  failed: nothing was written: the ledger cannot reserve a "
                        "node id (cannot append to " +
                        ledger_),
              std::string::npos)
        << line;
    EXPECT_EQ(m.ReceivedCount(), 0u);
    EXPECT_EQ(tool->Stop(SIGTERM), 128 + SIGTERM);
    EXPECT_NE(tool->Output().find("Stopped. 0 ok, 1 failed. Node ids given: none."),
              std::string::npos);
    auto again = StartStation();
    EXPECT_NE(again->Output().find("Next node id: 100."), std::string::npos) << again->Output();
    EXPECT_EQ(again->Stop(SIGTERM), 128 + SIGTERM);
}

TEST_F(Provision, LinesOfTheWrongTypeArePassedOverNamingTheLine) {
    std::ofstream(ledger_)
        << R"({"time":"2025-03-01T10:00:00Z","command":"provision","stable_id":7,"node_id":"12"})"
        << "\n"
        << R"({"time":"2025-03-01T10:00:01Z","command":"provision","stable_id":"usb:a","node_id":140,"write_sent":true})"
        << "\n";
    const CliResult r =
        RunTool({"provision", "--profile", profile_, "--node-id", "140", "--ledger", ledger_});
    EXPECT_NE(r.err.find(ledger_ + ":1: passing over a line that is not a ledger "
                                   "record: \"stable_id\" is number"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_NE(r.err.find("node id 140 was given before, to usb:a (" + ledger_ + "#2, "),
              std::string::npos)
        << r.err;
}

TEST_F(Provision, JsonGivesOneEventPerLine) {
    auto tool = StartStation({"--json"});
    Plug("unit");
    ASSERT_TRUE(WaitUntil([&] { return Count(tool->Output(), "\"event\":\"module\"") == 1; }))
        << tool->Output() << tool->Errors();
    EXPECT_EQ(tool->Stop(SIGTERM), 128 + SIGTERM);
    std::vector<nlohmann::json> events;
    std::istringstream lines(tool->Output());
    for (std::string line; std::getline(lines, line);) {
        events.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(events.size(), 3u) << tool->Output();
    EXPECT_EQ(events[0]["event"], "waiting");
    EXPECT_EQ(events[0]["next_node_id"], 100);
    EXPECT_EQ(events[0]["ledger"], ledger_);
    EXPECT_EQ(events[1], (nlohmann::json{{"event", "module"},
                                         {"port", Port("unit")},
                                         {"stable_id", "virtual:unit"},
                                         {"node_id", 100},
                                         {"ok", true},
                                         {"result", "ok"},
                                         {"error", nullptr},
                                         {"seen_before", false},
                                         {"held_by", nullptr},
                                         {"held_since", nullptr}}));
    EXPECT_EQ(events[2], (nlohmann::json{{"event", "stopped"},
                                         {"ok", 1},
                                         {"failed", 0},
                                         {"interrupted", 0},
                                         {"elsewhere", 0},
                                         {"node_ids", {100}},
                                         {"node_ids_not_verified", nlohmann::json::array()},
                                         {"error", nullptr}}));
}

}  // namespace
}  // namespace tovra::cli
