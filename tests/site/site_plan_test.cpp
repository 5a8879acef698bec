#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "settings/frame_check.h"
#include "site/site_plan.h"

namespace tovra::site {
namespace {

constexpr const char* kExample = R"(region: EU868
groups:
  - name: pumps
    modules: 3
    payload_bytes: 20
    messages_per_hour: 30
    path_loss_db: 120
  - name: gates
    modules: 2
    payload_bytes: 8
    messages_per_hour: 120
    spreading_factor: 512
tx_power_dbm: 14
frequencies_mhz: [868.1, 868.3, 868.5]
)";

TEST(SitePlan, TheExampleGetsChannelsNetIdsAndNodeIds) {
    const Plan plan = PlanSite(ParseSite(kExample));
    ASSERT_TRUE(plan.Feasible()) << plan.infeasible->detail;
    EXPECT_EQ(plan.region, "EU868");
    ASSERT_EQ(plan.groups.size(), 2u);
    const PlannedGroup& pumps = plan.groups[0];
    const PlannedGroup& gates = plan.groups[1];
    EXPECT_EQ(pumps.name, "pumps");
    EXPECT_EQ(gates.name, "gates");
    EXPECT_EQ(gates.chips, 512u);
    EXPECT_NE(pumps.net_id, gates.net_id);
    EXPECT_EQ(pumps.node_ids, (std::vector<std::uint16_t>{1, 2, 3}));
    EXPECT_EQ(gates.node_ids, (std::vector<std::uint16_t>{4, 5}));
    for (const PlannedGroup& g : plan.groups) {
        EXPECT_TRUE(g.frequency_mhz == 868.1 || g.frequency_mhz == 868.3 ||
                    g.frequency_mhz == 868.5)
            << g.frequency_mhz;
        EXPECT_EQ(g.change.frequency, g.frequency_mhz);
        EXPECT_EQ(g.change.factor, g.factor);
        EXPECT_EQ(g.change.bandwidth, g.bandwidth);
        EXPECT_EQ(g.change.net_id, g.net_id);
        EXPECT_FALSE(g.change.node_id);
        EXPECT_NEAR(g.collision_probability, 1.0 - std::exp(-2.0 * g.offered_load), 1e-12);
    }
    // Pumps need 120 dB + 10 dB margin at 14 dBm: S <= -116 dBm. The fastest setting, SF7 at
    // 500 kHz, reaches -118.5 dBm: 2.5 dB to spare. Its channel takes 868.1 MHz +- 250 kHz,
    // which overlaps the other two listed: gates, fastest at 500 kHz too, share it on SF9.
    EXPECT_EQ(pumps.factor, 7);
    EXPECT_EQ(pumps.bandwidth, 9);
    EXPECT_NEAR(*pumps.link_margin_db, 2.5, 0.02);
    EXPECT_EQ(gates.bandwidth, 9);
    EXPECT_EQ(gates.frequency_mhz, pumps.frequency_mhz);
    EXPECT_FALSE(gates.link_margin_db);
    const ModuleSettings m = SettingsForModule(gates, 1, ModuleSettings{});
    EXPECT_EQ(NodeIdOf(m), 5);
    EXPECT_EQ(GroupOf(plan, m), &plan.groups[1]);
}

// The Write All frame has no escaping: node id 13 (00 0D) beside net id 10 (0A) would end it
// early. The tenth group gets net id 10; the nine before it, twelve modules between them, would
// give it node id 13, which is passed over. Every module's planned settings can be sent.
TEST(SitePlan, NodeIdsThatWouldEndTheFrameArePassedOver) {
    std::string yaml = "region: EU868\ngroups:\n";
    for (int i = 1; i <= 10; ++i) {
        yaml += "  - name: g" + std::to_string(i) + "\n    modules: " + (i == 9 ? "4" : "1") +
                "\n    payload_bytes: 8\n    messages_per_hour: 2\n";
    }
    const Plan plan = PlanSite(ParseSite(yaml));
    ASSERT_TRUE(plan.Feasible()) << plan.infeasible->detail;
    const PlannedGroup& tenth = plan.groups.at(9);
    EXPECT_EQ(tenth.net_id, 10);
    EXPECT_EQ(tenth.node_ids, (std::vector<std::uint16_t>{14}));
    for (const PlannedGroup& g : plan.groups) {
        for (std::size_t m = 0; m < g.node_ids.size(); ++m) {
            EXPECT_FALSE(UnsendableReason(SettingsForModule(g, m, ModuleSettings{})))
                << g.name << " node id " << g.node_ids[m];
        }
    }
    for (const std::string& w : plan.warnings) {
        EXPECT_EQ(w.find("node id"), std::string::npos) << w;
    }
}

}  // namespace
}  // namespace tovra::site
