#include "site/site_plan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <variant>

#include "protocol/units.h"
#include "radio/airtime.h"
#include "radio/channel_rules.h"
#include "radio/link_budget.h"
#include "radio/module_radio.h"
#include "radio/number_text.h"
#include "radio/sensitivity.h"
#include "settings/frame_check.h"
#include "settings/values.h"

namespace tovra::site {

namespace {

constexpr double kMsPerHour = 3'600'000.0;
// Figures computed two ways may differ in the last bits: a setting exactly at a limit keeps it.
constexpr double kSlack = 1e-9;
// A channel's centre in steps of 10 kHz: the 0.01 MHz the module's frequency is set to.
constexpr int kStepHz = 10'000;
// From this chance of a collision up, the plan warns.
constexpr double kCollisionWarning = 0.10;

using radio::Fixed;

// A spreading factor and bandwidth, and what a group's message costs with them.
struct Setting {
    std::uint8_t factor = 0;
    std::uint8_t bandwidth = 0;
    radio::Modulation modulation;
    double time_on_air_ms = 0.0;
    double sensitivity_dbm = 0.0;
    std::optional<double> link_margin_db;  // over path loss + margin; nothing without a loss
};

// A place a channel may go: its centre and width, and the rules that hold there.
struct ChannelOption {
    int centre = 0;  // in kStepHz
    std::uint8_t bandwidth = 0;
    std::optional<unsigned> duty_permille;
    std::optional<unsigned> transmission_limit_ms;
    unsigned pause_ms = 0;
    radio::ChannelLimits limits;
};

struct UsedChannel {
    int centre = 0;
    int bandwidth_hz = 0;
};

int BandwidthHz(std::uint8_t code) {
    return static_cast<int>(radio::kBandwidthHz[code - kFirstBandwidth]);
}

bool Overlap(int centre_a, int bw_a, int centre_b, int bw_b) {
    // Touching edges do not overlap: |a - b| >= (bw_a + bw_b) / 2, kept in whole Hz.
    const long long distance_2 =
        2LL * std::llabs(static_cast<long long>(centre_a) - centre_b) * kStepHz;
    return distance_2 < static_cast<long long>(bw_a) + bw_b;
}

// Every setting the group allows, fastest first.
std::vector<Setting> SettingsFor(const Group& g, const Site& site) {
    std::vector<Setting> out;
    const radio::LinkEnds ends{site.tx_power_dbm, site.tx_antenna_gain_dbi,
                               site.rx_antenna_gain_dbi, site.cable_loss_db};
    for (std::uint8_t f = kFirstFactor; f < kFirstFactor + kChips.size(); ++f) {
        for (std::uint8_t b = kFirstBandwidth; b < kFirstBandwidth + kBandwidthNames.size(); ++b) {
            if ((g.factor && *g.factor != f) || (g.bandwidth && *g.bandwidth != b)) {
                continue;
            }
            Setting s;
            s.factor = f;
            s.bandwidth = b;
            s.modulation = *radio::ModulationOf(f, b);
            s.time_on_air_ms =
                radio::ComputeAirtime(s.modulation, radio::PacketOptions{}, g.payload_bytes)
                    .time_on_air_ms;
            s.sensitivity_dbm = radio::SensitivityDbm(s.modulation);
            if (g.path_loss_db) {
                s.link_margin_db = radio::MaxPathLossDb(ends, s.sensitivity_dbm) -
                                   (*g.path_loss_db + site.margin_db);
            }
            out.push_back(s);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Setting& a, const Setting& b) {
        return std::tie(a.time_on_air_ms, a.sensitivity_dbm) <
               std::tie(b.time_on_air_ms, b.sensitivity_dbm);
    });
    return out;
}

bool BridgesLink(const Setting& s) {
    return !s.link_margin_db || *s.link_margin_db >= -kSlack;
}

// Where channels of each bandwidth may go: the listed frequencies, or every 0.01 MHz step
// of the region whose whole signal lies inside its bands, that the region lets stay on one
// channel and no wider than its band allows.
// The Write All frame has no escaping: a frequency whose register bytes hold 0D 0A or
// AF AF could never be written, whatever the other settings.
bool FrequencySendable(int centre) {
    ModuleSettings s;
    s.RfFrequency = centre / 100.0;
    constexpr std::array<Field, 1> kFrequency{Field::Frequency};
    return !UnsendableReason(s, kFrequency).has_value();
}

// The same for a node id beside its group's net id (the bytes that follow it).
bool NodeIdSendable(unsigned node_id, std::uint8_t net_id) {
    ModuleSettings s;
    SetNodeId(s, static_cast<std::uint16_t>(node_id));
    s.NetID = net_id;
    constexpr std::array<Field, 2> kIds{Field::NodeId, Field::NetId};
    return !UnsendableReason(s, kIds).has_value();
}

std::map<std::uint8_t, std::vector<ChannelOption>> ChannelOptions(const radio::Region& region,
                                                                  const Site& site) {
    std::vector<int> centres;
    if (!site.frequencies_mhz.empty()) {
        for (double mhz : site.frequencies_mhz) {
            centres.push_back(static_cast<int>(std::lround(mhz * 100.0)));
        }
    } else if (!region.bands.empty()) {
        const int low = static_cast<int>(region.bands.front().low_khz / 10);
        const int high = static_cast<int>((region.bands.back().high_khz + 9) / 10);
        for (int c = low; c <= high; ++c) {
            centres.push_back(c);
        }
    }
    std::map<std::uint8_t, std::vector<ChannelOption>> out;
    for (std::uint8_t b = kFirstBandwidth; b < kFirstBandwidth + kBandwidthNames.size(); ++b) {
        const double bw = BandwidthHz(b);
        auto& list = out[b];
        for (int c : centres) {
            const radio::ChannelRules rules = radio::RulesFor(region, c / 100.0, bw);
            if (!rules.fit.Fits() || rules.must_hop || !FrequencySendable(c) ||
                (rules.limits.max_bandwidth_khz && bw > *rules.limits.max_bandwidth_khz * 1000.0)) {
                continue;
            }
            ChannelOption o;
            o.centre = c;
            o.bandwidth = b;
            o.duty_permille = rules.limits.duty_permille;
            o.transmission_limit_ms = radio::TransmissionLimitMs(rules);
            o.pause_ms = rules.limits.pause_ms.value_or(0);
            o.limits = rules.limits;
            list.push_back(o);
        }
    }
    return out;
}

bool WithinTransmissionLimit(const Setting& s, const ChannelOption& o) {
    return !o.transmission_limit_ms || s.time_on_air_ms <= *o.transmission_limit_ms + kSlack;
}

double DutyUsedPercent(const Group& g, const Setting& s) {
    return g.messages_per_hour * s.time_on_air_ms / kMsPerHour * 100.0;
}

// On the air no longer than the band's duty cycle allows, and with the pauses the band asks
// for after each message, no longer than the hour.
bool WithinDutyCycle(const Group& g, const Setting& s, const ChannelOption& o) {
    if (o.duty_permille && DutyUsedPercent(g, s) > *o.duty_permille / 10.0 + kSlack) {
        return false;
    }
    return g.messages_per_hour * (s.time_on_air_ms + o.pause_ms) <= kMsPerHour + kSlack;
}

// The offered load of one group's modules: each sends messages_per_hour messages of
// time_on_air_ms.
double OfferedLoad(const Group& g, double time_on_air_ms) {
    return g.modules * g.messages_per_hour * time_on_air_ms / kMsPerHour;
}

struct Choice {
    Setting setting;
    ChannelOption channel;
};

// Chooses a setting and channel for each group in turn, or names the rule that stops one.
// `used` holds the channels taken so far; `load` the offered load on each channel and factor.
struct Planner {
    const Site& site;
    const radio::Region& region;
    std::map<std::uint8_t, std::vector<ChannelOption>> options;
    std::vector<UsedChannel> used;
    std::map<std::tuple<int, int, std::uint8_t>, double> load;  // centre, bw, factor

    // Whether a channel may be taken: it is one already taken (shared) or overlaps none.
    bool Free(const ChannelOption& o, bool& shared) const {
        const int bw = BandwidthHz(o.bandwidth);
        shared = false;
        for (const UsedChannel& u : used) {
            if (u.centre == o.centre && u.bandwidth_hz == bw) {
                shared = true;
                continue;
            }
            if (Overlap(o.centre, bw, u.centre, u.bandwidth_hz)) {
                return false;
            }
        }
        return true;
    }

    std::variant<Choice, Infeasible> Choose(const Group& g) const;
};

std::string DutyText(const ChannelOption& o) {
    return o.duty_permille ? radio::Fixed(*o.duty_permille / 10.0, 1, 0) + " %" : "100 %";
}

std::variant<Choice, Infeasible> Planner::Choose(const Group& g) const {
    const std::vector<Setting> settings = SettingsFor(g, site);
    bool any_link = false, any_transmission = false, any_duty = false;
    std::string transmission_detail, duty_detail;
    for (const Setting& s : settings) {
        if (!BridgesLink(s)) {
            continue;
        }
        any_link = true;
        const auto it = options.find(s.bandwidth);
        if (it == options.end()) {
            continue;
        }
        std::optional<Choice> best;
        std::tuple<double, int, double, int> best_key{};
        for (const ChannelOption& o : it->second) {
            if (!WithinTransmissionLimit(s, o)) {
                if (transmission_detail.empty()) {
                    transmission_detail = "a message lasts " + Fixed(s.time_on_air_ms, 1) +
                                          " ms even at its fastest setting, longer than the " +
                                          std::to_string(*o.transmission_limit_ms) +
                                          " ms one transmission may last";
                }
                continue;
            }
            any_transmission = true;
            if (!WithinDutyCycle(g, s, o)) {
                if (duty_detail.empty()) {
                    duty_detail = "each module would be on the air " +
                                  Fixed(DutyUsedPercent(g, s), 2) +
                                  " % of the hour even at its fastest setting, more than the " +
                                  DutyText(o) + " the band allows";
                }
                continue;
            }
            any_duty = true;
            bool shared = false;
            if (!Free(o, shared)) {
                continue;
            }
            const auto l = load.find({o.centre, BandwidthHz(o.bandwidth), s.factor});
            const double on_it = l == load.end() ? 0.0 : l->second;
            // Least load on the channel and factor; then a channel already taken (the band
            // is kept for others); then the tightest duty cycle that still holds (the
            // generous bands are kept for the groups that need them); then the lowest.
            const std::tuple<double, int, double, int> key{
                on_it, shared ? 0 : 1, o.duty_permille ? *o.duty_permille : 1e9, o.centre};
            if (!best || key < best_key) {
                best = Choice{s, o};
                best_key = key;
            }
        }
        if (best) {
            return *best;
        }
    }
    Infeasible why;
    why.group = g.name;
    if (!any_link) {
        why.rule = Rule::LinkBudget;
        double best_margin = -std::numeric_limits<double>::infinity();
        for (const Setting& s : settings) {
            best_margin = std::max(best_margin, s.link_margin_db.value_or(best_margin));
        }
        why.detail = "no setting bridges " + Fixed(g.path_loss_db.value_or(0.0), 1) +
                     " dB of path loss with a margin of " + Fixed(site.margin_db, 1) + " dB at " +
                     Fixed(site.tx_power_dbm, 1) + " dBm (the best falls short by " +
                     Fixed(-best_margin, 1) + " dB)";
    } else if (!any_transmission) {
        why.rule = Rule::TransmissionLimit;
        why.detail = transmission_detail.empty()
                         ? "no channel of its bandwidth fits the region's bands"
                         : transmission_detail;
        if (transmission_detail.empty()) {
            why.rule = Rule::NoChannel;
        }
    } else if (!any_duty) {
        why.rule = Rule::DutyCycle;
        why.detail = duty_detail;
    } else {
        why.rule = Rule::NoChannel;
        why.detail = "every channel its settings could use overlaps one taken by another group";
    }
    return why;
}

// The group's own demand, for the order groups are planned in: the busiest first, so that
// they find the bands they need before lighter groups take them.
double Demand(const Group& g, const Site& site) {
    for (const Setting& s : SettingsFor(g, site)) {
        if (BridgesLink(s)) {
            return g.messages_per_hour * s.time_on_air_ms;
        }
    }
    return 0.0;
}

std::string Percent(double share) {
    return Fixed(share * 100.0, share < 0.01 ? 2 : 1) + " %";
}

void AddWarnings(const radio::Region& region, const Site& site, Plan& plan,
                 const std::map<std::string, ChannelOption>& channel_of) {
    if (!region.closed.empty()) {
        plan.warnings.push_back(std::string(region.name) +
                                " takes no new devices: " + std::string(region.closed));
    }
    const radio::LinkEnds ends{site.tx_power_dbm, site.tx_antenna_gain_dbi,
                               site.rx_antenna_gain_dbi, site.cable_loss_db};
    for (const PlannedGroup& pg : plan.groups) {
        const auto it = channel_of.find(pg.name);
        if (it == channel_of.end()) {
            continue;
        }
        const radio::ChannelLimits& limits = it->second.limits;
        if (limits.power) {
            const double limit = radio::EirpLimitDbm(*limits.power);
            if (radio::EirpDbm(ends) > limit + kSlack) {
                plan.warnings.push_back("group " + pg.name + ": " + Fixed(radio::EirpDbm(ends), 1) +
                                        " dBm EIRP is more than the " + Fixed(limit, 1) +
                                        " dBm EIRP allowed at " + Fixed(pg.frequency_mhz, 2) +
                                        " MHz: lower tx_power_dbm or the antenna gain");
            }
        }
        if (limits.listen_before_talk) {
            plan.warnings.push_back("group " + pg.name + ": " + Fixed(pg.frequency_mhz, 2) +
                                    " MHz requires listen before talk, which the plan does not "
                                    "check");
        }
        if (pg.collision_probability >= kCollisionWarning) {
            plan.warnings.push_back("group " + pg.name + ": " + Percent(pg.collision_probability) +
                                    " of its messages may collide on " +
                                    Fixed(pg.frequency_mhz, 2) +
                                    " MHz: send less often or give the site more channels");
        }
    }
}

}  // namespace

std::string_view RuleName(Rule r) {
    switch (r) {
        case Rule::LinkBudget:
            return "link budget";
        case Rule::TransmissionLimit:
            return "per-transmission limit";
        case Rule::DutyCycle:
            return "duty cycle";
        case Rule::NoChannel:
            return "no channel left";
        case Rule::NoNetId:
            return "no net id left";
        case Rule::NoNodeId:
            return "no node id left";
    }
    return "";
}

Plan PlanSite(const Site& site) {
    const radio::Region* region = radio::FindRegion(site.region);
    if (region == nullptr) {
        throw SiteError("", {}, "unknown region \"" + site.region + "\"");
    }
    Plan plan;
    plan.region = std::string(region->name);

    // Net ids and node ids, in the file's order: those given first, the rest counted up
    // from 1 around them.
    std::set<unsigned> nets_taken;
    std::set<unsigned> ids_taken;
    for (const Group& g : site.groups) {
        if (g.net_id) {
            nets_taken.insert(*g.net_id);
        }
        ids_taken.insert(g.node_ids.begin(), g.node_ids.end());
    }
    std::vector<std::uint8_t> net_ids(site.groups.size());
    std::vector<std::vector<std::uint16_t>> node_ids(site.groups.size());
    unsigned next_net = 1;
    unsigned next_id = 1;
    for (std::size_t i = 0; i < site.groups.size(); ++i) {
        const Group& g = site.groups[i];
        if (g.net_id) {
            net_ids[i] = *g.net_id;
        } else {
            while (next_net <= 255 && nets_taken.count(next_net)) {
                ++next_net;
            }
            if (next_net > 255) {
                plan.infeasible = Infeasible{g.name, Rule::NoNetId,
                                             "every net id from 1 to 255 is taken by another "
                                             "group"};
                return plan;
            }
            net_ids[i] = static_cast<std::uint8_t>(next_net++);
        }
        if (!g.node_ids.empty()) {
            node_ids[i] = g.node_ids;
            continue;
        }
        for (unsigned k = 0; k < g.modules; ++k) {
            while (next_id <= 65535 &&
                   (ids_taken.count(next_id) || !NodeIdSendable(next_id, net_ids[i]))) {
                ++next_id;
            }
            if (next_id > 65535) {
                plan.infeasible = Infeasible{g.name, Rule::NoNodeId,
                                             "the site has more modules than node ids 1 to "
                                             "65535"};
                return plan;
            }
            node_ids[i].push_back(static_cast<std::uint16_t>(next_id++));
        }
    }

    Planner planner{site, *region, ChannelOptions(*region, site), {}, {}};
    std::vector<std::size_t> order(site.groups.size());
    std::vector<double> demand(site.groups.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
        demand[i] = Demand(site.groups[i], site);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return demand[a] > demand[b]; });

    std::vector<std::optional<PlannedGroup>> planned(site.groups.size());
    std::map<std::string, ChannelOption> channel_of;
    for (std::size_t i : order) {
        const Group& g = site.groups[i];
        auto choice = planner.Choose(g);
        if (auto* why = std::get_if<Infeasible>(&choice)) {
            plan.infeasible = *why;
            for (std::size_t j : order) {
                if (planned[j]) {
                    plan.groups.push_back(*planned[j]);
                }
            }
            return plan;
        }
        const Choice& c = std::get<Choice>(choice);
        PlannedGroup pg;
        pg.name = g.name;
        pg.frequency_mhz = RoundToHundredths(c.channel.centre / 100.0);
        pg.factor = c.setting.factor;
        pg.chips = kChips[c.setting.factor - kFirstFactor];
        pg.bandwidth = c.setting.bandwidth;
        pg.bandwidth_hz = BandwidthHz(c.setting.bandwidth);
        pg.net_id = net_ids[i];
        pg.node_ids = node_ids[i];
        pg.time_on_air_ms = c.setting.time_on_air_ms;
        pg.duty_cycle_used_percent = DutyUsedPercent(g, c.setting);
        if (c.channel.duty_permille) {
            pg.duty_cycle_limit_percent = *c.channel.duty_permille / 10.0;
        }
        pg.link_margin_db = c.setting.link_margin_db;
        pg.change.frequency = pg.frequency_mhz;
        pg.change.factor = pg.factor;
        pg.change.bandwidth = pg.bandwidth;
        pg.change.net_id = pg.net_id;

        bool shared = false;
        planner.Free(c.channel, shared);
        if (!shared) {
            planner.used.push_back(UsedChannel{c.channel.centre, BandwidthHz(c.channel.bandwidth)});
        }
        planner.load[{c.channel.centre, BandwidthHz(c.channel.bandwidth), pg.factor}] +=
            OfferedLoad(g, pg.time_on_air_ms);
        channel_of[g.name] = c.channel;
        planned[i] = pg;
    }
    for (std::size_t i = 0; i < planned.size(); ++i) {
        PlannedGroup& pg = *planned[i];
        pg.offered_load = planner.load[{static_cast<int>(std::lround(pg.frequency_mhz * 100.0)),
                                        static_cast<int>(pg.bandwidth_hz), pg.factor}];
        pg.collision_probability = 1.0 - std::exp(-2.0 * pg.offered_load);
        plan.groups.push_back(pg);
    }
    AddWarnings(*region, site, plan, channel_of);
    // What is left to the user (node ids and net ids given in the file) may still make a
    // frame that cannot be sent: said, so that it is mended before provisioning refuses it.
    constexpr std::array<Field, 5> kPlanned{Field::Frequency, Field::SpreadingFactor,
                                            Field::Bandwidth, Field::NetId, Field::NodeId};
    for (const PlannedGroup& pg : plan.groups) {
        for (std::size_t m = 0; m < pg.node_ids.size(); ++m) {
            if (auto why = UnsendableReason(SettingsForModule(pg, m, ModuleSettings{}), kPlanned)) {
                plan.warnings.push_back("group " + pg.name + ", node id " +
                                        std::to_string(pg.node_ids[m]) + ": " + *why);
            }
        }
    }
    return plan;
}

SettingsChange ChangeForModule(const PlannedGroup& g, std::size_t index) {
    SettingsChange c = g.change;
    c.node_id = g.node_ids.at(index);
    return c;
}

ModuleSettings SettingsForModule(const PlannedGroup& g, std::size_t index,
                                 const ModuleSettings& before) {
    ModuleSettings s = before;
    ApplyChange(ChangeForModule(g, index), s);
    return s;
}

const PlannedGroup* GroupOf(const Plan& plan, const ModuleSettings& s) {
    for (const PlannedGroup& g : plan.groups) {
        if (RoundToHundredths(s.RfFrequency) == g.frequency_mhz && s.RfFactor == g.factor &&
            s.RfBw == g.bandwidth && s.NetID == g.net_id) {
            return &g;
        }
    }
    return nullptr;
}

}  // namespace tovra::site
