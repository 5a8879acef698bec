#pragma once

// The plan of a site: for each group a channel, spreading factor, bandwidth, net id and node
// ids that keep the region's rules, with what they cost (time on air, duty cycle used) and
// the chance that a message collides; or the group that cannot be planned and the rule that
// stops it. Pure: no texts for tables, no I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/module_settings.h"
#include "settings/settings_change.h"
#include "site/site.h"

namespace tovra::site {

struct PlannedGroup {
    std::string name;
    double frequency_mhz = 0.0;  // the channel's centre, to 0.01 MHz
    std::uint8_t factor = 0;     // spreading factor code 7..12
    unsigned chips = 0;          // 2^factor
    std::uint8_t bandwidth = 0;  // bandwidth code 6..9
    double bandwidth_hz = 0.0;
    std::uint8_t net_id = 0;
    std::vector<std::uint16_t> node_ids;             // one per module, unique on the site
    double time_on_air_ms = 0.0;                     // one message
    double duty_cycle_used_percent = 0.0;            // one module's share of the hour on the air
    std::optional<double> duty_cycle_limit_percent;  // the channel's, where it has one
    std::optional<double> link_margin_db;  // what the link budget leaves over path loss+margin
    double offered_load = 0.0;  // G: all modules on this channel and spreading factor, Erlang
    double collision_probability = 0.0;  // pure ALOHA: 1 - exp(-2G)
    // What every module of the group gets written: frequency, spreading factor, bandwidth
    // and net id; the node id comes from ChangeForModule.
    SettingsChange change;
};

// The rules a group can fail.
enum class Rule {
    LinkBudget,         // no setting bridges the path loss with the margin
    TransmissionLimit,  // every message is longer than one transmission may last
    DutyCycle,          // the modules would be on the air longer than the band allows
    NoChannel,          // no channel left that fits the region and overlaps no other
    NoNetId,            // more groups than net ids, or a net id given twice
    NoNodeId,           // the site's node ids run out
};
// "link budget", "per-transmission limit", "duty cycle", "no channel left", ...
std::string_view RuleName(Rule r);

struct Infeasible {
    std::string group;
    Rule rule = Rule::LinkBudget;
    std::string detail;  // one sentence for people: why
};

struct Plan {
    std::string region;  // as the region table spells it
    // In the file's order; when infeasible, the groups planned before the one that failed
    // (in the order they were planned).
    std::vector<PlannedGroup> groups;
    std::vector<std::string> warnings;
    std::optional<Infeasible> infeasible;
    bool Feasible() const { return !infeasible.has_value(); }
};

// Plans the site. A region the table does not know throws SiteError (ParseSite checks it).
Plan PlanSite(const Site& site);

// The change for the index-th module of the group: the group's change with its node id.
SettingsChange ChangeForModule(const PlannedGroup& g, std::size_t index);
// The settings a module of the group ends up with, written over `before`.
ModuleSettings SettingsForModule(const PlannedGroup& g, std::size_t index,
                                 const ModuleSettings& before);
// The planned group a module with these settings belongs to (frequency, spreading factor,
// bandwidth and net id alike), or nothing.
const PlannedGroup* GroupOf(const Plan& plan, const ModuleSettings& s);

}  // namespace tovra::site
