// Random sites, planned and then checked against the region table by brute force: every
// feasible plan keeps every rule, and every infeasible one names a rule that no setting and
// no channel could have kept. The checker works from the table's bands itself, not from the
// channel rules the planner calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "protocol/units.h"
#include "radio/airtime.h"
#include "radio/regions.h"
#include "site/site_plan.h"

namespace tovra::site {
namespace {

// Milliseconds in an hour, the period over which the duty share and the pauses are counted.
constexpr double kHour = 3'600'000.0;
// Tolerance for comparisons against limits, so a value that lands exactly on a limit passes.
constexpr double kSlack = 1e-6;

double BandwidthHzOf(std::uint8_t code) {
    // Code kFirstBandwidth gives 62.5 kHz and each code above it doubles that, so three codes up
    // gives 500 kHz.
    return 62500.0 * (1 << (code - kFirstBandwidth));
}

// What the table says about a channel: allowed, and its limits.
struct Rules {
    // Stays false when the channel leaves the table's bands, is wider than a band allows, or falls
    // under the hopping rule.
    bool allowed = false;
    // The tightest duty limit among the occupied bands, in percent; empty when no band sets one.
    std::optional<double> duty_percent;
    std::optional<double> transmission_ms;
    // The longest pause any occupied band requires after a transmission.
    double pause_ms = 0.0;
};

Rules RulesFromTable(const radio::Region& r, int centre, double bw_hz) {
    // Centres are in 10 kHz steps, so centre 86810 is 868100 kHz; bw_hz / 2000 is half the
    // bandwidth in kHz, 250 for 500 kHz, giving 867850 to 868350.
    const double low = centre * 10.0 - bw_hz / 2000.0;  // kHz
    const double high = centre * 10.0 + bw_hz / 2000.0;
    Rules rules;
    // In a region with hopping rules, a fixed channel narrower than min_fixed_khz is not allowed.
    if (r.hopping != nullptr && bw_hz < r.hopping->min_fixed_khz * 1000.0) {
        return rules;
    }
    // The bands touching one another form a segment; the channel must lie inside one.
    double seg_low = -1.0, seg_high = -1.0;
    bool inside = false;
    for (const radio::SubBand& b : r.bands) {
        // Bands are taken in table order; a band starting above the current segment's top starts a
        // new segment, and seg_high beginning at -1 makes the first band start one.
        if (b.low_khz > seg_high + 1e-9) {
            seg_low = b.low_khz;
        }
        seg_high = b.high_khz;
        // Checked after each band, so the channel fits once the segment built so far covers it.
        if (low >= seg_low - 1e-9 && high <= seg_high + 1e-9) {
            inside = true;
        }
    }
    if (!inside) {
        return rules;
    }
    for (const radio::SubBand& b : r.bands) {
        if (!(b.low_khz < high && b.high_khz > low)) {
            continue;  // not occupied (touching an edge is not occupying)
        }
        // Any one occupied band that is narrower than the channel rules the channel out.
        if (b.max_bandwidth_khz && bw_hz > *b.max_bandwidth_khz * 1000.0) {
            return rules;
        }
        if (b.duty_permille) {
            // Permille becomes percent, 10 permille being 1 percent, and the strictest band wins.
            rules.duty_percent =
                std::min(rules.duty_percent.value_or(100.0), *b.duty_permille / 10.0);
        }
        if (b.max_transmission_ms) {
            rules.transmission_ms =
                std::min(rules.transmission_ms.value_or(1e12), double(*b.max_transmission_ms));
        }
        rules.pause_ms = std::max(rules.pause_ms, double(b.pause_ms.value_or(0)));
    }
    rules.allowed = true;
    return rules;
}

double TimeOnAir(std::uint8_t factor, std::uint8_t bw, unsigned payload) {
    return radio::ComputeAirtime({factor, BandwidthHzOf(bw)}, {}, payload).time_on_air_ms;
}

// The link budget: P + Gt + Gr - 2C - S, S = -174 + 10 log10(BW) + 6 + SNR(SF).
bool Bridges(const Site& site, const Group& g, std::uint8_t factor, std::uint8_t bw) {
    // A group without a path loss has no link to check, so every setting bridges.
    if (!g.path_loss_db) {
        return true;
    }
    // The required SNR drops 2.5 dB per spreading factor: SF7 needs -7.5 dB, SF12 needs -20 dB.
    const double snr = -5.0 - 2.5 * (factor - 6);
    // SF7 at 500 kHz gives -174 + 57.0 + 6 - 7.5 = -118.5 dBm.
    const double sensitivity = -174.0 + 10.0 * std::log10(BandwidthHzOf(bw)) + 6.0 + snr;
    const double bridged = site.tx_power_dbm + site.tx_antenna_gain_dbi + site.rx_antenna_gain_dbi -
                           2.0 * site.cable_loss_db - sensitivity;
    // At 14 dBm with no gains or losses, -118.5 dBm bridges 132.5 dB: enough for 120 dB of path
    // loss plus a 10 dB margin.
    return bridged + kSlack >= *g.path_loss_db + site.margin_db;
}

std::vector<int> Centres(const radio::Region& r, const Site& site) {
    std::vector<int> out;
    if (!site.frequencies_mhz.empty()) {
        for (double f : site.frequencies_mhz) {
            // Listed frequencies in MHz become 10 kHz steps: 868.1 becomes 86810.
            out.push_back(static_cast<int>(std::lround(f * 100.0)));
        }
        return out;
    }
    // With no list, every 10 kHz step from the first band's bottom to the last band's top is
    // tried.
    for (int c = int(r.bands.front().low_khz / 10); c <= int(r.bands.back().high_khz / 10); ++c) {
        out.push_back(c);
    }
    return out;
}

bool Overlap(int ca, double bwa, int cb, double bwb) {
    // The gap in Hz is the step difference times 10000, and the channels overlap when it is under
    // the sum of their half bandwidths: 500 kHz channels at 868.1 and 868.3 MHz are 200 kHz apart,
    // which is under 500 kHz.
    return std::abs(ca - cb) * 10000.0 < (bwa + bwb) / 2.0 - 1e-6;
}

struct Candidate {
    // A setting and channel the group could use, with flags for whether its airtime keeps the
    // per-transmission limit and whether its rate keeps the duty and pause limits.
    std::uint8_t factor, bw;
    int centre;
    bool transmission_ok, duty_ok;
};

// Every setting the group allows that bridges its link, on every channel the table allows.
std::vector<Candidate> Candidates(const radio::Region& r, const Site& site, const Group& g,
                                  bool& any_link) {
    std::vector<Candidate> out;
    any_link = false;
    const std::vector<int> centres = Centres(r, site);
    // Spreading factors 7 to 12 and bandwidth codes 6 to 9, narrowed to any the group fixes.
    for (std::uint8_t f = 7; f <= 12; ++f) {
        for (std::uint8_t b = 6; b <= 9; ++b) {
            if ((g.factor && *g.factor != f) || (g.bandwidth && *g.bandwidth != b) ||
                !Bridges(site, g, f, b)) {
                continue;
            }
            // Set once any setting bridges, even if no channel allows it, so a link failure can be
            // told apart from a channel failure.
            any_link = true;
            const double toa = TimeOnAir(f, b, g.payload_bytes);
            for (int c : centres) {
                const Rules rules = RulesFromTable(r, c, BandwidthHzOf(b));
                if (!rules.allowed) {
                    continue;
                }
                const bool tx = !rules.transmission_ms || toa <= *rules.transmission_ms + kSlack;
                // Percent of the hour on air: 30 messages of 100 ms use 3000 ms of 3,600,000,
                // about 0.083 percent.
                const double used = g.messages_per_hour * toa / kHour * 100.0;
                const bool duty = (!rules.duty_percent || used <= *rules.duty_percent + kSlack) &&
                                  g.messages_per_hour * (toa + rules.pause_ms) <= kHour + kSlack;
                out.push_back({f, b, c, tx, duty});
            }
        }
    }
    return out;
}

int CentreOf(const PlannedGroup& p) {
    return static_cast<int>(std::lround(p.frequency_mhz * 100.0));
}

void CheckFeasible(const Site& site, const Plan& plan) {
    const radio::Region& r = *radio::FindRegion(site.region);
    ASSERT_EQ(plan.groups.size(), site.groups.size());
    std::set<std::uint16_t> node_ids;
    std::set<unsigned> net_ids;
    // Offered load per shared channel, keyed by centre, bandwidth in Hz and factor, so groups on
    // one channel with different factors are counted apart.
    std::map<std::tuple<int, double, unsigned>, double> load;
    for (std::size_t i = 0; i < site.groups.size(); ++i) {
        const Group& g = site.groups[i];
        const PlannedGroup& p = plan.groups[i];
        SCOPED_TRACE("group " + g.name);
        EXPECT_EQ(p.name, g.name);
        ASSERT_EQ(p.node_ids.size(), g.modules);
        if (!g.node_ids.empty()) {
            EXPECT_EQ(p.node_ids, g.node_ids);
        }
        for (std::uint16_t id : p.node_ids) {
            // Node ids must be unique across the whole site, and so must net ids below.
            EXPECT_TRUE(node_ids.insert(id).second) << "node id " << id << " twice";
        }
        EXPECT_TRUE(net_ids.insert(p.net_id).second) << "net id " << int(p.net_id) << " twice";
        if (g.net_id) {
            EXPECT_EQ(p.net_id, *g.net_id);
        }
        if (g.factor) {
            EXPECT_EQ(p.factor, *g.factor);
        }
        if (g.bandwidth) {
            EXPECT_EQ(p.bandwidth, *g.bandwidth);
        }
        // chips is 2 to the power of the factor, 512 for SF9.
        EXPECT_EQ(p.chips, 1u << p.factor);
        const int centre = CentreOf(p);
        // The planned frequency must lie on a 10 kHz step.
        EXPECT_NEAR(p.frequency_mhz * 100.0, centre, 1e-6);
        if (!site.frequencies_mhz.empty()) {
            EXPECT_NE(std::find(site.frequencies_mhz.begin(), site.frequencies_mhz.end(),
                                p.frequency_mhz),
                      site.frequencies_mhz.end());
        }
        const Rules rules = RulesFromTable(r, centre, BandwidthHzOf(p.bandwidth));
        EXPECT_TRUE(rules.allowed) << p.frequency_mhz << " MHz, bw code " << int(p.bandwidth);
        const double toa = TimeOnAir(p.factor, p.bandwidth, g.payload_bytes);
        EXPECT_NEAR(p.time_on_air_ms, toa, 1e-9);
        if (rules.transmission_ms) {
            EXPECT_LE(toa, *rules.transmission_ms + kSlack);
        }
        const double used = g.messages_per_hour * toa / kHour * 100.0;
        EXPECT_NEAR(p.duty_cycle_used_percent, used, 1e-9);
        if (rules.duty_percent) {
            EXPECT_LE(used, *rules.duty_percent + kSlack);
        }
        EXPECT_LE(g.messages_per_hour * (toa + rules.pause_ms), kHour + kSlack);
        EXPECT_TRUE(Bridges(site, g, p.factor, p.bandwidth));
        EXPECT_EQ(p.change.frequency, p.frequency_mhz);
        EXPECT_EQ(p.change.factor, p.factor);
        EXPECT_EQ(p.change.bandwidth, p.bandwidth);
        EXPECT_EQ(p.change.net_id, p.net_id);
        // Each module sends messages_per_hour frames of toa ms: 3 modules at 30 an hour with 100
        // ms add 0.0025.
        load[{centre, BandwidthHzOf(p.bandwidth), p.factor}] +=
            g.modules * g.messages_per_hour * toa / kHour;
    }
    for (const PlannedGroup& a : plan.groups) {
        const double g = load[{CentreOf(a), BandwidthHzOf(a.bandwidth), a.factor}];
        EXPECT_NEAR(a.offered_load, g, 1e-9) << a.name;
        // The collision probability comes from the summed load of every group on the same channel
        // and factor.
        EXPECT_NEAR(a.collision_probability, 1.0 - std::exp(-2.0 * g), 1e-9) << a.name;
        for (const PlannedGroup& b : plan.groups) {
            // Groups may share a channel exactly; only a partial overlap between different
            // channels fails.
            const bool same = CentreOf(a) == CentreOf(b) && a.bandwidth == b.bandwidth;
            EXPECT_TRUE(same || !Overlap(CentreOf(a), BandwidthHzOf(a.bandwidth), CentreOf(b),
                                         BandwidthHzOf(b.bandwidth)))
                << a.name << " and " << b.name << " overlap";
        }
    }
    // Alone on a site, a group gets the fastest setting any channel allows it.
    if (site.groups.size() == 1) {
        bool any_link = false;
        // Starts above any airtime, so with no usable candidate the comparison fails.
        double fastest = 1e18;
        for (const Candidate& c : Candidates(r, site, site.groups[0], any_link)) {
            if (c.transmission_ok && c.duty_ok) {
                fastest =
                    std::min(fastest, TimeOnAir(c.factor, c.bw, site.groups[0].payload_bytes));
            }
        }
        // With no other group to avoid, the plan must match the brute-force fastest airtime.
        EXPECT_NEAR(plan.groups[0].time_on_air_ms, fastest, 1e-9);
    }
}

void CheckInfeasible(const Site& site, const Plan& plan) {
    const radio::Region& r = *radio::FindRegion(site.region);
    // Only called for a plan that isn't feasible, so infeasible is set.
    const Infeasible& why = *plan.infeasible;
    const auto g = std::find_if(site.groups.begin(), site.groups.end(),
                                [&](const Group& x) { return x.name == why.group; });
    ASSERT_NE(g, site.groups.end()) << why.group;
    // Names the rule and the planner's detail on every failure from this site.
    SCOPED_TRACE("group " + why.group + ": " + std::string(RuleName(why.rule)) + ": " + why.detail);
    bool any_link = false;
    const std::vector<Candidate> all = Candidates(r, site, *g, any_link);
    const bool any_tx =
        std::any_of(all.begin(), all.end(), [](const Candidate& c) { return c.transmission_ok; });
    const bool any_duty = std::any_of(
        all.begin(), all.end(), [](const Candidate& c) { return c.transmission_ok && c.duty_ok; });
    // A channel is free when it is one a group planned before has, or overlaps none of them.
    const bool any_free = std::any_of(all.begin(), all.end(), [&](const Candidate& c) {
        // A candidate must keep the time and duty limits to be usable at all.
        if (!c.transmission_ok || !c.duty_ok) {
            return false;
        }
        // plan.groups holds the groups planned before the refusal, whose channels a new group must
        // either share exactly or avoid.
        for (const PlannedGroup& p : plan.groups) {
            const bool same = CentreOf(p) == c.centre && p.bandwidth == c.bw;
            if (!same &&
                Overlap(c.centre, BandwidthHzOf(c.bw), CentreOf(p), BandwidthHzOf(p.bandwidth))) {
                return false;
            }
        }
        return true;
    });
    switch (why.rule) {
        case Rule::LinkBudget:
            // A link-budget refusal holds only when no setting bridges the path.
            EXPECT_FALSE(any_link);
            break;
        case Rule::TransmissionLimit:
            EXPECT_TRUE(any_link);
            EXPECT_FALSE(all.empty());
            EXPECT_FALSE(any_tx);
            break;
        case Rule::DutyCycle:
            EXPECT_TRUE(any_tx);
            EXPECT_FALSE(any_duty);
            break;
        case Rule::NoChannel:
            EXPECT_TRUE(any_link);
            // Either no channel allowed any bridging setting, or some setting and channel kept the
            // limits but earlier groups had taken every such channel.
            EXPECT_TRUE(all.empty() || any_duty);
            EXPECT_FALSE(any_free);
            break;
        case Rule::NoNetId:
        case Rule::NoNodeId:
            ADD_FAILURE() << "the random sites have too few groups and modules for this";
            break;
    }
}

Site RandomSite(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
    const auto regions = radio::Regions();
    const radio::Region& region = regions[pick(0, int(regions.size()) - 1)];
    Site site;
    site.region = std::string(region.name);
    site.tx_power_dbm = pick(0, 20);
    site.tx_antenna_gain_dbi = chance(0.3) ? pick(0, 6) : 0;
    site.rx_antenna_gain_dbi = chance(0.3) ? pick(0, 6) : 0;
    site.cable_loss_db = chance(0.2) ? pick(0, 3) : 0;
    site.margin_db = pick(0, 15);
    if (chance(0.3)) {
        // A few channels, in the region or near it; some overlap each other at 500 kHz.
        const double low = region.bands.front().low_khz / 1000.0;
        const double high = region.bands.back().high_khz / 1000.0;
        std::set<double> listed;
        for (int k = pick(1, 4); k > 0; --k) {
            // A uniform frequency from 200 kHz below the region's bottom to 200 kHz above its top,
            // rounded to 10 kHz; the set drops duplicates and sorts the rest.
            const double f =
                std::round(
                    (low - 0.2 + (high - low + 0.4) * std::uniform_real_distribution<>(0, 1)(rng)) *
                    100.0) /
                100.0;
            listed.insert(f);
        }
        site.frequencies_mhz.assign(listed.begin(), listed.end());
    }
    std::uint16_t next_given = 1000;
    for (int i = pick(1, 8); i > 0; --i) {
        Group g;
        g.name = "g" + std::to_string(site.groups.size());
        g.modules = static_cast<unsigned>(pick(1, 5));
        if (chance(0.2)) {
            for (unsigned k = 0; k < g.modules; ++k) {
                // Ids start at next_given, sometimes shifted by 7: with four modules, 1000 to 1003
                // or 1007 to 1010. The largest is next_given + 11, so a step of 20 per group keeps
                // the groups' ids apart.
                g.node_ids.push_back(static_cast<std::uint16_t>(next_given + pick(0, 1) * 7 + k));
            }
            next_given = static_cast<std::uint16_t>(next_given + 20);
        }
        // One group in five has a 255-byte payload; the rest take 0 to 120 bytes.
        g.payload_bytes = static_cast<unsigned>(chance(0.2) ? 255 : pick(0, 120));
        // Rates are spread on a log scale, from 0.1 to about 2000 messages an hour.
        g.messages_per_hour = std::pow(10.0, std::uniform_real_distribution<>(-1.0, 3.3)(rng));
        if (chance(0.7)) {
            g.path_loss_db = pick(90, 160);
        }
        if (chance(0.3)) {
            g.factor = static_cast<std::uint8_t>(pick(7, 12));
        }
        if (chance(0.3)) {
            g.bandwidth = static_cast<std::uint8_t>(pick(6, 9));
        }
        if (chance(0.1)) {
            // 200 plus the group's index, so fixed net ids never repeat.
            g.net_id = static_cast<std::uint8_t>(200 + site.groups.size());
        }
        site.groups.push_back(g);
    }
    return site;
}

TEST(SitePlanProperties, EveryPlanKeepsTheRulesAndEveryRefusalIsConfirmed) {
    std::map<std::string, int> outcomes;
    // Each seed gives one site that can be rebuilt.
    for (unsigned seed = 1; seed <= 600; ++seed) {
        std::mt19937 rng(seed);
        const Site site = RandomSite(rng);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + site.region);
        const Plan plan = PlanSite(site);
        if (plan.Feasible()) {
            CheckFeasible(site, plan);
            ++outcomes["feasible"];
        } else {
            CheckInfeasible(site, plan);
            // Counted by rule name, so the final check can see each kind of refusal occurred.
            ++outcomes[std::string(RuleName(plan.infeasible->rule))];
        }
        if (testing::Test::HasFailure()) {
            break;  // the first seed that fails is the one to look at
        }
    }
    // The random sites reach every outcome, or the checks above prove less than they seem.
    for (const char* outcome :
         {"feasible", "link budget", "per-transmission limit", "duty cycle", "no channel left"}) {
        // The names must match the text RuleName gives.
        EXPECT_GT(outcomes[outcome], 0) << outcome;
    }
}

TEST(SitePlanProperties, TheSameSiteGivesTheSamePlan) {
    // A fixed seed; planning the same site twice must give the same choices.
    std::mt19937 rng(7);
    const Site site = RandomSite(rng);
    const Plan a = PlanSite(site);
    const Plan b = PlanSite(site);
    ASSERT_EQ(a.groups.size(), b.groups.size());
    for (std::size_t i = 0; i < a.groups.size(); ++i) {
        EXPECT_EQ(a.groups[i].frequency_mhz, b.groups[i].frequency_mhz);
        EXPECT_EQ(a.groups[i].factor, b.groups[i].factor);
        EXPECT_EQ(a.groups[i].node_ids, b.groups[i].node_ids);
    }
}

}  // namespace
}  // namespace tovra::site
