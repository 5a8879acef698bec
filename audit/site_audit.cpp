/*
 * Reads the settings of each listed port and judges each module against the planned groups. Each
 * module is first placed in a group, by the link fields the group's plan sets or else by node id,
 * and then compared with that group's plan field by field. After all ports are read, the modules
 * are judged together so that a node id held twice within one group counts as drift. Reading runs
 * one thread per port. Each thread writes only its own preassigned slot of the result vector, and
 * the joint judgement starts only after every thread has joined.
 */
#include "audit/site_audit.h"

#include <algorithm>
#include <exception>
#include <map>
#include <system_error>
#include <thread>

#include "protocol/units.h"
#include "settings/byte_text.h"
#include "settings/field_table.h"
#include "settings/settings_fields.h"

namespace tovra::audit {

namespace {

bool Has(const std::vector<std::uint16_t>& ids, std::uint16_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The module's settings as the group would have them: the fields the plan sets taken from
// the plan, the rest as read.
ModuleSettings AsPlanned(const PlannedGroup& group, const ModuleSettings& read) {
    // Starting from the read settings means any field the change does not set keeps its read
    // value, so read and planned can differ only on the fields the plan sets.
    ModuleSettings planned = read;
    ApplyChange(group.change, planned);
    return planned;
}

// The module has every link field the group's plan sets.
bool SharesLink(const PlannedGroup& group, const ModuleSettings& read) {
    const ModuleSettings planned = AsPlanned(group, read);
    // Only link fields the plan sets are checked. A group whose change sets no link field
    // therefore matches every module.
    for (const Field f : group.change.GivenFields()) {
        if (IsLinkField(f) && !FieldEqual(f, read, planned)) {
            return false;
        }
    }
    return true;
}

// Gives "10, 11, 12" for {10, 11, 12}, and an empty string for an empty list.
std::string IdList(const std::vector<std::uint16_t>& ids) {
    std::string text;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(ids[i]);
    }
    return text;
}

FieldDrift NodeIdDrift(const ModuleSettings& read, const std::string& planned,
                       const nlohmann::ordered_json& planned_json) {
    // The planned JSON is the list passed in, which is the group's node-id list at both call
    // sites.
    return {Field::NodeId, FieldText(Field::NodeId, read), planned, FieldJson(Field::NodeId, read),
            planned_json};
}

}  // namespace

std::string StandingText(Standing s) {
    switch (s) {
        case Standing::AsPlanned:
            return "as planned";
        case Standing::Drifted:
            return "drifted";
        case Standing::Unknown:
            return "unknown";
        case Standing::Unreadable:
            return "unreadable";
    }
    // Reached only for a value outside the four enumerators.
    return "unknown";
}

std::string StandingKey(Standing s) {
    std::string key = StandingText(s);
    // "as planned" becomes "as_planned".
    std::replace(key.begin(), key.end(), ' ', '_');
    return key;
}

ModuleAudit JudgeModule(const std::vector<PlannedGroup>& groups, const std::string& port,
                        const ModuleSettings& read) {
    ModuleAudit audit;
    audit.port = port;
    audit.settings = read;
    const std::uint16_t id = NodeIdOf(read);
    // By the link settings first: of several groups alike, the one that has its node id.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // The first group that shares the link is taken. A later sharing group replaces it only if
        // the current pick lacks the module's node id and the later one has it. Example: groups 0
        // and 1 both share the link and id 11 is listed only in group 1, so group 1 wins. If both
        // or neither list it, group 0 stays.
        if (SharesLink(groups[g], read) &&
            (!audit.group ||
             (!Has(groups[*audit.group].node_ids, id) && Has(groups[g].node_ids, id)))) {
            audit.group = g;
        }
    }
    if (!audit.group) {
        // The fallback takes the first group listing the id, and the loop stops there.
        for (std::size_t g = 0; g < groups.size() && !audit.group; ++g) {
            if (Has(groups[g].node_ids, id)) {
                audit.group = g;
            }
        }
    }
    if (!audit.group) {
        // An Unknown module keeps its settings but has no group and no drift.
        audit.standing = Standing::Unknown;
        return audit;
    }
    const PlannedGroup& group = groups[*audit.group];
    const ModuleSettings planned = AsPlanned(group, read);
    // Walking the field table keeps the drift list in table order.
    for (const FieldRow& row : FieldTable()) {
        if (row.field == Field::NodeId) {
            // Node id drifts whenever the id is missing from the group's list, even though the
            // plan's change does not set it.
            if (!Has(group.node_ids, id)) {
                // One id gives "10"; several give "one of 10, 11, 12".
                audit.drift.push_back(NodeIdDrift(read,
                                                  group.node_ids.size() == 1
                                                      ? IdList(group.node_ids)
                                                      : "one of " + IdList(group.node_ids),
                                                  group.node_ids));
            }
        } else if (row.given(group.change) && !row.equal(read, planned)) {
            audit.drift.push_back(
                {row.field, row.text(read), row.text(planned), row.json(read), row.json(planned)});
        }
    }
    audit.standing = audit.drift.empty() ? Standing::AsPlanned : Standing::Drifted;
    return audit;
}

void JudgeTogether(const std::vector<PlannedGroup>& groups, std::vector<ModuleAudit>& modules) {
    // The modules of each group by node id.
    std::map<std::pair<std::size_t, std::uint16_t>, std::vector<std::size_t>> holders;
    // Unreadable modules have neither a group nor settings, so they are never counted as holders.
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const ModuleAudit& m = modules[i];
        if (m.group && m.settings) {
            holders[{*m.group, NodeIdOf(*m.settings)}].push_back(i);
        }
    }
    for (const auto& [key, shared] : holders) {
        if (shared.size() < 2) {
            continue;
        }
        for (const std::size_t i : shared) {
            ModuleAudit& m = modules[i];
            const bool told = std::any_of(m.drift.begin(), m.drift.end(), [](const FieldDrift& d) {
                return d.field == Field::NodeId;
            });
            // A module whose node id is already outside the group's list keeps that drift alone.
            if (told) {
                continue;  // not the group's at all: that says more
            }
            std::string others;
            for (const std::size_t j : shared) {
                if (j != i) {
                    // For example, "A, B" for the other ports holding the same id.
                    others += (others.empty() ? "" : ", ") + modules[j].port;
                }
            }
            m.drift.push_back(NodeIdDrift(*m.settings, "one of its own (" + others + " has it too)",
                                          groups[key.first].node_ids));
            // In the field table's order, as every other list of fields.
            std::stable_sort(m.drift.begin(), m.drift.end(),
                             [](const FieldDrift& a, const FieldDrift& b) {
                                 // The sort is stable, so only the appended node-id entry moves to
                                 // its table position.
                                 return static_cast<int>(a.field) < static_cast<int>(b.field);
                             });
            m.standing = Standing::Drifted;
        }
    }
}

std::vector<ModuleAudit> AuditPorts(const std::vector<PlannedGroup>& groups,
                                    const std::vector<std::string>& ports,
                                    const SourceReading& reading) {
    // Presizing gives each port a slot of its own, so the threads write without a lock.
    std::vector<ModuleAudit> modules(ports.size());
    // Every exception is caught inside the lambda, so none leaves a thread.
    auto audit = [&](std::size_t i) {
        try {
            const RecordedSettings read = ReadPortSettings(ports[i], reading);
            modules[i] = JudgeModule(groups, ports[i], read.settings);
        } catch (const SourceTrouble& e) {
            // The group, settings and drift stay empty, and the error is the source's own message.
            modules[i] = {ports[i], Standing::Unreadable, {}, {}, {}, e.what()};
        } catch (const std::exception& e) {
            modules[i] = {ports[i], Standing::Unreadable,
                          {},       {},
                          {},       Printable(ports[i]) + ": internal error: " + e.what()};
        }
    };
    std::vector<std::thread> threads;
    // Ports 1 onward get threads, and port 0 is read on the calling thread at the same time.
    for (std::size_t i = 1; i < ports.size(); ++i) {
        try {
            threads.emplace_back(audit, i);
        } catch (const std::system_error&) {
            audit(i);  // no thread to spare: read it here
        }
    }
    if (!ports.empty()) {
        audit(0);
    }
    // All threads must finish before JudgeTogether reads every slot.
    for (std::thread& t : threads) {
        t.join();
    }
    JudgeTogether(groups, modules);
    return modules;
}

}  // namespace tovra::audit
