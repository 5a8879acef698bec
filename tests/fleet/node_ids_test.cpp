// Node ids: from the start given, never handed out twice, also by stations that share
// the ledger file; one station per appearance of a port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fleet/node_id_plan.h"
#include "fleet/recorded_write.h"
#include "ledger/jsonl_ledger.h"
#include "support/temp_path.h"

namespace tovra {
namespace {

LedgerRecord Given(const std::string& command, std::uint16_t id, bool sent,
                   Stage stage = Stage::Whole, const std::string& attempt = "") {
    LedgerRecord r;
    r.command = command;
    r.stage = stage;
    r.attempt = attempt;
    r.stable_id = "usb:" + std::to_string(id);
    r.node_id = id;
    r.write_sent = sent;
    return r;
}

struct NodeIdCase {
    std::string name;
    std::uint16_t start;
    std::uint16_t step;
    std::vector<LedgerRecord> ledger;
    bool reuse;
    std::vector<int> expected;             // -1: none left
    std::vector<std::uint16_t> only = {};  // a site plan group's node ids: these alone
};

void PrintTo(const NodeIdCase& c, std::ostream* os) {
    *os << c.name;
}

class NodeIds : public ::testing::TestWithParam<NodeIdCase> {};

// Each id handed out is claimed, as a station does, before the next is asked for.
TEST_P(NodeIds, StartWhereGivenAndNeverRepeat) {
    const NodeIdCase& c = GetParam();
    FleetState fleet;
    for (const LedgerRecord& r : c.ledger) {
        fleet.See(r);
    }
    if (c.reuse) {
        fleet.ForgetNodeIds();
    }
    // 3338 can never be sent (it puts 0D 0A into the frame).
    const NodeIdPlan plan =
        c.only.empty() ? NodeIdPlan(c.start, c.step, [](std::uint16_t id) { return id != 3338; })
                       : NodeIdPlan(c.only, "the group's node ids are all given");
    std::vector<int> got;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        const auto id = plan.Next(fleet);
        got.push_back(id ? *id : -1);
        if (id) {
            fleet.See(Given("provision", *id, false, Stage::Claim, "claim" + std::to_string(i)));
        }
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NodeIds,
    ::testing::Values(
        NodeIdCase{"fresh", 100, 10, {}, false, {100, 110, 120}},
        NodeIdCase{"passes_over_the_ids_provisioned",
                   100,
                   10,
                   {Given("provision", 100, true), Given("provision", 110, true)},
                   false,
                   {120, 130}},
        NodeIdCase{"starts_at_the_start_and_skips_ids_any_write_sent",
                   100,
                   10,
                   {Given("provision", 110, true), Given("write", 120, true)},
                   false,
                   {100, 130}},
        NodeIdCase{"fills_a_gap_below_the_last_provisioned",
                   100,
                   10,
                   {Given("provision", 100, true), Given("provision", 130, true)},
                   false,
                   {110, 120, 140}},
        NodeIdCase{"attempts_never_sent_do_not_count",
                   100,
                   10,
                   {Given("provision", 100, true), Given("provision", 110, false)},
                   false,
                   {110, 120}},
        NodeIdCase{"a_before_record_counts_as_sent",
                   100,
                   10,
                   {Given("provision", 100, false, Stage::Before, "x")},
                   false,
                   {110}},
        NodeIdCase{"an_open_claim_holds_its_id",
                   100,
                   10,
                   {Given("provision", 100, false, Stage::Claim, "x")},
                   false,
                   {110}},
        NodeIdCase{"a_settled_claim_that_wrote_nothing_frees_it",
                   100,
                   10,
                   {Given("provision", 100, false, Stage::Claim, "x"),
                    Given("provision", 100, false, Stage::Outcome, "x")},
                   false,
                   {100}},
        NodeIdCase{
            "a_later_start_wins", 500, 10, {Given("provision", 110, true)}, false, {500, 510}},
        NodeIdCase{"reuse_starts_over",
                   100,
                   10,
                   {Given("provision", 100, true), Given("provision", 110, true)},
                   true,
                   {100, 110}},
        NodeIdCase{"passes_over_unsendable", 3337, 1, {}, false, {3337, 3339}},
        NodeIdCase{"runs_out_at_65535", 65530, 5, {}, false, {65530, 65535, -1}},
        // A group's node ids go out in the plan's order, those in use passed over, and
        // then none: never one past the group's count.
        NodeIdCase{
            "a_group_hands_out_its_own_then_none", 0, 1, {}, false, {12, 10, 11, -1}, {12, 10, 11}},
        NodeIdCase{"a_group_passes_over_its_ids_in_use",
                   0,
                   1,
                   {Given("provision", 10, true), Given("write", 12, true)},
                   false,
                   {11, -1},
                   {10, 11, 12}},
        NodeIdCase{"a_group_with_reuse_starts_over",
                   0,
                   1,
                   {Given("provision", 10, true)},
                   true,
                   {10, 11, -1},
                   {10, 11}}),
    [](const auto& info) { return info.param.name; });

TEST(SteppedNodeIds, CountUpOrRefuseToPass65535) {
    EXPECT_EQ(SteppedNodeIds(100, 10, 3), (std::vector<std::uint16_t>{100, 110, 120}));
    EXPECT_EQ(SteppedNodeIds(65535, 1, 1), (std::vector<std::uint16_t>{65535}));
    EXPECT_FALSE(SteppedNodeIds(65530, 5, 3).has_value());
}

// Stations are processes with the ledger open each on its own: here stores of their own
// on one file, each with its own view of the fleet, claiming from several threads at once.
TEST(Claims, StationsSharingALedgerNeverHandOutOneNodeIdTwice) {
    const std::string path = testing::UniqueTempPath("claims.jsonl");
    constexpr int kStations = 3;
    constexpr int kThreads = 3;
    constexpr int kClaims = 20;
    std::vector<std::unique_ptr<LedgerStore>> stores;
    std::vector<FleetState> fleets(kStations);
    for (int s = 0; s < kStations; ++s) {
        stores.push_back(OpenLedger(path, true));
    }
    const NodeIdPlan plan(100, 1, {});
    std::vector<std::vector<int>> got(kStations * kThreads);
    std::vector<std::thread> threads;
    for (int s = 0; s < kStations; ++s) {
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, s, t] {
                for (int i = 0; i < kClaims; ++i) {
                    const std::string port =
                        "p" + std::to_string(s) + "-" + std::to_string(t) + "-" + std::to_string(i);
                    const Claim claim =
                        ClaimModule(*stores[s], fleets[s], plan,
                                    {{"test", "provision", "usb:" + port}, port, port}, {});
                    got[s * kThreads + t].push_back(claim.kind == Claim::Kind::Taken ? claim.node_id
                                                                                     : -1);
                }
            });
        }
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::set<int> all;
    for (const auto& ids : got) {
        all.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kStations * kThreads * kClaims));
    EXPECT_EQ(all.count(-1), 0u);
    EXPECT_EQ(*all.begin(), 100);
    EXPECT_EQ(*all.rbegin(), 100 + kStations * kThreads * kClaims - 1);
    std::remove(path.c_str());
}

TEST(Claims, AnAppearanceAnotherStationClaimedIsLeftToIt) {
    const std::string path = testing::UniqueTempPath("claims.jsonl");
    const auto first = OpenLedger(path, true);
    const auto second = OpenLedger(path, true);
    FleetState a;
    FleetState b;
    const NodeIdPlan plan(7, 1, {});
    const ClaimRequest sim{{"test", "provision", "virtual:sim"}, "/p/sim", "/p/sim|1:2:3"};
    const Claim taken = ClaimModule(*first, a, plan, sim, {});
    EXPECT_EQ(taken.kind, Claim::Kind::Taken);
    EXPECT_EQ(taken.node_id, 7);
    EXPECT_FALSE(taken.seen_before);
    EXPECT_EQ(ClaimModule(*second, b, plan, sim, {}).kind, Claim::Kind::Elsewhere);
    // Plugged in again: a new appearance, and a module the ledger has seen.
    ClaimRequest again = sim;
    again.appearance = "/p/sim|1:2:4";
    const Claim next = ClaimModule(*second, b, plan, again, {});
    EXPECT_EQ(next.kind, Claim::Kind::Taken);
    EXPECT_EQ(next.node_id, 8);
    EXPECT_TRUE(next.seen_before);
    std::remove(path.c_str());
}

// A claim on a module by another station, by its stable id and not its appearance: two
// port names for one module (two computers reaching it through ser2net, say).
LedgerRecord ClaimBy(const std::string& station, std::chrono::seconds ago) {
    LedgerRecord r;
    const auto t = std::chrono::system_clock::now() - ago;
    r.stage = Stage::Claim;
    r.attempt = NewAttemptId();
    r.time = UtcTimestamp(t);
    r.instant = std::chrono::time_point_cast<std::chrono::microseconds>(t);
    r.host = "elsewhere";
    r.tool = "test";
    r.command = "provision";
    r.port = "/p/" + station;
    r.stable_id = "usb:0403:6001:A1";
    r.appearance = "/p/" + station + "|1";
    r.station = station;
    r.node_id = 1;
    return r;
}

TEST(Claims, AModuleAnotherStationIsWritingIsLeftToItUntilItsOutcomeOrExpiry) {
    const std::string path = testing::UniqueTempPath("claims.jsonl");
    const auto store = OpenLedger(path, true);
    const NodeIdPlan plan(7, 1, {});
    auto request = [](const std::string& station, bool module_identity) {
        return ClaimRequest{{"test", "provision", "usb:0403:6001:A1"},
                            "/p/" + station,
                            "/p/" + station + "|1",
                            module_identity,
                            station};
    };
    const LedgerRecord live = ClaimBy("a:1", std::chrono::seconds(5));
    store->Append(live);
    FleetState fleet;
    const Claim busy = ClaimModule(*store, fleet, plan, request("b:2", true), {});
    EXPECT_EQ(busy.kind, Claim::Kind::Busy);
    EXPECT_EQ(busy.held_by, "a:1");
    EXPECT_EQ(busy.held_since, live.time);

    // The outcome ends the claim.
    LedgerRecord outcome = live;
    outcome.stage = Stage::Outcome;
    outcome.result = "ok";
    store->Append(outcome);
    EXPECT_EQ(ClaimModule(*store, fleet, plan, request("b:4", true), {}).kind, Claim::Kind::Taken);
    // A name that recurs on every computer (a USB socket) is no sign of the same module.
    EXPECT_EQ(ClaimModule(*store, fleet, plan, request("b:3", false), {}).kind, Claim::Kind::Taken);

    // A station that died mid-write holds the module only until its claim expires; its
    // Before record counts as a sign of life.
    const std::string other = testing::UniqueTempPath("claims.jsonl");
    const auto dead = OpenLedger(other, true);
    LedgerRecord stale = ClaimBy("a:1", kClaimHold + std::chrono::seconds(1));
    dead->Append(stale);
    FleetState after;
    const Claim taken = ClaimModule(*dead, after, plan, request("b:2", true), {});
    EXPECT_EQ(taken.kind, Claim::Kind::Taken);
    LedgerRecord writing = ClaimBy("c:1", kClaimHold + std::chrono::seconds(1));
    dead->Append(writing);
    writing.stage = Stage::Before;
    writing.time = UtcTimestamp(std::chrono::system_clock::now());
    writing.instant =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    dead->Append(writing);
    EXPECT_EQ(ClaimModule(*dead, after, plan, request("b:5", true), {}).kind, Claim::Kind::Busy);
    std::remove(path.c_str());
    std::remove(other.c_str());
}

}  // namespace
}  // namespace tovra
