#include "cli/commands/audit_report.h"

#include <algorithm>
#include <set>

#include "cli/commands/json_output.h"
#include "cli/framework/text_table.h"
#include "settings/byte_text.h"
#include "settings/settings_fields.h"

namespace tovra::cli {

namespace {

using audit::ModuleAudit;
using audit::PlannedGroup;
using audit::Standing;

// The plan's node ids of each group that no module audited in that group has.
std::vector<std::vector<std::uint16_t>> NotSeen(const std::vector<PlannedGroup>& groups,
                                                const std::vector<ModuleAudit>& modules) {
    std::vector<std::vector<std::uint16_t>> missing;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::set<std::uint16_t> seen;
        for (const ModuleAudit& m : modules) {
            if (m.group == g && m.settings) {
                seen.insert(NodeIdOf(*m.settings));
            }
        }
        missing.emplace_back();
        for (const std::uint16_t id : groups[g].node_ids) {
            if (seen.count(id) == 0) {
                missing.back().push_back(id);
            }
        }
    }
    return missing;
}

std::size_t CountOf(const std::vector<ModuleAudit>& modules, Standing s) {
    return static_cast<std::size_t>(std::count_if(
        modules.begin(), modules.end(), [s](const ModuleAudit& m) { return m.standing == s; }));
}

std::string Ids(const std::vector<std::uint16_t>& ids) {
    std::string text;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(ids[i]);
    }
    return text;
}

constexpr Standing kStandings[] = {Standing::AsPlanned, Standing::Drifted, Standing::Unknown,
                                   Standing::Unreadable};

}  // namespace

std::string AuditTrouble(const std::vector<ModuleAudit>& modules) {
    const std::size_t n = CountOf(modules, Standing::Unreadable);
    if (n == 0) {
        return {};
    }
    const auto first = std::find_if(modules.begin(), modules.end(), [](const ModuleAudit& m) {
        return m.standing == Standing::Unreadable;
    });
    return std::to_string(n) + " of " + std::to_string(modules.size()) +
           (modules.size() == 1 ? " module" : " modules") +
           " could not be read, so the audit is not whole: " + first->error +
           (n > 1 ? " (and more)" : "");
}

std::string AuditText(const std::string& plan, const std::vector<PlannedGroup>& groups,
                      const std::vector<ModuleAudit>& modules) {
    std::vector<std::vector<std::string>> rows{
        {"PORT", "GROUP", "NODE ID", "RESULT", "FIELD", "FOUND", "PLANNED"}};
    for (const ModuleAudit& m : modules) {
        std::vector<std::string> row{Printable(m.port),
                                     m.group ? Printable(groups[*m.group].name) : "-",
                                     m.settings ? std::to_string(NodeIdOf(*m.settings)) : "-",
                                     audit::StandingText(m.standing)};
        if (m.drift.empty()) {
            rows.push_back(row);
        }
        for (std::size_t i = 0; i < m.drift.size(); ++i) {
            if (i > 0) {
                row = {"", "", "", ""};
            }
            const audit::FieldDrift& d = m.drift[i];
            row.push_back(std::string(FieldName(d.field)));
            row.push_back(d.found);
            row.push_back(d.planned);
            rows.push_back(row);
        }
    }
    std::string text = TextTable(rows);
    const auto missing = NotSeen(groups, modules);
    std::string not_seen;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!missing[g].empty()) {
            not_seen += (not_seen.empty() ? "" : "; ") + Printable(groups[g].name) +
                        (missing[g].size() == 1 ? " node id " : " node ids ") + Ids(missing[g]);
        }
    }
    if (!not_seen.empty()) {
        text += "Planned, not among these modules: " + not_seen + ".\n";
    }
    if (CountOf(modules, Standing::Unknown) > 0) {
        text +=
            "Unknown: in no group of the plan; neither its link settings (frequency, "
            "spreading factor, bandwidth, net id) nor its node id are a group's.\n";
    }
    std::string counts;
    for (const Standing s : kStandings) {
        const std::size_t n = CountOf(modules, s);
        if (n > 0 || s == Standing::AsPlanned) {
            counts +=
                (counts.empty() ? "" : ", ") + std::to_string(n) + " " + audit::StandingText(s);
        }
    }
    text += "Audit of " + Printable(plan) + ": " + std::to_string(modules.size()) +
            (modules.size() == 1 ? " module: " : " modules: ") + counts + ".\n";
    return text;
}

nlohmann::ordered_json AuditJson(const std::string& plan, const std::string& region,
                                 const std::vector<PlannedGroup>& groups,
                                 const std::vector<ModuleAudit>& modules) {
    using Json = nlohmann::ordered_json;
    Json j;
    j["plan"] = plan;
    j["region"] = OrNull(region);
    Json list = Json::array();
    for (const ModuleAudit& m : modules) {
        Json drift = Json::object();
        for (const audit::FieldDrift& d : m.drift) {
            drift[std::string(FieldKey(d.field))] = {{"found", d.found_json},
                                                     {"planned", d.planned_json}};
        }
        list.push_back({{"port", m.port},
                        {"group", m.group ? Json(groups[*m.group].name) : Json(nullptr)},
                        {"node_id", m.settings ? Json(NodeIdOf(*m.settings)) : Json(nullptr)},
                        {"result", audit::StandingKey(m.standing)},
                        {"drift", drift},
                        {"settings", m.settings ? SettingsJson(*m.settings) : Json(nullptr)},
                        {"error", OrNull(m.error)}});
    }
    j["modules"] = list;
    const auto missing = NotSeen(groups, modules);
    Json planned = Json::array();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        planned.push_back({{"name", groups[g].name},
                           {"node_ids", groups[g].node_ids},
                           {"node_ids_not_seen", missing[g]}});
    }
    j["groups"] = planned;
    for (const Standing s : kStandings) {
        j[audit::StandingKey(s)] = CountOf(modules, s);
    }
    j["error"] = OrNull(AuditTrouble(modules));
    return j;
}

nlohmann::ordered_json AuditFailureJson(const std::string& error, const std::string& plan) {
    nlohmann::ordered_json j = FailureJson(
        {"plan", "region", "modules", "groups", "as_planned", "drifted", "unknown", "unreadable"},
        error);
    j["plan"] = OrNull(plan);
    return j;
}

int AuditExitCode(const std::vector<ModuleAudit>& modules) {
    if (CountOf(modules, Standing::Unreadable) > 0) {
        return kAuditTrouble;
    }
    return CountOf(modules, Standing::AsPlanned) == modules.size() ? kAuditAsPlanned : kAuditDrift;
}

}  // namespace tovra::cli
