// pair: whether modules hear each other, from ports, profiles and ledger records; --fix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "protocol/frame.h"
#include "settings/settings_change.h"
#include "settings/values.h"
#include "sim_module.h"

namespace tovra::cli {
namespace {

// Starts from the window's initial settings and sets only frequency, node id (CustID_L) and net
// id; with the defaults, Node(1) and Node(2) differ only in node id, sharing 868.1 MHz and net 1.
ModuleSettings Node(std::uint8_t node, double mhz = 868.1, std::uint8_t net = 1) {
    ModuleSettings s = InitialWindowSettings();
    s.RfFrequency = mhz;
    s.CustID_L = node;
    s.NetID = net;
    return s;
}

// The unnamed ofstream is destroyed at the end of its statement, so the text is flushed and closed
// before the path is returned; each caller removes the file itself.
std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = UniqueTempPath(name);
    std::ofstream(path) << text;
    return path;
}

// Node id 1 vs 2 and power default vs 3 differ, yet the tool must exit 0, call them able to hear
// each other, add a "may differ" note and print nothing on stderr.
TEST(Pair, ModulesThatDifferOnlyInTheirOwnFieldsHearEachOther) {
    ModuleSettings other = Node(2);
    other.Power = 3;
    SimModule a(Node(1));
    SimModule b(other);
    ASSERT_TRUE(a.Started() && b.Started());
    const CliResult r = RunTool({"pair", a.Port(), b.Port()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("These modules can hear each other."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("note: may differ"), std::string::npos) << "power\n" << r.out;
    EXPECT_EQ(r.err, "");
}

// Only the frequency differs (868.1 vs 868.3), so the exit code is 1 and the reason names both
// values with two decimals.
TEST(Pair, AMismatchIsMarkedAndSaysWhatKeepsThemApart) {
    SimModule a(Node(1, 868.1));
    SimModule b(Node(2, 868.3));
    ASSERT_TRUE(a.Started() && b.Started());
    const CliResult r = RunTool({"pair", a.Port(), b.Port()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("MISMATCH"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("These modules cannot hear each other: frequency 868.10 MHz vs "
                         "868.30 MHz."),
              std::string::npos)
        << r.out;
}

// Identical settings including node id 5: still compatible with exit 0, but exactly one warning,
// which names the shared id.
TEST(Pair, EqualNodeIdsAreAWarning) {
    SimModule a(Node(5));
    SimModule b(Node(5));
    ASSERT_TRUE(a.Started() && b.Started());
    const CliResult r = RunTool({"pair", a.Port(), b.Port(), "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["compatible"], true);
    ASSERT_EQ(j["warnings"].size(), 1u) << j;
    EXPECT_NE(j["warnings"][0].get<std::string>().find("the same node id 5"), std::string::npos);
}

// Same frequency, net 1 vs 2, so the JSON mismatch list holds only the key "net_id"; sources keep
// argument order, so index 1 is the second port, whose source and port are both its path.
TEST(Pair, JsonNamesTheMismatchesByTheirKeys) {
    SimModule a(Node(1, 868.1, 1));
    SimModule b(Node(2, 868.1, 2));
    ASSERT_TRUE(a.Started() && b.Started());
    const CliResult r = RunTool({"pair", a.Port(), b.Port(), "--json"});
    EXPECT_EQ(r.code, 1);
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["compatible"], false);
    EXPECT_EQ(j["mismatches"], nlohmann::json::array({"net_id"}));
    ASSERT_EQ(j["sources"].size(), 2u);
    EXPECT_EQ(j["sources"][1]["source"], b.Port());
    EXPECT_EQ(j["sources"][1]["port"], b.Port());
    EXPECT_EQ(j["sources"][1]["settings"]["net_id"], 2);
}

// A profile is compared on the keys it holds: net_id 5 against the port's net 4 is a mismatch
// (exit 1), while a power-only profile leaves frequency null and yields four warnings, one per
// unjudged link field, with exit 0.
TEST(Pair, AProfileIsJudgedOnTheFieldsItGives) {
    SimModule port(Node(1, 868.1, 4));
    ASSERT_TRUE(port.Started());
    const std::string other_net = WriteFile("net.json", R"({"net_id": 5, "power": 2})");
    const std::string power_only = WriteFile("power.json", R"({"power": 2})");
    const CliResult differs = RunTool({"pair", other_net, port.Port()});
    EXPECT_EQ(differs.code, 1);
    EXPECT_NE(differs.out.find("net id 5 vs 4"), std::string::npos) << differs.out;
    const CliResult unjudged = RunTool({"pair", power_only, port.Port(), "--json"});
    EXPECT_EQ(unjudged.code, 0) << unjudged.err;
    const auto j = nlohmann::json::parse(unjudged.out);
    EXPECT_TRUE(j["sources"][0]["settings"]["frequency_mhz"].is_null());
    EXPECT_EQ(j["warnings"].size(), 4u) << "the four link fields are not judged\n" << j;
    std::remove(other_net.c_str());
    std::remove(power_only.c_str());
}

// An unreadable source gives exit 2 whether the module stays silent past a 0.2 s timeout or the
// device path does not exist; in JSON the verdict is null and the error names the path.
TEST(Pair, ASourceThatCannotBeReadIsTroubleAndNamed) {
    SimModule a(Node(1));
    SimModule silent(Node(2), {.no_reply = true});
    ASSERT_TRUE(a.Started() && silent.Started());
    const CliResult r = RunTool({"pair", a.Port(), silent.Port(), "--timeout", "0.2"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(silent.Port()), std::string::npos) << r.err;
    const CliResult missing = RunTool({"pair", a.Port(), "/dev/no-such-port", "--json"});
    EXPECT_EQ(missing.code, 2);
    const auto j = nlohmann::json::parse(missing.out);
    EXPECT_TRUE(j["compatible"].is_null());
    EXPECT_NE(j["error"].get<std::string>().find("/dev/no-such-port"), std::string::npos);
}

// --- --fix ---

class PairFix : public ::testing::Test {
  protected:
    // Runs after every test of the fixture, so each test's ledger file is removed even when an
    // assertion stops the test early.
    ~PairFix() override { std::remove(ledger_.c_str()); }
    // UniqueTempPath gives each fixture instance its own ledger path, so tests do not read each
    // other's records.
    const std::string ledger_ = UniqueTempPath("pair-ledger.jsonl");
};

// The other port gets the first one's four link fields and keeps the rest: the exact Write
// All frame a window would send after reading it and changing those four.
TEST_F(PairFix, WritesTheLinkFieldsIntoTheOthersAndNeverTheFirst) {
    ModuleSettings first = Node(1, 868.1, 1);
    first.RfFactor = 7;
    first.RfBw = 9;
    ModuleSettings second = Node(9, 433.5, 2);
    second.Power = 3;
    second.RfMode = 1;
    SimModule a(first);
    SimModule b(second);
    ASSERT_TRUE(a.Started() && b.Started());
    // Raw bytes of the first module before the run, compared afterwards to show pair --fix never
    // writes it.
    const SettingsBlock a_before = a->SettingsBytes();
    // Expected frame content: the second module's settings as a window would hold them, with only
    // the four link fields (frequency, factor, bandwidth, net id) taken from the first.
    ModuleSettings expected = AsWindowHolds(b->Settings());
    expected.RfFrequency = 868.1;
    expected.RfFactor = 7;
    expected.RfBw = 9;
    expected.NetID = 1;

    const CliResult r = RunTool({"pair", a.Port(), b.Port(), "--fix", "--ledger", ledger_});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Now: These modules can hear each other."), std::string::npos) << r.out;

    EXPECT_EQ(a->SettingsBytes(), a_before);
    // One request means the first port was read once and nothing else was sent to it.
    EXPECT_EQ(a->RequestsSeen(), 1u) << "the first port is only read";
    const ModuleSettings now = b->Settings();
    // Compared after rounding to hundredths, since the frequency read back from the module need
    // not equal 868.1 exactly.
    EXPECT_DOUBLE_EQ(RoundToHundredths(now.RfFrequency), 868.1);
    EXPECT_EQ(now.RfFactor, 7);
    EXPECT_EQ(now.RfBw, 9);
    EXPECT_EQ(now.NetID, 1);
    // Fields outside the four link fields keep the second module's own values: node 9, power 3,
    // mode 1.
    EXPECT_EQ(now.CustID_L, 9);
    EXPECT_EQ(now.Power, 3);
    EXPECT_EQ(now.RfMode, 1);

    // The exact Write All bytes for the expected settings must appear somewhere in all bytes the
    // second module received, not just the resulting settings.
    const auto frame = BuildWriteAllFrame(expected);
    const auto received = b->Received();
    EXPECT_NE(std::search(received.begin(), received.end(), frame.begin(), frame.end()),
              received.end())
        << "the Write All frame of the new settings";

    // The settings from before are on record before the write, the outcome after it.
    const auto records = LedgerLines(ledger_);
    // Two records for the written port: the "before" stage with the old net id 2, then the outcome
    // "ok" with the new net id 1.
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record["command"], "pair");
        EXPECT_EQ(record["port"], b.Port());
    }
    EXPECT_EQ(records.front()["stage"], "before");
    EXPECT_EQ(records.front()["before"]["net_id"], 2);
    EXPECT_EQ(records.back()["result"], "ok");
    EXPECT_EQ(records.back()["after"]["net_id"], 1);
}

// A module that takes the Write All but whose reply is lost: what is said afterwards comes
// from reading it again, not from what it held before.
TEST_F(PairFix, WhatItSaysAfterwardsIsWhatWasReadBack) {
    SimModule a(Node(1, 868.1, 5));
    SimModule b(Node(2, 868.1, 0));
    // c applies the Write All but sends no reply; with a 0.5 s timeout the run expects exit 1
    // while the net id 5 still reaches c.
    SimModule c(Node(3, 868.1, 0), {.no_write_reply = true});
    ASSERT_TRUE(a.Started() && b.Started() && c.Started());
    const CliResult r = RunTool(
        {"pair", a.Port(), b.Port(), c.Port(), "--fix", "--timeout", "0.5", "--ledger", ledger_});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(c->Settings().NetID, 5);
    // The "Now" verdict is built from reading c again, which shows net 5, so it reports the
    // modules can hear each other.
    EXPECT_NE(r.out.find("Now: These modules can hear each other."), std::string::npos) << r.out;
}

// A module that takes the Write All and then answers nothing more: its settings are not
// known, so none are shown for it (never those from before the write), the ports read back
// show what they hold, and whether the modules hear each other is left open.
TEST_F(PairFix, APortThatCannotBeReadBackShowsNoSettings) {
    // Runs once as text and once with --json; fresh modules are built in each pass because the
    // first pass's fix changes them.
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        SimModule a(Node(1, 868.1, 5));
        SimModule b(Node(2, 868.1, 0));
        // silent_after_write: c takes the write, then answers nothing, so the read-back after the
        // fix fails.
        SimModule c(Node(3, 868.1, 0), {.silent_after_write = true});
        ASSERT_TRUE(a.Started() && b.Started() && c.Started());
        std::vector<std::string> args = {"pair",      a.Port(), b.Port(),   c.Port(), "--fix",
                                         "--timeout", "0.3",    "--ledger", ledger_};
        if (json) {
            args.push_back("--json");
        }
        const CliResult r = RunTool(args);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_EQ(c->Settings().NetID, 5) << "the write went out";
        if (!json) {
            EXPECT_NE(r.out.find("Now: not known; written but not read back: " + c.Port()),
                      std::string::npos)
                << r.out;
            // Text mode checks only the "Now: not known" line; the JSON checks below apply to the
            // second pass.
            continue;
        }
        const auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["compatible"], false);
        EXPECT_NE(j["error"].get<std::string>().find("Not known whether these modules can hear "
                                                     "each other: written but not read back: " +
                                                     c.Port()),
                  std::string::npos)
            << j["error"];
        ASSERT_EQ(j["sources"].size(), 3u);
        // b was read back and shows the new net 5 with no error field.
        EXPECT_EQ(j["sources"][1]["settings"]["net_id"], 5) << "read back";
        EXPECT_FALSE(j["sources"][1].contains("error"));
        // c shows null settings, not its pre-write net 0, plus an error saying it could not be
        // read back.
        EXPECT_TRUE(j["sources"][2]["settings"].is_null()) << j["sources"][2];
        EXPECT_NE(j["sources"][2]["error"].get<std::string>().find("could not be read back"),
                  std::string::npos)
            << j["sources"][2];
        // No mismatches among the read-back ports, while fixes lists the two ports written, b and
        // c.
        EXPECT_EQ(j["mismatches"], nlohmann::json::array());
        ASSERT_EQ(j["fixes"].size(), 2u);
    }
}

// b's frequency differs, so a fix is planned; --dry-run prints it with the frame bytes yet b's
// settings bytes stay unchanged.
TEST_F(PairFix, DryRunShowsTheChangesAndFramesAndWritesNothing) {
    SimModule a(Node(1, 868.1, 1));
    SimModule b(Node(2, 868.3, 1));
    ASSERT_TRUE(a.Started() && b.Started());
    const SettingsBlock b_before = b->SettingsBytes();
    const CliResult r = RunTool({"pair", a.Port(), b.Port(), "--fix", "--dry-run"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Dry run on " + b.Port()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Frame: AF AF"), std::string::npos) << r.out;
    EXPECT_EQ(b->SettingsBytes(), b_before);
}

// --fix with a profile as the first source is refused with exit 2 before any port is touched, as
// the module's zero request count shows.
TEST_F(PairFix, WritesPortsOnly) {
    SimModule a(Node(1));
    ASSERT_TRUE(a.Started());
    const std::string profile = WriteFile("p.json", R"({"net_id": 5})");
    const CliResult r = RunTool({"pair", profile, a.Port(), "--fix", "--ledger", ledger_});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--fix: writes ports only"), std::string::npos) << r.err;
    EXPECT_EQ(a->RequestsSeen(), 0u);
    std::remove(profile.c_str());
}

}  // namespace
}  // namespace tovra::cli
