// A whole site on one simulated air: groups of modules sending at random moments, each
// group's messages heard only within it, and the share lost to collisions as pure ALOHA
// predicts it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <tuple>

#include "linktest/site_test_run.h"
#include "radio/module_radio.h"
#include "radio/test_message.h"
#include "sim/simulated_module.h"
#include "support/temp_path.h"

namespace tovra::sim::test {
namespace {

// The share of a group's messages lost when its channel and spreading factor carry the
// offered load g (Erlang) from n modules: pure ALOHA, where a packet is lost when another
// starts within its time on air before or after it. A module sends one packet at a time, so
// only the other modules' share of the load threatens its packets: 1 - exp(-2 g (n-1)/n).
double AlohaLoss(double g, double n) {
    return 1.0 - std::exp(-2.0 * g * (n - 1.0) / n);
}

// How far a count of losses among n messages may stray from n * p: four standard
// deviations of a binomial count, doubled in variance because collisions take packets in
// pairs (one collision, two losses, often in one group), and a couple for the rounding of
// small counts.
double LossBound(std::size_t n, double p) {
    return 4.0 * std::sqrt(2.0 * static_cast<double>(n) * p * (1.0 - p)) + 2.0;
}

struct GroupTuning {
    double frequency_mhz;
    std::uint8_t factor;
    std::uint8_t net_id;
};

class SiteAir : public ::testing::Test {
  protected:
    ~SiteAir() override {
        for (auto& m : modules_) {
            m->Stop();
        }
        std::filesystem::remove_all(folder_);
    }

    // A group of `count` modules on the air, tuned as t; their ports.
    std::vector<std::string> AddGroup(const GroupTuning& t, std::size_t count,
                                      std::uint16_t first_node) {
        std::vector<std::string> ports;
        for (std::size_t i = 0; i < count; ++i) {
            ModuleSettings s = InitialWindowSettings();
            s.RfFrequency = t.frequency_mhz;
            s.RfFactor = t.factor;
            s.RfBw = 9;  // 500 kHz: short times on air, quick runs
            s.NetID = t.net_id;
            s.CustID_L = static_cast<std::uint8_t>(first_node + i);
            modules_.push_back(std::make_unique<SimulatedModule>(s));
            modules_.back()->SetAir(folder_);
            EXPECT_TRUE(modules_.back()->Start()) << modules_.back()->LastError();
            ports.push_back(modules_.back()->PortPath());
        }
        return ports;
    }

    const std::string folder_ = testing::UniqueTempPath("site-air");
    std::vector<std::unique_ptr<SimulatedModule>> modules_;
};

// 12 groups of 3 on one air: three channels (500 kHz wide, 1 MHz apart), two spreading
// factors on each, two nets on each channel and spreading factor. Every module sends at
// random moments; the load puts a fifth to a third of the messages in collisions.
TEST_F(SiteAir, TwelveGroupsOfThreeLoseWhatAlohaPredictsAndNeverHearEachOther) {
    constexpr std::size_t kModules = 3;
    constexpr double kRate = 1.5;  // messages per second, per module
    constexpr std::size_t kBytes = 16;
    SiteTestPlan plan;
    plan.duration = std::chrono::seconds(20);
    plan.linger = std::chrono::milliseconds(500);
    plan.seed = 7;
    std::vector<GroupTuning> tunings;
    for (double f : {868.0, 869.0, 870.0}) {
        for (std::uint8_t factor : {7, 8}) {
            for (std::uint8_t net : {1, 2}) {
                tunings.push_back({f, factor, static_cast<std::uint8_t>(net + 10 * (factor - 7))});
            }
        }
    }
    ASSERT_EQ(tunings.size(), 12u);
    for (std::size_t g = 0; g < tunings.size(); ++g) {
        SiteTestGroup group;
        group.name = "group" + std::to_string(g + 1);
        group.ports = AddGroup(tunings[g], kModules, static_cast<std::uint16_t>(10 * g + 10));
        group.messages_per_second = kRate;
        group.message_bytes = kBytes;
        plan.groups.push_back(group);
    }
    // The load on each channel and spreading factor: both nets' modules.
    std::map<std::pair<double, std::uint8_t>, double> load;
    constexpr double kSharing = 2 * kModules;  // modules on each channel and spreading factor
    for (const GroupTuning& t : tunings) {
        const auto toa = radio::TimeOnAir(*radio::ModulationOf(t.factor, 9), {}, kBytes);
        load[{t.frequency_mhz, t.factor}] +=
            kModules * kRate * std::chrono::duration<double>(toa).count();
    }
    std::vector<SiteGroupTally> tallies;
    StopSource stop;
    std::string error;
    ASSERT_TRUE(RunSiteTest(plan, tallies, stop, error)) << error;
    ASSERT_EQ(tallies.size(), tunings.size());
    std::size_t all_sent = 0;
    std::size_t all_lost = 0;
    double all_expected = 0.0;
    double all_variance = 0.0;
    for (std::size_t g = 0; g < tallies.size(); ++g) {
        const SiteGroupTally& t = tallies[g];
        SCOPED_TRACE(t.name);
        const double p = AlohaLoss(load[{tunings[g].frequency_mhz, tunings[g].factor}], kSharing);
        EXPECT_EQ(t.crossed, 0u);
        EXPECT_EQ(t.broken, 0u);
        EXPECT_EQ(t.sent, t.received + t.lost);
        EXPECT_GT(t.sent, 40u);
        EXPECT_NEAR(static_cast<double>(t.lost), t.sent * p, LossBound(t.sent, p))
            << "sent " << t.sent << ", predicted loss " << p;
        all_sent += t.sent;
        all_lost += t.lost;
        all_expected += t.sent * p;
        all_variance += 2.0 * t.sent * p * (1.0 - p);
    }
    RecordProperty("messages", static_cast<int>(all_sent));
    RecordProperty("lost", static_cast<int>(all_lost));
    RecordProperty("predicted_lost", static_cast<int>(std::lround(all_expected)));
    // Over the whole site the count is tight enough to tell collisions from none.
    EXPECT_NEAR(static_cast<double>(all_lost), all_expected, 4.0 * std::sqrt(all_variance))
        << "lost " << all_lost << " of " << all_sent;
}

// A group of one has nobody to hear it: its messages are sent, neither received nor lost.
// A port that cannot be opened stops the run with its name.
TEST_F(SiteAir, AGroupOfOneCountsOnlySentAndABadPortIsNamed) {
    SiteTestPlan plan;
    plan.duration = std::chrono::milliseconds(400);
    plan.linger = std::chrono::milliseconds(100);
    plan.groups.push_back({"alone", AddGroup({868.0, 7, 1}, 1, 1), 20.0, 12});
    std::vector<SiteGroupTally> tallies;
    StopSource stop;
    std::string error;
    ASSERT_TRUE(RunSiteTest(plan, tallies, stop, error)) << error;
    ASSERT_EQ(tallies.size(), 1u);
    EXPECT_GT(tallies[0].sent, 0u);
    EXPECT_EQ(tallies[0].received + tallies[0].lost, 0u);
    EXPECT_EQ(tallies[0].listeners, 0u);

    plan.groups.push_back({"missing", {folder_ + "/no-such-port"}, 1.0, 12});
    EXPECT_FALSE(RunSiteTest(plan, tallies, stop, error));
    EXPECT_NE(error.find("no-such-port"), std::string::npos) << error;
}

}  // namespace
}  // namespace tovra::sim::test
